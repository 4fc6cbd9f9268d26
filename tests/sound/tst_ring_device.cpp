// The incoming-call ring on the output it is meant for, measured on the monitors of the tests' own sound server
// (pulse-server.sh: "Headset", the server's default, and "Speakers"): where it is heard, where it is not, and that it
// stops with the popup.
#include "telephony/TIncomingCallForm.h"
#include "tests/calls/IncomingDialogs.h"
#include "tests/sound/SoundServerTools.h"
#include "tests/support/WindowFixture.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using IncomingDialogs::whenShown;

constexpr double RingHz = 440;
constexpr int RingAmplitude = 8000;
// The ring reaches a monitor at its own level (about 8000); a monitor that does not carry it stays at a few units.
constexpr double HeardAbove = RingAmplitude / 4.0;
constexpr double SilentBelow = 100;
// parec may take a second to deliver its first data; a stretch of three seconds holds well over one of it. The ring
// counts by its loudest fifth of a second: it may start, or the monitor's data arrive, late in the stretch.
constexpr int ListenMs = 3000;
constexpr double MeasureAtLeastSeconds = 0.8;
constexpr double StretchSeconds = 0.2;
// The sink a test plugs in and out, standing in for a USB headset.
const QString UsbSink = QStringLiteral("ringtest_usb");
const QString UsbDescription = QStringLiteral("USB Headset");

// The ring's 440 Hz in the loudest stretch of what a monitor recorded.
double loudestRing(const ToneTools::Samples& samples)
{
    const int stretch = int(StretchSeconds * samples.sampleRate);
    double loudest = 0;
    for (int from = 0; from + stretch <= samples.values.size(); from += stretch / 2) {
        ToneTools::Samples part;
        part.sampleRate = samples.sampleRate;
        part.values = samples.values.mid(from, stretch);
        loudest = std::max(loudest, ToneTools::toneAmplitude(part, RingHz, 0));
    }
    return loudest;
}

// The ring as each sink's monitor carries it, recorded on all of them at once for ListenMs; the event loop runs
// meanwhile (the popup's own, when called from it). Empty on failure, with *error saying why.
std::map<QString, double> listen(const QStringList& sinks, QString* error)
{
    std::map<QString, std::unique_ptr<SoundServerTools::MonitorRecorder>> recorders;
    for (const QString& sink : sinks)
        recorders[sink] = std::make_unique<SoundServerTools::MonitorRecorder>(sink);
    QTest::qWait(ListenMs);
    std::map<QString, double> heard;
    for (auto& [sink, recorder] : recorders) {
        const ToneTools::Samples samples = recorder->samples();
        if (!samples.error.isEmpty() || samples.values.size() < MeasureAtLeastSeconds * samples.sampleRate) {
            *error = QStringLiteral("%1.monitor: %2 (%3 samples)").arg(sink, samples.error).arg(samples.values.size());
            return {};
        }
        heard[sink] = loudestRing(samples);
    }
    return heard;
}

// Zeros played into a sink for as long as it lives: a null sink that plays nothing hands its monitor a burst every
// second or two, too little to measure, while one that plays hands it every 20 ms.
class KeepRunning
{
public:
    explicit KeepRunning(const QString& sink)
    {
        m_process.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_process.start(QStringLiteral("pacat"),
                        {QStringLiteral("-d"), sink, QStringLiteral("--raw"), QStringLiteral("--rate=8000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                         QStringLiteral("--latency-msec=20")});
    }
    ~KeepRunning()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool started() { return m_process.waitForStarted(5000); }

private:
    QProcess m_process;
};

QString describe(const std::map<QString, double>& heard)
{
    QStringList parts;
    for (const auto& [sink, amplitude] : heard)
        parts.append(QStringLiteral("%1 %2").arg(sink).arg(amplitude, 0, 'f', 1));
    return parts.join(QStringLiteral(", "));
}

// Empty when the ring is heard on `sink` alone (none: on no sink at all); otherwise what was heard.
QString ringOnlyOn(const std::map<QString, double>& heard, const QString& sink)
{
    if (heard.empty())
        return QStringLiteral("nothing recorded");
    for (const auto& [name, amplitude] : heard) {
        if (name == sink ? amplitude < HeardAbove : amplitude > SilentBelow)
            return QStringLiteral("ring expected on %1 only; heard: %2")
                .arg(sink.isEmpty() ? QStringLiteral("no output") : sink, describe(heard));
    }
    qInfo().noquote() << "heard:" << describe(heard);
    return {};
}

bool hasOutput(const QString& description)
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    return std::any_of(outputs.cbegin(), outputs.cend(),
                       [&](const QAudioDevice& device) { return device.description() == description; });
}

} // namespace

class TestRingDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ringsOnTheNamedOutput_data();
    void ringsOnTheNamedOutput();
    void windowRingsWhereConfigured_data();
    void windowRingsWhereConfigured();
    void ringStopsWhenThePopupCloses_data();
    void ringStopsWhenThePopupCloses();
    void outputPluggedBackRingsAgain();
    void defaultIsTheServersNotTheFirstOutput();

private:
    // The sink a row expecting "default" rings on: the server's default as this process found it.
    QString expectedSink(const QString& expected) const
    {
        return expected == QLatin1String("default") ? m_defaultSink : expected;
    }

