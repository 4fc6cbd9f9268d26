// The program as an operator runs it, for bench/six-calls: the real TSipPhoneForm on the real engine with a top
// folder prepared like a workstation's (database, login, so every placed call is listed and recorded). It places
// one call per line to PEER, choosing the line with its button, typing the address and pressing the call button;
// choosing the next line holds the call before. Once the six calls are up it prints one "line" row per line and
// "READY", then keeps carrying the calls until it is killed. SIXCALLS_AUDIO=server: through the sound server that
// PULSE_SERVER names, on its default devices.
//   sixcalls_window TOP PEER RTP_MIN RTP_MAX
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "app/VontelApplication.h"
#include "engine/linphone/TCKestPhone.h"
#include "widgets/MessageBoxes.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace {

constexpr int Lines = 6;
// Generous: the same program also runs under valgrind when its figure needs explaining.
constexpr int StepTimeout = 120000;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

class Operator
{
public:
    Operator(TSipPhoneForm& window, QString peer) : m_window(window), m_peer(std::move(peer))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(20);
        m_clock.start();
    }

private:
    TSipPhoneFormUi& ui() const { return m_window.Ui(); }
    QStringList log() const
    {
        QStringList lines;
        for (int i = 0; i < ui().StatusLogListBox->count(); ++i)
            lines.append(ui().StatusLogListBox->item(i)->text());
        return lines;
    }
    bool logged(const QString& text) const
    {
        for (const QString& line : log()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    QPushButton* lineButton(int lineId) const
    {
        return m_window.findChild<QPushButton*>(QStringLiteral("Line%1Button").arg(lineId));
    }
    bool established(int lineId) const
    {
        return lineButton(lineId)->text() == QStringLiteral("[x]Linha %1").arg(lineId);
    }
    // Held and not retrieved since, as the window's log tells it.
    bool held(int lineId) const
    {
        bool isHeld = false;
        for (const QString& line : log()) {
            if (line.contains(QStringLiteral("Linha: %1 Aguardando").arg(lineId)))
                isHeld = true;
            if (line.contains(QStringLiteral("Linha: %1 Recuperada").arg(lineId)))
                isHeld = false;
        }
        return isHeld;
    }
    void fail(const QString& why)
    {
        QTextStream(stderr) << "sixcalls_window: " << why << "\n  " << log().join(QStringLiteral("\n  ")) << '\n';
        QCoreApplication::exit(1);
    }

    void tick()
    {
        if (m_clock.elapsed() > StepTimeout)
            return fail(QStringLiteral("stuck at step %1").arg(m_step));
        // Steps: 0 waits for the engine; then per line: choose it, dial, wait for the answer.
        if (m_step == 0) {
            if (!logged(QStringLiteral("Initialized")))
                return;
            next();
            return;
        }
        const int lineId = (m_step - 1) / 3 + 1;
        if (lineId > Lines) {
            // The last switch's hold has been reported for every earlier line.
            for (int i = 1; i < Lines; ++i) {
                if (!held(i))
                    return;
            }
            m_timer.stop();
            auto* engine = dynamic_cast<TCKestPhone*>(m_window.Engine());
            for (int i = 1; i <= Lines; ++i) {
                out() << "line " << i << ' ' << (established(i) ? "established" : "not-established") << ' '
                      << (held(i) ? "held" : "active") << ' ' << (engine ? engine->callCodec(i) : QString()) << '\n';
            }
            out() << "READY " << m_window.Calls().currentPlacedCallId() << Qt::endl;
            return;
        }
        switch ((m_step - 1) % 3) {
        case 0:
            if (lineId > 1)
                lineButton(lineId)->click();
            next();
            break;
        case 1:
            if (m_window.Calls().currentLineId() != lineId || ui().StartCallBtn->text() == QStringLiteral("Desligar"))
                return;
            ui().AddressComboBox->setEditText(m_peer);
            ui().StartCallBtn->click();
            next();
            break;
        default:
            if (established(lineId))
                next();
            break;
        }
    }
    void next()
    {
        ++m_step;
        m_clock.restart();
    }

    TSipPhoneForm& m_window;
    QString m_peer;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
};

} // namespace

int main(int argc, char** argv)
{
    VontelApplication app(argc, argv);
    if (argc != 5) {
        QTextStream(stderr) << "usage: sixcalls_window TOP PEER RTP_MIN RTP_MAX\n";
        return 2;
    }
    MessageBoxes::setInterceptor(
        [](const MessageBoxes::Shown& shown) { QTextStream(stderr) << "message box: " << shown.text << '\n'; });
    const VontelPaths paths(QString::fromLocal8Bit(argv[1]));
    // What makeKestPhoneFactory makes, with the RTP ports this bench may use.
    TCKestPhoneOptions options;
    options.stateFolder = paths.engineStateFolder();
    options.audioPortMin = QByteArray(argv[3]).toInt();
    options.audioPortMax = QByteArray(argv[4]).toInt();
    // Files, as on a machine without sound, unless the bench measures the calls through the sound server.
    options.useFiles = qEnvironmentVariable("SIXCALLS_AUDIO") != QLatin1String("server");
    TSipPhoneForm window([options]() -> std::unique_ptr<IKestPhone> { return std::make_unique<TCKestPhone>(options); },
                         paths);
    window.show();
    Operator op(window, QString::fromLocal8Bit(argv[2]));
    return app.exec();
}
