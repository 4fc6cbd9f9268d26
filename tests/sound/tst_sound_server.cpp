#include "EnginePhone.h"
#include "SoundServerTools.h"

#include "engine/IConfig.h"

#include <QTest>

#include <cmath>
#include <functional>

using namespace SoundServerTools;

// Calls through the fixture's sound server, as an operator's desktop runs them: the operator's engine talks through
// the server, the far end is an engine of ours that talks through files (it sends a tone and records what it gets).
// The operator's ears are the sinks' monitors, the operator's mouth the "micfeed" sink behind "Headset Microphone".
class TestSoundServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void usesTheServerAndSaysSo();
    void devicesListedByTheirNames();
    void farEndHeardOnTheChosenOutput_data();
    void farEndHeardOnTheChosenOutput();
    void operatorHeardOnTheWire_data();
    void operatorHeardOnTheWire();
    void slidersChangeTheLevel_data();
    void slidersChangeTheLevel();
    void levelBarsAndMute();
    void deviceUnpluggedMidCall();

private:
    // The operator's engine on the server, G.711 (a tone's level is exact), with what `configure` sets applied; null
    // (and a failed test) when it did not start.
    IConfig* startOperator(const std::function<void(IConfig*)>& configure = {});
    // The operator calls the far end and waits until both are up.
    void call();
    void hangUp();

    static constexpr int Timeout = 20000;
    QTemporaryDir m_dir;
    QString m_farTone; // 1 kHz, what the far end says
    QString m_voice;   // 600 Hz, what the operator says into the headset
    std::unique_ptr<EnginePhone> m_operator;
    std::unique_ptr<EnginePhone> m_far;
};

static QStringList outputsOf(IConfig* config)
{
    QStringList outputs;
    for (int i = 0; i < config->PlaybackDeviceCount(); ++i)
        outputs << config->PlaybackDevice(i);
    return outputs;
}

void TestSoundServer::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("PULSE_SERVER").isEmpty(), "the sound server fixture sets PULSE_SERVER");
    QVERIFY(!pactl({QStringLiteral("info")}).isNull());
    m_farTone = m_dir.filePath(QStringLiteral("far.wav"));
    m_voice = m_dir.filePath(QStringLiteral("voice.wav"));
    QVERIFY(ToneTools::writeTone(m_farTone, 1000, 120));
    QVERIFY(ToneTools::writeTone(m_voice, 600, 120, 8000, 8000));
    m_far = std::make_unique<EnginePhone>(QStringLiteral("far"), 5941, 46000, m_farTone);
    m_far->engine->Config()->SetCodecOrder(QStringLiteral("PCMU/8000|"), 0);
    m_far->engine->ApplyConfig();
    m_far->engine->Config()->SetAutoAnswerEnabled(1);
    m_far->engine->ApplyConfig();
    QTRY_COMPARE_WITH_TIMEOUT(m_far->initialized->count(), 1, Timeout);
}

void TestSoundServer::cleanup()
{
    if (m_operator)
        m_operator->hangUpAll();
    m_far->hangUpAll();
    QTest::qWait(300);
    m_operator.reset();
    m_far->clearSpies();
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("headset")});
    pactl({QStringLiteral("set-default-source"), QStringLiteral("headsetmic")});
}

IConfig* TestSoundServer::startOperator(const std::function<void(IConfig*)>& configure)
{
    m_operator = std::make_unique<EnginePhone>(QStringLiteral("op"), 5942, 46100, QString(), 100, 0, false, 0, 0, true);
    if (!QTest::qWaitFor([&] { return m_operator->initialized->count() == 1; }, Timeout)) {
        QTest::qFail("the operator's engine did not start", __FILE__, __LINE__);
        return nullptr;
    }
    IConfig* config = m_operator->engine->Config();
    config->SetCodecOrder(QStringLiteral("PCMU/8000|"), 0);
    if (configure)
        configure(config);
    m_operator->engine->ApplyConfig();
    return config;
}

void TestSoundServer::call()
{
    (*m_operator)->StartCall(m_far->uri());
    QTRY_COMPARE_WITH_TIMEOUT(m_operator->established->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_far->established->count(), 1, Timeout);
}

void TestSoundServer::hangUp()
{
    (*m_operator)->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(m_operator->cleared->count(), 1, Timeout);
}