    QTemporaryDir m_dir;
    QString m_ringFile;
    QString m_defaultSink;
    std::vector<std::unique_ptr<KeepRunning>> m_keepRunning;
};

void TestRingDevice::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run under CTest: the pulse fixture's server is needed");
    m_defaultSink = SoundServerTools::pactl({QStringLiteral("get-default-sink")}).trimmed();
    QVERIFY2(!m_defaultSink.isEmpty(), "pactl cannot reach the test's sound server");
    QVERIFY(hasOutput(QStringLiteral("Headset")));
    QVERIFY(hasOutput(QStringLiteral("Speakers")));
    for (const QString& sink : {QStringLiteral("headset"), QStringLiteral("speakers")}) {
        m_keepRunning.push_back(std::make_unique<KeepRunning>(sink));
        QVERIFY(m_keepRunning.back()->started());
    }
    // Half a second of 220 whole periods: it loops without a click.
    m_ringFile = m_dir.filePath(QStringLiteral("ring.wav"));
    QVERIFY(ToneTools::writeTone(m_ringFile, RingHz, 0.5, 8000, RingAmplitude));
}

void TestRingDevice::ringsOnTheNamedOutput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addRow("Speakers") << "Speakers"
                              << "speakers";
    QTest::addRow("Headset") << "Headset"
                             << "headset";
    QTest::addRow("another case and blanks") << " sPEAKERS "
                                             << "speakers";
    QTest::addRow("no name: the server's default") << ""
                                                   << "default";
    QTest::addRow("a name no output has: the server's default") << "Caixa de som USB"
                                                                << "default";
}

void TestRingDevice::ringsOnTheNamedOutput()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    TIncomingCallForm form(m_ringFile);
    form.SetRingDevice(name);
    form.show();
    QVERIFY(form.IsRinging());
    QString error;
    const auto heard = listen({QStringLiteral("headset"), QStringLiteral("speakers")}, &error);
    form.reject();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString problem = ringOnlyOn(heard, expectedSink(expected));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestRingDevice::windowRingsWhereConfigured_data()
{
    QTest::addColumn<QString>("ringDevice");
    QTest::addColumn<QString>("playbackDevice");
    QTest::addColumn<QString>("expected");
    QTest::addRow("RingDevice Speakers, calls on Headset") << "Speakers"
                                                           << "Headset"
                                                           << "speakers";
    QTest::addRow("no RingDevice, calls on Speakers") << ""
                                                      << "Speakers"
                                                      << "speakers";
    QTest::addRow("neither: the server's default") << ""
                                                   << ""
                                                   << "default";
    QTest::addRow("RingDevice no output has: the server's default") << "Caixa de som USB"
                                                                    << "Speakers"
                                                                    << "default";
}

