#include "EnginePhone.h"
#include "SoundServerTools.h"

#include "engine/IConfig.h"

#include <QTest>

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

private:
    // The operator calls the far end and waits until both are up.
    void call();
    void hangUp();

    static constexpr int Timeout = 20000;
    QTemporaryDir m_dir;
    QString m_farTone;  // 1 kHz, what the far end says
    QString m_voice;    // 600 Hz, what the operator says into the headset
    std::unique_ptr<EnginePhone> m_operator;
    std::unique_ptr<EnginePhone> m_far;
};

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
    m_operator = std::make_unique<EnginePhone>(QStringLiteral("op"), 5942, 46100, QString(), 100, 0, false, 0, 0, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_operator->initialized->count(), 1, Timeout);
    QStringList lines;
    for (const QVariantList& args : *m_operator->notified)
        lines << args.at(0).toString();
    const QStringList said = lines.filter(QStringLiteral("Áudio pelo servidor de som"));
    QVERIFY2(said.size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(said.first().contains(QStringLiteral("saída Headset, microfone Headset Microphone")), qPrintable(said.first()));
}

void TestSoundServer::devicesListedByTheirNames()
{
    m_operator = std::make_unique<EnginePhone>(QStringLiteral("op"), 5942, 46100, QString(), 100, 0, false, 0, 0, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_operator->initialized->count(), 1, Timeout);
    IConfig* config = m_operator->engine->Config();
    QStringList outputs, inputs;
    for (int i = 0; i < config->PlaybackDeviceCount(); ++i)
        outputs << config->PlaybackDevice(i);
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
    QTest::addRow("the headset") << "Headset" << "headset" << "headset" << "speakers" << false;
    QTest::addRow("the loudspeakers") << "Speakers" << "headset" << "speakers" << "headset" << false;
    QTest::addRow("letter case aside") << "speakers" << "headset" << "speakers" << "headset" << false;
    // Nothing chosen: the server's default, which need not be the first device.
    QTest::addRow("none, default headset") << "" << "headset" << "headset" << "speakers" << false;
    QTest::addRow("none, default loudspeakers") << "" << "speakers" << "speakers" << "headset" << false;
    // A device named in the settings but not there: the default, one line, and the setting is kept.
    QTest::addRow("missing") << "USB Headset" << "speakers" << "speakers" << "headset" << true;
}

void TestSoundServer::farEndHeardOnTheChosenOutput()
{
    QFETCH(QString, chosen);
    QFETCH(QString, defaultSink);
    QFETCH(QString, heardOn);
    QFETCH(QString, silentOn);
    QFETCH(bool, toldMissing);
    QVERIFY(!pactl({QStringLiteral("set-default-sink"), defaultSink}).isNull());
    m_operator = std::make_unique<EnginePhone>(QStringLiteral("op"), 5942, 46100, QString(), 100, 0, false, 0, 0, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_operator->initialized->count(), 1, Timeout);
    IConfig* config = m_operator->engine->Config();
    config->SetActivePlaybackDevice(chosen);
    config->SetCodecOrder(QStringLiteral("PCMU/8000|"), 0);
    m_operator->engine->ApplyConfig();
    QCOMPARE(config->ActivePlaybackDevice(), chosen);

    call();
    QTest::qWait(1000);
    MonitorRecorder heard(heardOn);
    MonitorRecorder silent(silentOn);
    QTest::qWait(2000);
    const ToneTools::Samples onHeard = heard.samples();
    const ToneTools::Samples onSilent = silent.samples();
    QVERIFY2(onHeard.error.isEmpty(), qPrintable(onHeard.error));
    const double there = ToneTools::toneAmplitude(onHeard, 1000, 0.2);
    const double elsewhere = ToneTools::toneAmplitude(onSilent, 1000, 0.2);
    qInfo("1 kHz on %s: %.0f, on %s: %.0f", qPrintable(heardOn), there, qPrintable(silentOn), elsewhere);
    // The far end sends 8000 (-12 dBFS); the operator hears it within a few dB, and nothing on the other device.
    QVERIFY2(there > 2000, qPrintable(QString::number(there)));
    QVERIFY2(elsewhere < 50, qPrintable(QString::number(elsewhere)));

    QStringList lines;
    for (const QVariantList& args : *m_operator->notified)
        lines << args.at(0).toString();
    QCOMPARE(lines.filter(QStringLiteral("não encontrado")).size(), toldMissing ? 1 : 0);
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
    m_operator = std::make_unique<EnginePhone>(QStringLiteral("op"), 5942, 46100, QString(), 100, 0, false, 0, 0, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_operator->initialized->count(), 1, Timeout);
    IConfig* config = m_operator->engine->Config();
    config->SetActiveRecordDevice(chosen);
    config->SetCodecOrder(QStringLiteral("PCMU/8000|"), 0);
    // The echo canceller is judged with speech elsewhere; a steady tone is its worst case.
    config->SetEchoCancelationEnabled(0);
    m_operator->engine->ApplyConfig();
    Speaker voice(QStringLiteral("micfeed"), m_voice);
    call();
    const QString recording = m_far->dir.filePath(QStringLiteral("heard"));
    (*m_far)->StartRecording(recording);
    QTest::qWait(3000);
    (*m_far)->StopRecording();
    hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recording + QStringLiteral(".wav")), Timeout);
    const ToneTools::Samples far = ToneTools::read(recording + QStringLiteral(".wav"));
    QVERIFY2(far.error.isEmpty(), qPrintable(far.error));
    const double voiceLevel = ToneTools::toneAmplitude(far, 600, 0.5);
    qInfo("600 Hz at the far end: %.0f", voiceLevel);
    QVERIFY2(voiceLevel > 2000, qPrintable(QString::number(voiceLevel)));
}

QTEST_GUILESS_MAIN(TestSoundServer)
#include "tst_sound_server.moc"
