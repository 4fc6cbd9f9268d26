// A video call in the real window, on an X server of the test's own (Xvfb, started here, so that the panels have X11
// windows the engine can draw into). The far end is the "video" peer of video-peers.sh: baresip with VP8 and its
// generated picture, sip:3002@127.0.0.1:5634, console 5636. It calls the window, which answers on its own with the
// engine's moving test pattern as camera; its picture must show in the received-video panel, and ours at baresip.
#include "tests/e2e/E2eSupport.h"

#include "engine/linphone/VideoContext.h"

#include <QImage>
#include <QScreen>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace E2e;

namespace {

constexpr int OurPort = 5640;
constexpr quint16 VideoConsole = 5636;
const QString TestPattern = QStringLiteral("Mire: Mire (synthetic moving picture)");

// Xvfb on a display number it picks itself; stopped with the test.
class VirtualDisplay
{
public:
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0)
            return false;
        // Xvfb writes the display number once it takes connections.
        pollfd ready{fds[0], POLLIN, 0};
        QByteArray number;
        char c = 0;
        while (poll(&ready, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        m_display = ":" + number.trimmed();
        return !number.trimmed().isEmpty();
    }
    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    QByteArray name() const { return m_display; }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};

// How far apart the colours of a picture lie: the widest spread of one colour channel. One flat colour gives 0.
int colourSpread(const QImage& image)
{
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int channels[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int i = 0; i < 3; ++i) {
                low[i] = qMin(low[i], channels[i]);
                high[i] = qMax(high[i], channels[i]);
            }
        }
    }
    return qMax(0, qMax(high[0] - low[0], qMax(high[1] - low[1], high[2] - low[2])));
}

// Far more than the noise of a scaled picture's edges, far less than a picture's contrast.
constexpr int NotFlat = 40;

} // namespace

class TestE2eVideo : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void videoCallFromBaresipShowsBothPictures_data();
    void videoCallFromBaresipShowsBothPictures();
    void cameraChosenInSettingsSendsVideoInCallsPlaced();

private:
    static KestPhoneFactory engineWithTestPattern(const VontelPaths& paths);
    // The received-video panel as the X server shows it, without its frame.
    static QImage panelShot(const PhoneWindow& w);
};

void TestE2eVideo::cleanup()
{
    PeerConsole(VideoConsole).send("/hangup");
    QTest::qWait(300);
}

QImage TestE2eVideo::panelShot(const PhoneWindow& w)
{
    QWidget* panel = w.ui().pictureReceivedVideo;
    const QImage shot = w.window->screen()->grabWindow(w.window->winId()).toImage();
    const QRect area(panel->mapTo(w.window.get(), QPoint(0, 0)), panel->size());
    return shot.copy(area.adjusted(3, 3, -3, -3));
}

// The program's engine, on this test's RTP ports and with the engine's test pattern among its cameras.
KestPhoneFactory TestE2eVideo::engineWithTestPattern(const VontelPaths& paths)
{
    return [paths]() -> std::unique_ptr<IKestPhone> {
        TCKestPhoneOptions options;
        options.useFiles = true;
        options.stateFolder = paths.engineStateFolder();
        options.audioPortMin = 33400;
        options.audioPortMax = 33449;
        options.videoPortMin = 33600;
        options.videoPortMax = 33649;
        options.testPatternCamera = true;
        return std::make_unique<TCKestPhone>(options);
    };
}

void TestE2eVideo::videoCallFromBaresipShowsBothPictures_data()
{
    QTest::addColumn<bool>("tabShownBefore");
    QTest::addColumn<bool>("tabOpenAtCall");
    QTest::addRow("video tab shown before the call") << true << false;
    // The operator who never looked at the video tab before the call still sees the picture once he does.
    QTest::addRow("video tab first shown during the call") << false << false;
    // The operator waits on the video tab: the call's video starts straight into the visible panel.
    QTest::addRow("video tab open when the call comes in") << true << true;
}