void TestSoundServer::usesTheServerAndSaysSo()
{
    QVERIFY(startOperator());
    const QStringList lines = linesOf(*m_operator->notified);
    const QStringList said = lines.filter(QStringLiteral("Áudio pelo servidor de som"));
    QVERIFY2(said.size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(said.first().contains(QStringLiteral("saída Headset, microfone Headset Microphone")),
             qPrintable(said.first()));
}

void TestSoundServer::devicesListedByTheirNames()
{
    IConfig* config = startOperator();
    QVERIFY(config);
    const QStringList outputs = outputsOf(config);
    QStringList inputs;
    for (int i = 0; i < config->RecordDeviceCount(); ++i)
        inputs << config->RecordDevice(i);
    // The names the desktop shows; monitors and ALSA's way back into the server are not devices to pick.
    QCOMPARE(outputs, (QStringList{QStringLiteral("Headset"), QStringLiteral("Speakers"), QStringLiteral("MicFeed")}));
    QCOMPARE(inputs, QStringList{QStringLiteral("Headset Microphone")});
}

void TestSoundServer::farEndHeardOnTheChosenOutput_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("defaultSink");
    QTest::addColumn<QString>("heardOn");
    QTest::addColumn<QString>("silentOn");
    QTest::addColumn<bool>("toldMissing");
    QTest::addRow("the headset") << "Headset"
                                 << "headset"
                                 << "headset"
                                 << "speakers" << false;
    QTest::addRow("the loudspeakers") << "Speakers"
                                      << "headset"
                                      << "speakers"
                                      << "headset" << false;
    QTest::addRow("letter case aside") << "speakers"
                                       << "headset"
                                       << "speakers"
                                       << "headset" << false;
    // Nothing chosen: the server's default, which need not be the first device.
    QTest::addRow("none, default headset") << ""
                                           << "headset"
                                           << "headset"
                                           << "speakers" << false;
    QTest::addRow("none, default loudspeakers") << ""
                                                << "speakers"
                                                << "speakers"
                                                << "headset" << false;
    // A device named in the settings but not there: the default, one line, and the setting is kept.
    QTest::addRow("missing") << "USB Headset"
                             << "speakers"
                             << "speakers"
                             << "headset" << true;
}

void TestSoundServer::farEndHeardOnTheChosenOutput()
{
    QFETCH(QString, chosen);
    QFETCH(QString, defaultSink);
    QFETCH(QString, heardOn);
    QFETCH(QString, silentOn);
    QFETCH(bool, toldMissing);
    QVERIFY(!pactl({QStringLiteral("set-default-sink"), defaultSink}).isNull());
    IConfig* config = startOperator([&](IConfig* c) { c->SetActivePlaybackDevice(chosen); });
    QVERIFY(config);
    QCOMPARE(config->ActivePlaybackDevice(), chosen);

    call();
    QTest::qWait(1000);
    MonitorRecorder heard(heardOn);
    MonitorRecorder silent(silentOn);
    // A sink's monitor delivers once its sink renders for a close reader: the window starts then.
    QVERIFY(QTest::qWaitFor([&] { return heard.received() > 0; }, 3000));
    const int from = heard.received();
    QTest::qWait(2000);
    ToneTools::Samples onHeard = heard.samples();
    onHeard.values.remove(0, qMin(from, int(onHeard.values.size())));
    const ToneTools::Samples onSilent = silent.samples();
    QVERIFY2(onHeard.error.isEmpty(), qPrintable(onHeard.error));
    const double there = shareHearing(onHeard, 1000);
    const double level = medianLevel(onHeard, 1000);
    const double elsewhere = shareHearing(onSilent, 1000, 50);
    qInfo("1 kHz on %s: %.2f of the time at %.0f, on %s: %.2f", qPrintable(heardOn), there, level, qPrintable(silentOn),
          elsewhere);
    // The far end sends 8000 (-12 dBFS): the operator hears it all along, within a few dB, and nothing of it on the
    // other device.
    QVERIFY2(there > 0.9, qPrintable(levelMap(onHeard, 1000)));
    QVERIFY2(level > 5000, qPrintable(QString::number(level)));
    QCOMPARE(elsewhere, 0.0);

    QCOMPARE(linesOf(*m_operator->notified).filter(QStringLiteral("não encontrado")).size(), toldMissing ? 1 : 0);
    hangUp();
}

void TestSoundServer::operatorHeardOnTheWire_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addRow("chosen") << "Headset Microphone";
    QTest::addRow("the default") << "";
}

