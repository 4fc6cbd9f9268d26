/*
 * Sets up the conditions a window test starts from, and drives that window afterwards. The order
 * in the constructor matters: folder contents first, then the interceptors, then the window, whose
 * start-up may use both. The helpers act on the call model and emit the scripted engine's signals
 * by hand, so a call or a lost database is reached without a real phone line.
 */
#include "tests/support/WindowFixture.h"

#include "app/VontelApplication.h"
#include "core/LocalFiles.h"
#include "core/VontelError.h"
#include "data/TDatabaseConnection.h"
#include "telephony/TIncomingCallForm.h"
#include "tests/support/ModalDialogs.h"
#include "widgets/InputDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

// Relies on temp being declared before paths: members are initialised in that order, so the
// temporary folder exists when its path is read.
WindowFixture::WindowFixture(const Options& options) : paths(temp.path() + QStringLiteral("/tqz"))
{
    if (options.createTopFolder) {
        QDir().mkpath(paths.topFolder());
        // Has an effect only together with createTopFolder, as the file needs its folder.
        if (options.emptyServerName)
            LocalFiles::writeLine(paths.serverNameFile(), QString());
    }
    if (options.prepareFolder)
        options.prepareFolder(paths);
    VontelApplication::setUp(*qApp);
    MessageBoxes::setInterceptor([this](const MessageBoxes::Shown& shown) { boxes.append(shown); });
    FileDialogs::setInterceptor([this](const FileDialogs::Request& request) {
        fileRequests.append(request);
        // Answers are used up from the front; once the list is empty, further dialogs are
        // cancelled.
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    });
    InputDialogs::setInterceptor([this](const InputDialogs::Request& request) -> std::optional<QString> {
        inputPrompts.append(request.caption + QLatin1Char('/') + request.prompt + QLatin1Char('/') +
                            request.initial);
        return inputAnswers.isEmpty() ? std::nullopt : inputAnswers.takeFirst();
    });
    // Options are captured by value, because with engineAfterFirstPaint the factory can run after
    // the constructor's argument is gone.
    KestPhoneFactory factory = [this, options]() -> std::unique_ptr<IKestPhone> {
        if (options.engineMissing)
            throw VontelError(QStringLiteral("O motor SIP não está disponível"));
        auto scripted = std::make_unique<ScriptedKestPhone>();
        // The window side receives ownership; this plain pointer stays null until the factory has
        // run, and for good when the engine is missing.
        engine = scripted.get();
        if (options.prepareEngine)
            options.prepareEngine(*scripted);
        return scripted;
    };
    window = std::make_unique<TSipPhoneForm>(factory, paths, nullptr,
                                             options.engineAfterFirstPaint ? TSipPhoneForm::EngineStart::AfterFirstPaint
                                                                           : TSipPhoneForm::EngineStart::InConstructor);
}

WindowFixture::~WindowFixture()
{
    // The window goes first, so a box shown during its destruction still lands in the fixture's
    // lists.
    window.reset();
    MessageBoxes::setInterceptor({});
    FileDialogs::setInterceptor({});
    InputDialogs::setInterceptor({});
}

QStringList WindowFixture::logLines() const
{
    QStringList lines;
    const QListWidget* log = window->Ui().StatusLogListBox;
    for (int i = 0; i < log->count(); ++i)
        lines.append(log->item(i)->text());
    return lines;
}

QStringList WindowFixture::errorTexts() const
{
    QStringList texts;
    for (const MessageBoxes::Shown& shown : boxes) {
        if (shown.kind == MessageBoxes::Kind::Error)
            texts.append(shown.text);
    }
    return texts;
}

qint64 WindowFixture::callWithOpenRow(int LineId, HistoryTable table)
{
    TCallModel& calls = window->Calls();
    const int shown = calls.currentLineId();
    window->SelectLine(LineId);
    emit engine->OnLineSwiched(LineId);
    const QString address = QStringLiteral("sip:%1@pbx").arg(9000 + LineId);
    if (table == HistoryTable::Placed) {
        calls.PlaceCall(address);
    } else {
        // Arranged before the signal, since a modal dialog opened by it would hold up the emit
        // until answered.
        onNextModal<TIncomingCallForm>([](TIncomingCallForm* dialog) { dialog->YesButton->click(); });
        emit engine->OnIncomingCall(address, LineId);
    }
    emit engine->OnEstablishedCall(QStringLiteral("Call established"), LineId);
    window->SelectLine(shown);
    emit engine->OnLineSwiched(shown);
    return table == HistoryTable::Placed ? calls.GetLine(LineId).PlacedCallId : calls.GetLine(LineId).ReceivedCallId;
}

void WindowFixture::databaseGoesAway()
{
    const QString server = window->Ui().Edit1->text();
    // Disconnected before the rename, because an open handle can keep working on a moved file.
    window->UniConnection1().disconnect();
    QFile::rename(server, server + QStringLiteral(".fora"));
}

qint64 WindowFixture::rowWaitingForItsEnd()
{
    const qint64 key = callWithOpenRow(6, HistoryTable::Received);
    databaseGoesAway();
    emit engine->OnClearedCall(QStringLiteral("Call completed"), 0, 6);
    // Empties the whole list, so a test counts boxes from zero.
    boxes.clear();
    return key;
}
