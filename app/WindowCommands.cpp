#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "core/Logging.h"
#include "widgets/Guarded.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QPushButton>

// Closing only minimizes; the program ends through "Finalizar e Fechar a Conexão" alone.
void TSipPhoneForm::closeEvent(QCloseEvent* event)
{
    if (ExitRequested) {
        m_calls->CloseAllHistoryRowsAtExit();
        event->accept();
        return;
    }
    event->ignore();
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TSipPhoneForm::MinimizareManteremBackground1Click()
{
    ExitRequested = false;
    close();
}

void TSipPhoneForm::FinalizareFecharaConexo1Click()
{
    ExitRequested = true;
    close();
}

// From outside (a signal, the session's end), possibly while a dialog waits: the window closes as on the exit
// command and every event loop ends, so the engine and its calls go down in order when the window is destroyed.
void TSipPhoneForm::ExitProgram()
{
    if (!ExitRequested)
        FinalizareFecharaConexo1Click();
    QCoreApplication::quit();
}

void TSipPhoneForm::buttonExpandClick()
{
    const int margin = ui->CallPanel->x();
    if (width() <= CollapsedWidth) {
        setOuterWidth(ExpandedWidth);
        ui->buttonExpand->setText(QStringLiteral("<<"));
    } else {
        setOuterWidth(CollapsedWidth);
        ui->buttonExpand->setText(QStringLiteral(">>"));
    }
    ui->buttonExpand->move(width() - margin - ui->buttonExpand->width(), ui->buttonExpand->y());
}

void TSipPhoneForm::Reinicializao1Click()
{
    LogStatus(QStringLiteral("Inicializando..."));
    try {
        if (KestPhone)
            KestPhone->Initialize();
    } catch (...) {
        // As at start-up: the engine reports its state through its events.
        qCWarning(lcApp) << "restart:" << currentExceptionText();
    }
}

void TSipPhoneForm::BringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// A call in progress is never hung up by a link: that is what the call button would do on a busy line.
void TSipPhoneForm::DialAddress(const QString& address)
{
    // A link that comes while the engine is still starting is dialled once it is up.
    if (m_engineStartPending) {
        if (!address.isEmpty())
            m_addressAfterStartup = address;
        return;
    }
    if (address.isEmpty() || !m_startupCompleted)
        return;
    const TLineInfo& line = m_calls->GetCurrentLine();
    if (line.IsCalling || line.IsCallEstablished)
        return;
    guarded(this, [&] {
        ui->AddressComboBox->setCurrentText(address);
        StartCallBtnClick();
    });
}