// vontel.ini's keys, through the window on a scripted engine, to the popup's sound.
void TestRingDevice::windowRingsWhereConfigured()
{
    QFETCH(QString, ringDevice);
    QFETCH(QString, playbackDevice);
    QFETCH(QString, expected);
    WindowFixture::Options options;
    options.prepareEngine = [&](ScriptedKestPhone& engine) {
        engine.config.values.insert(QStringLiteral("RingDevice"), ringDevice);
        engine.config.values.insert(QStringLiteral("ActivePlaybackDevice"), playbackDevice);
    };
    WindowFixture f(options);
    QFile::remove(f.paths.ringFile());
    QVERIFY(QFile::copy(m_ringFile, f.paths.ringFile()));
    std::map<QString, double> heard;
    QString error = QStringLiteral("no popup");
    whenShown(QStringLiteral("sip:2001@pbx"), [&](TIncomingCallForm* dialog) {
        error.clear();
        heard = listen({QStringLiteral("headset"), QStringLiteral("speakers")}, &error);
        dialog->YesButton->click();
    });
    emit f.engine->OnIncomingCall(QStringLiteral("sip:2001@pbx"), 1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString problem = ringOnlyOn(heard, expectedSink(expected));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestRingDevice::ringStopsWhenThePopupCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("engineCall");
    QTest::addRow("Sim") << "yes"
                         << "AnswerCall";
    QTest::addRow("Não") << "no"
                         << "RejectCall";
    QTest::addRow("the caller gives up") << "caller gone"
                                         << "RejectCall";
}

// The ring on its own device while the popup asks; then silence everywhere, whichever way it closed.
void TestRingDevice::ringStopsWhenThePopupCloses()
{
    QFETCH(QString, how);
    QFETCH(QString, engineCall);
    WindowFixture::Options options;
    options.prepareEngine = [](ScriptedKestPhone& engine) {
        engine.config.values.insert(QStringLiteral("RingDevice"), QStringLiteral("Speakers"));
        engine.config.values.insert(QStringLiteral("ActivePlaybackDevice"), QStringLiteral("Headset"));
    };
    WindowFixture f(options);
    QFile::remove(f.paths.ringFile());
    QVERIFY(QFile::copy(m_ringFile, f.paths.ringFile()));
    // The caller's connection, so that his giving up reaches the popup as it does from the engine.
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:2001@pbx"), QString(), 7, 1);
    const QStringList sinks = {QStringLiteral("headset"), QStringLiteral("speakers")};
    std::map<QString, double> during;
    QString error = QStringLiteral("no popup");
    whenShown(QStringLiteral("sip:2001@pbx"), [&](TIncomingCallForm* dialog) {
        error.clear();
        during = listen(sinks, &error);
        if (how == QLatin1String("yes"))
            QTest::mouseClick(dialog->YesButton, Qt::LeftButton);
        else if (how == QLatin1String("no"))
            QTest::mouseClick(dialog->NoButton, Qt::LeftButton);
        else
            emit f.engine->OnClearedConnection(7, 1);
    });
    emit f.engine->OnIncomingCall(QStringLiteral("sip:2001@pbx"), 1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QString problem = ringOnlyOn(during, QStringLiteral("speakers"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(f.engine->calls.constLast(), engineCall);

    const auto after = listen(sinks, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    problem = ringOnlyOn(after, QString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// One popup shown three times while its output goes and comes back: each show rings where the devices are now.
void TestRingDevice::outputPluggedBackRingsAgain()
{
    QString module;
    auto unplug = [&module] {
        if (!module.isEmpty())
            SoundServerTools::pactl({QStringLiteral("unload-module"), std::exchange(module, QString())});
    };
    auto plug = [&module] {
        module =
            SoundServerTools::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                     QStringLiteral("sink_name=") + UsbSink,
                                     QStringLiteral("sink_properties='device.description=\"%1\"'").arg(UsbDescription)})
                .trimmed();
        return !module.isEmpty();
    };
    const auto unplugAtEnd = qScopeGuard(unplug);
    std::unique_ptr<KeepRunning> usbRunning;
    TIncomingCallForm form(m_ringFile);
    form.SetRingDevice(UsbDescription);
    auto ringOnce = [&form](const QStringList& sinks, const QString& expected) {
        form.show();
        QString error;
        const auto heard = listen(sinks, &error);
        form.reject();
        return error.isEmpty() ? ringOnlyOn(heard, expected) : error;
    };
    const QStringList fixtureSinks = {QStringLiteral("headset"), QStringLiteral("speakers")};

    QVERIFY(plug());
    QTRY_VERIFY(hasOutput(UsbDescription));
    usbRunning = std::make_unique<KeepRunning>(UsbSink);
    QVERIFY(usbRunning->started());
    QString problem = ringOnce(fixtureSinks + QStringList{UsbSink}, UsbSink);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    usbRunning.reset();
    unplug();
    QTRY_VERIFY(!hasOutput(UsbDescription));
    problem = ringOnce(fixtureSinks, m_defaultSink);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QVERIFY(plug());
    QTRY_VERIFY(hasOutput(UsbDescription));
    usbRunning = std::make_unique<KeepRunning>(UsbSink);
    QVERIFY(usbRunning->started());
    problem = ringOnce(fixtureSinks + QStringList{UsbSink}, UsbSink);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The fixture's default is also the server's first output, where a sound given no device plays. With "Speakers" the
// default, the rows that expect the default run again in a process of their own (the multimedia backend reads the
// default once, when it starts), and this one puts the fixture's default back whatever they do.
void TestRingDevice::defaultIsTheServersNotTheFirstOutput()
{
    if (m_defaultSink != QLatin1String("headset"))
        QSKIP("needs the fixture's server as pulse-server.sh leaves it, with Headset the default");
    const QStringList rows = {QStringLiteral("ringsOnTheNamedOutput:no name: the server's default"),
                              QStringLiteral("ringsOnTheNamedOutput:a name no output has: the server's default"),
                              QStringLiteral("windowRingsWhereConfigured:neither: the server's default")};
    QVERIFY(!SoundServerTools::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")}).isNull());
    const auto restore = qScopeGuard([] {
        SoundServerTools::pactl({QStringLiteral("set-default-sink"), QStringLiteral("headset")});
    });
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), rows);
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    for (const QString& row : rows) {
        const QString function = row.section(QLatin1Char(':'), 0, 0);
        const QString tag = row.section(QLatin1Char(':'), 1);
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestRingDevice::%1(%2)").arg(function, tag)),
                 qPrintable(output));
    }
}

QTEST_MAIN(TestRingDevice)
#include "tst_ring_device.moc"