void TestSoundServer::operatorHeardOnTheWire()
{
    QFETCH(QString, chosen);
    // The echo canceller is left out: a steady tone is its worst case, not what an operator says.
    QVERIFY(startOperator([&](IConfig* c) {
        c->SetActiveRecordDevice(chosen);
        c->SetEchoCancelationEnabled(0);
    }));
    Speaker voice(QStringLiteral("micfeed"), m_voice);
    call();
    const QString recording = m_far->dir.filePath(QStringLiteral("heard"));
    (*m_far)->StartRecording(recording);
    QTest::qWait(4000);
    (*m_far)->StopRecording();
    hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recording + QStringLiteral(".wav")), Timeout);
    const ToneTools::Samples far = ToneTools::read(recording + QStringLiteral(".wav"));
    QVERIFY2(far.error.isEmpty(), qPrintable(far.error));
    // Judged from the third second on: the test's own way into the microphone (a player into a null sink, its
    // monitor remapped as a source) takes up to a second and a half to deliver at a call's start.
    const double heard = shareHearing(far, 600, 1000, 2.0);
    const double level = medianLevel(far, 600, 2.0);
    qInfo("600 Hz at the far end: %.2f of the time at %.0f (%s)", heard, level, qPrintable(levelMap(far, 600)));
    QVERIFY2(heard > 0.9, qPrintable(QString::number(heard)));
    QVERIFY2(level > 6000, qPrintable(QString::number(level)));
}

void TestSoundServer::slidersChangeTheLevel_data()
{
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("expectedDb");
    // The sliders' middle (50) leaves the level as it is; each halving or doubling is 6 dB; 0 is silence.
    for (bool microphone : {false, true}) {
        const char* name = microphone ? "Microfone" : "Audio";
        QTest::addRow("%s 100", name) << microphone << 100 << 6.02;
        QTest::addRow("%s 75", name) << microphone << 75 << 3.52;
        QTest::addRow("%s 25", name) << microphone << 25 << -6.02;
        QTest::addRow("%s 10", name) << microphone << 10 << -13.98;
        QTest::addRow("%s 0", name) << microphone << 0 << -120.0;
    }
}

// What the slider promises, measured where it acts: the headset for "Audio", the far end's ear for "Microfone".
void TestSoundServer::slidersChangeTheLevel()
{
    QFETCH(bool, microphone);
    QFETCH(int, position);
    QFETCH(double, expectedDb);
    QVERIFY(startOperator([](IConfig* c) { c->SetEchoCancelationEnabled(0); }));
    std::unique_ptr<Speaker> voice;
    if (microphone)
        voice = std::make_unique<Speaker>(QStringLiteral("micfeed"), m_voice);
    call();
    int take = 0;
    auto measure = [&]() {
        if (!microphone)
            return medianLevel(listen(QStringLiteral("headset"), 1000), 1000);
        const QString file = m_far->dir.filePath(QStringLiteral("slider-%1-%2").arg(position).arg(++take));
        (*m_far)->StartRecording(file);
        QTest::qWait(1200);
        (*m_far)->StopRecording();
        if (!QTest::qWaitFor([&] { return QFile::exists(file + QStringLiteral(".wav")); }, Timeout))
            return -1.0;
        return medianLevel(ToneTools::read(file + QStringLiteral(".wav")), 600, 0.3);
    };
    // The voice reaches the microphone late at a call's start (the test's own way into it): measured once steady.
    QTest::qWait(microphone ? 2000 : 500);
    const double middle = measure();
    if (microphone)
        (*m_operator)->SetRecordVolume(position);
    else
        (*m_operator)->SetPlaybackVolume(position);
    QTest::qWait(300);
    const double moved = measure();
    const double db = decibels(moved, middle);
    qInfo("%s at %d: %.0f against %.0f at 50, %.1f dB (promised %.1f)", microphone ? "Microfone" : "Audio", position,
          moved, middle, db, expectedDb);
    QVERIFY2(middle > 6000, qPrintable(QString::number(middle)));
    if (expectedDb < -100)
        QVERIFY2(moved < 30, qPrintable(QString::number(moved)));
    else
        QVERIFY2(std::abs(db - expectedDb) < 1.0, qPrintable(QString::number(db)));
    hangUp();
}