void TestE2eVideo::videoCallFromBaresipShowsBothPictures()
{
    QFETCH(bool, tabShownBefore);
    QFETCH(bool, tabOpenAtCall);
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TopFolder folder(OurPort);
    QFile config(folder.paths.configFile());
    QVERIFY(config.open(QIODevice::Append));
    config.write(QStringLiteral("AutoAnswerEnabled=1\r\nActiveVideoDevice=%1\r\n").arg(TestPattern).toUtf8());
    config.close();
    PhoneWindow w(folder.paths, engineWithTestPattern(folder.paths));
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);
    IConfig* engineConfig = w.window->Engine()->Config();
    QCOMPARE(engineConfig->ActiveVideoDevice(), TestPattern);

    // The window opens on the contacts: no panel can be seen and none is drawn into, also while the call comes in.
    // (Before the call, the video tab's panel is one colour.)
    QWidget* panel = w.ui().pictureReceivedVideo;
    QTRY_COMPARE_WITH_TIMEOUT(engineConfig->RemoteVideoWindow(), quintptr(0), Timeout);
    QCOMPARE(engineConfig->LocalVideoWindow(), quintptr(0));
    if (tabShownBefore) {
        w.ui().PageControl1->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(engineConfig->RemoteVideoWindow(), quintptr(panel->winId()), Timeout);
        QTest::qWait(300);
        QVERIFY2(colourSpread(panelShot(w)) < NotFlat, "the panel shows something before any call");
        if (!tabOpenAtCall) {
            w.ui().PageControl1->setCurrentIndex(0);
            QTRY_COMPARE_WITH_TIMEOUT(engineConfig->RemoteVideoWindow(), quintptr(0), Timeout);
        }
    }

    PeerConsole console(VideoConsole);
    console.send(QByteArrayLiteral("/dial sip:") + Login.toUtf8() + "@127.0.0.1:" + QByteArray::number(OurPort));
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call established")) >= 0, qPrintable(w.describe()), Timeout);
    QTest::qWait(1000);
    // The display's GL context is not left on the GUI thread, where the next call's video would trip over it.
    QVERIFY(!holdsVideoDrawingContext());

    // On the video tab both panels are drawn into, and the far end's picture shows.
    w.ui().PageControl1->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(engineConfig->RemoteVideoWindow(), quintptr(panel->winId()), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(engineConfig->LocalVideoWindow(), quintptr(w.ui().pictureLocalVideo->winId()), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(colourSpread(panelShot(w)) >= NotFlat, qPrintable(w.describe()), Timeout);

    // Collapsed, the window has no panel to draw into; expanded again, the picture comes back.
    w.ui().buttonExpand->click();
    QTRY_COMPARE_WITH_TIMEOUT(engineConfig->RemoteVideoWindow(), quintptr(0), Timeout);
    QCOMPARE(engineConfig->LocalVideoWindow(), quintptr(0));
    QTest::qWait(500);
    w.ui().buttonExpand->click();
    QTRY_COMPARE_WITH_TIMEOUT(engineConfig->RemoteVideoWindow(), quintptr(panel->winId()), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(colourSpread(panelShot(w)) >= NotFlat, qPrintable(w.describe()), Timeout);

    // baresip decodes our test pattern: a snapshot of what it receives is a picture, not one colour.
    const QString snapshot = folder.temp.filePath(QStringLiteral("received.png"));
    console.send("/snapshot_recv " + snapshot.toUtf8());
    QImage received;
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(snapshot) && received.load(snapshot),
                              peerLog("video").right(2000).constData(), Timeout);
    QVERIFY2(colourSpread(received) >= NotFlat, qPrintable(QString::number(colourSpread(received))));
    QVERIFY(w.boxes.isEmpty());
}

void TestE2eVideo::cameraChosenInSettingsSendsVideoInCallsPlaced()
{
    TopFolder folder(OurPort + 1);
    PhoneWindow w(folder.paths, engineWithTestPattern(folder.paths));
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

    // "Configuração": the cameras are listed, none is chosen yet; the test pattern is chosen and kept.
    QStringList listed;
    int selectedBefore = 0;
    Script script;
    script.add(QStringLiteral("settings dialog"), [&] {
        auto* form = modal<TSettingsForm>();
        if (!form)
            return false;
        auto* cameras = form->findChild<QComboBox*>(QStringLiteral("VideoDeviceComboBox"));
        auto* ok = form->findChild<QPushButton*>(QStringLiteral("OkButton"));
        if (!cameras || !ok) {
            form->reject();
            return true;
        }
        for (int i = 0; i < cameras->count(); ++i)
            listed.append(cameras->itemText(i));
        selectedBefore = cameras->currentIndex();
        cameras->setCurrentIndex(cameras->findText(TestPattern));
        ok->click();
        return true;
    });
    script.start();
    w.ui().SettingsMenu->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), Timeout + 5000);
    QVERIFY2(script.succeeded(), qPrintable(script.where()));
    QVERIFY2(listed.contains(QStringLiteral("StaticImage: Static picture")) && listed.contains(TestPattern),
             qPrintable(listed.join(QStringLiteral(" | "))));
    QCOMPARE(selectedBefore, -1);
    QCOMPARE(w.window->Engine()->Config()->ActiveVideoDevice(), TestPattern);
    QVERIFY(readAll(folder.paths.configFile()).contains(("ActiveVideoDevice=" + TestPattern).toUtf8()));

    // A call placed from the contacts tab offers video; once the video tab is shown, the far end's picture is in it.
    w.ui().AddressComboBox->setEditText(QStringLiteral("sip:3002@127.0.0.1:5634"));
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call established")) >= 0, qPrintable(w.describe()), Timeout);
    QTest::qWait(1000);
    QVERIFY(!holdsVideoDrawingContext());
    w.ui().PageControl1->setCurrentIndex(1);
    QTRY_VERIFY2_WITH_TIMEOUT(colourSpread(panelShot(w)) >= NotFlat, qPrintable(w.describe()), Timeout);
    const QString snapshot = folder.temp.filePath(QStringLiteral("placed.png"));
    PeerConsole(VideoConsole).send("/snapshot_recv " + snapshot.toUtf8());
    QImage received;
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(snapshot) && received.load(snapshot),
                              peerLog("video").right(2000).constData(), Timeout);
    QVERIFY2(colourSpread(received) >= NotFlat, qPrintable(QString::number(colourSpread(received))));
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY(w.boxes.isEmpty());
}

int main(int argc, char** argv)
{
    VirtualDisplay display;
    if (!display.start()) {
        fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", display.name());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestE2eVideo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_video.moc"
