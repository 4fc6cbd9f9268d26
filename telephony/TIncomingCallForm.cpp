#include "telephony/TIncomingCallForm.h"

#include "core/Logging.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSoundEffect>
#include <QUrl>

namespace {

template <typename W> W* place(W* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

TIncomingCallForm::TIncomingCallForm(const QString& ringFile, QWidget* parent) : QDialog(parent), m_ringFile(ringFile)
{
    setObjectName(QStringLiteral("IncomingCallForm"));
    // A title bar without any buttons: the operator answers with "Sim" or "Não".
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Chamando..."));
    // Closing it must never end the program, even when it is the only window shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(316, 101);

    CallerLabel = place(new QLabel(QStringLiteral("Origem"), this), "CallerLabel", 8, 12, 44, 13);
    CallerEdit = place(new QLineEdit(this), "CallerEdit", 56, 8, 252, 21);
    CallerEdit->setReadOnly(true);
    LineLabel = place(new QLabel(QStringLiteral("Linha"), this), "LineLabel", 8, 40, 44, 13);
    LineIdEdit = place(new QLineEdit(this), "LineIdEdit", 56, 36, 89, 21);
    LineIdEdit->setReadOnly(true);
    AnswerLabel = place(new QLabel(QStringLiteral("Atender?"), this), "AnswerLabel", 8, 72, 80, 13);
    QFont bold = AnswerLabel->font();
    bold.setBold(true);
    AnswerLabel->setFont(bold);
    YesButton = place(new QPushButton(QStringLiteral("Sim"), this), "YesButton", 152, 66, 75, 25);
    NoButton = place(new QPushButton(QStringLiteral("Não"), this), "NoButton", 233, 66, 75, 25);
    // Enter answers unless the operator moved the focus to "Não"; Esc (QDialog's own) refuses.
    YesButton->setDefault(true);
    YesButton->setFocus();

    connect(YesButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(NoButton, &QPushButton::clicked, this, &QDialog::reject);
}

TIncomingCallForm::~TIncomingCallForm()
{
    StopRing();
}

void TIncomingCallForm::SetCallerLineData(const QString& caller, int lineId)
{
    CallerEdit->setText(caller);
    CallerEdit->setCursorPosition(0);
    LineIdEdit->setText(QStringLiteral("Linha") + QString::number(lineId));
    m_lineId = lineId;
}

void TIncomingCallForm::PlaceInCorner(const QRect& workArea)
{
    m_workArea = workArea;
    // Before the first show the frame is not known yet; showEvent places it again with the real frame.
    const QSize outer = frameGeometry().size();
    move(workArea.x() + workArea.width() - outer.width(), workArea.y() + workArea.height() - outer.height());
}

void TIncomingCallForm::done(int result)
{
    StopRing();
    QDialog::done(result);
}

void TIncomingCallForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_workArea.isValid())
        PlaceInCorner(m_workArea);
    FormShow();
}

void TIncomingCallForm::hideEvent(QHideEvent* event)
{
    StopRing();
    QDialog::hideEvent(event);
}

// The ring file and the device are looked up at each show: a file missing now means a silent dialog, and a sound
// of its own follows the devices as they are now (one made for a device unplugged since would play into nothing).
void TIncomingCallForm::FormShow()
{
    if (m_ringFile.isEmpty() || !QFileInfo::exists(m_ringFile))
        return;
    m_ring = std::make_unique<QSoundEffect>(RingOutput());
    m_ring->setSource(QUrl::fromLocalFile(m_ringFile));
    m_ring->setLoopCount(QSoundEffect::Infinite);
    m_ring->play();
    m_ringing = true;
}

QAudioDevice TIncomingCallForm::RingOutput() const
{
    const QString wanted = m_ringDevice.trimmed();
    if (!wanted.isEmpty()) {
        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        for (const QAudioDevice& device : outputs) {
            if (device.description().compare(wanted, Qt::CaseInsensitive) == 0)
                return device;
        }
        qCWarning(lcTelephony) << "ring device" << wanted << "not found; the ring plays on the default output";
    }
    // Named even so: a sound effect given no device plays on the server's first output, not on its default.
    return QMediaDevices::defaultAudioOutput();
}

void TIncomingCallForm::StopRing()
{
    if (m_ring)
        m_ring->stop();
    m_ringing = false;
}