// The window's level bars follow the real signal, and mute silences what the far end gets.
void TestSoundServer::levelBarsAndMute()
{
    QVERIFY(startOperator([](IConfig* c) { c->SetEchoCancelationEnabled(0); }));
    QSignalSpy levels(m_operator->engine.get(), &IKestPhone::OnVolumeUpdated);
    auto latest = [&](int isMicrophone) {
        for (int i = levels.size() - 1; i >= 0; --i) {
            if (levels.at(i).at(0).toInt() == isMicrophone)
                return levels.at(i).at(1).toInt();
        }
        return -1;
    };
    call();
    // The far end speaks, the operator does not: the speaker's bar moves, the microphone's stays low.
    QTest::qWait(1500);
    const int speaker = latest(0);
    const int quiet = latest(1);
    {
        Speaker voice(QStringLiteral("micfeed"), m_voice);
        QTest::qWait(1500);
        const int speaking = latest(1);
        qInfo("bars: speaker %d; microphone %d quiet, %d speaking", speaker, quiet, speaking);
        // The far end's tone is 8000 of 32767 (-12 dBFS); the operator's voice the same.
        QVERIFY2(speaker > 2000, qPrintable(QString::number(speaker)));
        QVERIFY2(quiet < 500, qPrintable(QString::number(quiet)));
        QVERIFY2(speaking > 2000, qPrintable(QString::number(speaking)));

        (*m_operator)->SetRecordMuted(1);
        QTest::qWait(500);
        const QString file = m_far->dir.filePath(QStringLiteral("muted"));
        (*m_far)->StartRecording(file);
        QTest::qWait(1500);
        (*m_far)->StopRecording();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file + QStringLiteral(".wav")), Timeout);
        const double muted = medianLevel(ToneTools::read(file + QStringLiteral(".wav")), 600, 0.3);
        qInfo("muted: the far end hears the voice at %.0f, the bar shows %d", muted, latest(1));
        QVERIFY2(muted < 30, qPrintable(QString::number(muted)));
        QCOMPARE(latest(1), 0);
    }
    hangUp();
}

// The module index of the null sink `name`, from the server's module list.
static int sinkModule(const QString& name)
{
    const QStringList modules =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}).split(QLatin1Char('\n'));
    for (const QString& line : modules) {
        if (line.contains(QStringLiteral("module-null-sink")) &&
            line.contains(QStringLiteral("sink_name=%1 ").arg(name)))
            return line.section(QLatin1Char('\t'), 0, 0).toInt();
    }
    return -1;
}

void TestSoundServer::deviceUnpluggedMidCall()
{
    // The headset is the operator's choice, the loudspeakers the desktop's default.
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
    IConfig* config = startOperator([](IConfig* c) { c->SetActivePlaybackDevice(QStringLiteral("Headset")); });
    QVERIFY(config);
    call();
    const QString recording = m_operator->dir.filePath(QStringLiteral("unplugged"));
    (*m_operator)->StartRecording(recording);
    QTest::qWait(1000);
    QVERIFY(shareHearing(listen(QStringLiteral("headset"), 1000), 1000) > 0.8);

    const int module = sinkModule(QStringLiteral("headset"));
    QVERIFY(module >= 0);
    QVERIFY(!pactl({QStringLiteral("unload-module"), QString::number(module)}).isNull());
    // The call goes on, on the default device, and the operator is told once.
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(*m_operator->notified).filter(QStringLiteral("desconectado")).size(), 1, Timeout);
    QVERIFY2(linesOf(*m_operator->notified)
                 .filter(QStringLiteral("desconectado"))
                 .first()
                 .contains(QStringLiteral("\"Headset\" desconectado; o áudio segue em Speakers")),
             qPrintable(linesOf(*m_operator->notified).join(QLatin1Char('\n'))));
    QTest::qWait(500);
    const double moved = shareHearing(listen(QStringLiteral("speakers"), 1500), 1000);
    qInfo("1 kHz on the loudspeakers after the headset went: %.2f of the time", moved);
    QVERIFY(moved > 0.8);
    QCOMPARE(m_operator->cleared->count(), 0);
    (*m_operator)->StopRecording();
    hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recording + QStringLiteral(".wav")), Timeout);
    const ToneTools::Samples recorded = ToneTools::read(recording + QStringLiteral(".wav"));
    const double seconds = double(recorded.values.size()) / qMax(1, recorded.sampleRate);
    qInfo("recording: %.2f s", seconds);
    // Whole: the far end's voice from start to end, through the unplugging (it lasted about 4.5 s).
    QVERIFY2(seconds > 3.5, qPrintable(QString::number(seconds)));
    QVERIFY(ToneTools::secondsHearing(recorded, {1000}, 1000) > 3.0);
    QVERIFY(!outputsOf(config).contains(QStringLiteral("Headset")));
    QCOMPARE(config->ActivePlaybackDevice(), QStringLiteral("Headset"));

    // Plugged back: listed again and used from the next call, without a word more about it.
    QVERIFY(loadModule(QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=headset sink_properties=device.description=Headset")) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(outputsOf(config).contains(QStringLiteral("Headset")), Timeout);
    m_operator->clearSpies();
    m_far->clearSpies();
    call();
    QTest::qWait(1000);
    QVERIFY(shareHearing(listen(QStringLiteral("headset"), 1500), 1000) > 0.8);
    QCOMPARE(linesOf(*m_operator->notified).filter(QStringLiteral("não encontrado")).size(), 0);
    hangUp();
}

QTEST_GUILESS_MAIN(TestSoundServer)
#include "tst_sound_server.moc"
