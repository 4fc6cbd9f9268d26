#include "EnginePhone.h"
#include "LinphonecPeer.h"
#include "SoundServerTools.h"

#include "engine/IConfig.h"

#include <QTest>

using namespace SoundServerTools;

// The sound server stopping and coming back while the phone runs: a desktop session whose server starts after the
// program, or an operator who restarts it. The far end is linphonec, answering and sending 1 kHz, in a process of its
// own: the only liblinphone in this one is the operator's, as in the program.
class TestSoundServerRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverStartedAfterThePhone();
    void serverRestartedMidCall();

private:
    void call(EnginePhone& phone);
    void restartServer(bool start);

    static constexpr int Timeout = 20000;
    QString m_dir;
    QTemporaryDir m_files;
    std::unique_ptr<LinphonecPeer> m_far;
};

void TestSoundServerRestart::initTestCase()
{
    m_dir = qEnvironmentVariable("PULSE_DIR");
    QVERIFY(!m_dir.isEmpty());
    const QString tone = m_files.filePath(QStringLiteral("tone.wav"));
    QVERIFY(ToneTools::writeTone(tone, 1000, 120));
    m_far = std::make_unique<LinphonecPeer>(QStringLiteral("far"), 5947, 47900, tone);
    QString error;
    QVERIFY2(m_far->start(&error), qPrintable(error));
}

void TestSoundServerRestart::restartServer(bool start)
{
    QCOMPARE(QProcess::execute(QStringLiteral(PULSE_SERVER_SCRIPT),
                               {start ? QStringLiteral("start") : QStringLiteral("stop"), m_dir}),
             0);
}

void TestSoundServerRestart::call(EnginePhone& phone)
{
    phone.clearSpies();
    phone->StartCall(m_far->uri());
    QTRY_COMPARE_WITH_TIMEOUT(phone.established->count(), 1, Timeout);
}

void TestSoundServerRestart::serverStartedAfterThePhone()
{
    restartServer(false);
    EnginePhone phone(QStringLiteral("op"), 5946, 47700, QString(), 100, 0, false, 0, 0, true);
    QTRY_COMPARE_WITH_TIMEOUT(phone.initialized->count(), 1, Timeout);
    QCOMPARE(linesOf(*phone.notified).filter(QStringLiteral("Nenhum servidor de som nem placa de som")).size(), 1);
    QCOMPARE(phone->Config()->PlaybackDeviceCount(), 0);

    restartServer(true);
    // Taken in as soon as it is there, and said.
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(*phone.notified).filter(QStringLiteral("Áudio pelo servidor de som")).size(), 1,
                              Timeout);
    QVERIFY(phone->Config()->PlaybackDeviceCount() >= 2);
    call(phone);
    QVERIFY(heardWithin(QStringLiteral("headset"), 1000, 5000));
    phone->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(phone.cleared->count(), 1, Timeout);
}

void TestSoundServerRestart::serverRestartedMidCall()
{
    EnginePhone phone(QStringLiteral("op"), 5946, 47700, QString(), 100, 0, false, 0, 0, true);
    QTRY_COMPARE_WITH_TIMEOUT(phone.initialized->count(), 1, Timeout);
    phone->Config()->SetCodecOrder(QStringLiteral("PCMU/8000|"), 0);
    phone->ApplyConfig();
    call(phone);
    const QString recording = phone.dir.filePath(QStringLiteral("restarted"));
    phone->StartRecording(recording);
    QVERIFY(heardWithin(QStringLiteral("headset"), 1000, 5000));

    restartServer(false);
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(*phone.notified).filter(QStringLiteral("servidor de som parou")).size(), 1,
                              Timeout);
    QTest::qWait(1000);
    restartServer(true);
    QTest::qWait(1500);
    // The call outlived the server: still up, its recording whole, and its end beeps into no dead server.
    QCOMPARE(phone.cleared->count(), 0);
    phone->StopRecording();
    phone->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(phone.cleared->count(), 1, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recording + QStringLiteral(".wav")), Timeout);
    const ToneTools::Samples recorded = ToneTools::read(recording + QStringLiteral(".wav"));
    const double seconds = double(recorded.values.size()) / qMax(1, recorded.sampleRate);
    const double heard = shareHearing(recorded, 1000, 1000, 0.5);
    qInfo("recording: %.2f s, the far end in %.2f of it", seconds, heard);
    QVERIFY2(seconds > 4.0, qPrintable(QString::number(seconds)));
    QVERIFY2(heard > 0.9, qPrintable(QString::number(heard)));

    // Once the call is over, the server that came back is taken in and said, and the next call is heard through it.
    QTRY_VERIFY2_WITH_TIMEOUT(linesOf(*phone.notified).filter(QStringLiteral("Áudio pelo servidor de som")).size() >= 1,
                              qPrintable(linesOf(*phone.notified).join(QLatin1Char('\n'))), Timeout);
    call(phone);
    ToneTools::Samples last;
    QVERIFY2(heardWithin(QStringLiteral("headset"), 1000, 5000, &last),
             qPrintable(levelMap(last, 1000) + QLatin1Char('\n') +
                        pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")})));
    phone->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(phone.cleared->count(), 1, Timeout);
}

QTEST_GUILESS_MAIN(TestSoundServerRestart)
#include "tst_sound_server_restart.moc"
