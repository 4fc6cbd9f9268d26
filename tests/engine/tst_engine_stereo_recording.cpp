// RecordingChannels=2 between two engines in this process, each sending its own tone: every recording of a call is
// a stereo WAV with the operator alone on the left and the far end alone on the right, the call's length; a
// recording a killed program left behind is mended in stereo. SIP 5833-5834, RTP 43400-43899.
#include "EnginePhone.h"
#include "ToneTools.h"

#include "core/WavFile.h"
#include "engine/IConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QtEndian>

class TestEngineStereoRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void eachVoiceOnItsOwnSide();
    void stereoRecordingIsMendedAfterAKill();
    void otherChannelCountsStayMono();

private:
    QTemporaryDir m_files;
    QString m_played;
    std::unique_ptr<EnginePhone> a, b;
};

static constexpr int Timeout = 20000;
static constexpr double ToneA = 600, ToneB = 1000, TonePlayed = 2000;
static constexpr double Heard = 500;
// 30 dB in amplitude.
static constexpr double Apart = 31.6;

// The tone stands on its own side, at least 30 dB above what reaches the other.
static QString apart(const ToneTools::Samples& own, const ToneTools::Samples& other, double tone, double from,
                     double to)
{
    const double here = ToneTools::toneAmplitude(ToneTools::span(own, from, to), tone, 0);
    const double there = ToneTools::toneAmplitude(ToneTools::span(other, from, to), tone, 0);
    if (here > Heard && here >= Apart * qMax(there, 1.0))
        return QString();
    return QStringLiteral("%1 Hz: %2 on its side, %3 on the other").arg(tone).arg(here).arg(there);
}

void TestEngineStereoRecording::initTestCase()
{
    QVERIFY(m_files.isValid());
    const QString toneA = m_files.filePath(QStringLiteral("a.wav"));
    const QString toneB = m_files.filePath(QStringLiteral("b.wav"));
    m_played = m_files.filePath(QStringLiteral("played.wav"));
    QVERIFY(ToneTools::writeTone(toneA, ToneA, 120));
    QVERIFY(ToneTools::writeTone(toneB, ToneB, 120));
    QVERIFY(ToneTools::writeTone(m_played, TonePlayed, 1.5));
    a = std::make_unique<EnginePhone>(QStringLiteral("alice"), 5833, 43400, toneA, 200);
    b = std::make_unique<EnginePhone>(QStringLiteral("bob"), 5834, 43600, toneB, 200);
    for (EnginePhone* p : {a.get(), b.get()})
        QTRY_COMPARE_WITH_TIMEOUT(p->initialized->count(), 1, Timeout);
    (*a)->Config()->SetRecordingChannels(2);
    (*a)->ApplyConfig();
}

void TestEngineStereoRecording::cleanupTestCase()
{
    b.reset();
    a.reset();
}

void TestEngineStereoRecording::cleanup()
{
    for (EnginePhone* p : {a.get(), b.get()})
        p->hangUpAll();
    QTest::qWait(500);
    for (EnginePhone* p : {a.get(), b.get()})
        p->clearSpies();
}

void TestEngineStereoRecording::eachVoiceOnItsOwnSide()
{
    (*a)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
    (*b)->SetCurrentLine(b->incoming->last().at(1).toInt());
    (*b)->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->established->count(), 1, Timeout);

    const QString automatic = a->dir.filePath(QStringLiteral("automatic"));
    const QString manual = a->dir.filePath(QStringLiteral("manual"));
    QElapsedTimer call;
    call.start();
    (*a)->StartRecording(1, automatic);
    QTest::qWait(1500);
    // The operator plays a file into the call: it is what the operator sends, so it goes on the left.
    const double playedAt = call.elapsed() / 1000.0;
    QVERIFY((*a)->PlayFile(1, m_played) != 0);
    (*a)->StartRecording(1, manual);
    QTest::qWait(2000);
    (*a)->StopRecording(1);
    const double manualLength = call.elapsed() / 1000.0 - playedAt;
    QTest::qWait(1000);
    (*a)->HangUpLastCall();
    const double callLength = call.elapsed() / 1000.0;
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(WavFile::read(automatic + QStringLiteral(".wav")).dataBytes > 0, Timeout);

    const ToneTools::Stereo whole = ToneTools::readStereo(automatic + QStringLiteral(".wav"));
    const ToneTools::Stereo own = ToneTools::readStereo(manual + QStringLiteral(".wav"));
    QCOMPARE(whole.channels, 2);
    QCOMPARE(own.channels, 2);
    const double wholeSeconds = double(whole.left.values.size()) / whole.left.sampleRate;
    const double ownSeconds = double(own.left.values.size()) / own.left.sampleRate;
    QVERIFY2(qAbs(wholeSeconds - callLength) <= 0.5,
             qPrintable(QStringLiteral("%1 s recorded of a %2 s call").arg(wholeSeconds).arg(callLength)));
    QVERIFY2(qAbs(ownSeconds - manualLength) <= 0.5,
             qPrintable(QStringLiteral("%1 s recorded of %2 s").arg(ownSeconds).arg(manualLength)));

    // The operator's own input before the file, the file while it plays, the far end's tone throughout.
    QString why = apart(whole.left, whole.right, ToneA, 0.3, playedAt - 0.2);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = apart(whole.left, whole.right, TonePlayed, playedAt + 0.3, playedAt + 1.3);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = apart(whole.right, whole.left, ToneB, 0.3, wholeSeconds - 0.3);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = apart(own.left, own.right, TonePlayed, 0.3, 1.3);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = apart(own.right, own.left, ToneB, 0.3, ownSeconds - 0.3);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(QDir(a->dir.filePath(QStringLiteral(".engine"))).entryList({QStringLiteral("call-*")}).isEmpty());
}

// What a SIGKILL leaves: the call's working file with its blank header and the list of its recordings. The next
// engine gives it a stereo header from its length (4 bytes a frame) and puts it under its name.
void TestEngineStereoRecording::stereoRecordingIsMendedAfterAKill()
{
    QTemporaryDir state;
    const QString target = state.filePath(QStringLiteral("recebida_7.wav"));
    const QString working = state.filePath(QStringLiteral("call-41.wav"));
    {
        QFile file(working);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(44, '\0'));
        // One second of stereo frames, and half a frame the writer did not finish.
        QByteArray frames;
        for (int i = 0; i < 8000; ++i) {
            const qint16 left = qToLittleEndian<qint16>(qint16(1000));
            const qint16 right = qToLittleEndian<qint16>(qint16(-1000));
            frames.append(reinterpret_cast<const char*>(&left), 2);
            frames.append(reinterpret_cast<const char*>(&right), 2);
        }
        file.write(frames + QByteArray(2, '\x01'));
        QFile takes(working + QStringLiteral(".takes"));
        QVERIFY(takes.open(QIODevice::WriteOnly));
        takes.write(QStringLiteral("format\t8000\t2\ntake\t0\t%1\n").arg(target).toUtf8());
    }
    TCKestPhoneOptions options;
    options.useFiles = true;
    options.stateFolder = state.path();
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.audioPortMin = 43800;
    options.audioPortMax = 43899;
    TCKestPhone engine(options);

    const WavFile::Info info = WavFile::read(target);
    QVERIFY2(info.isPcm16(), qPrintable(info.error));
    QCOMPARE(info.channels, 2);
    QCOMPARE(info.sampleRate, 8000);
    QCOMPARE(info.durationMs(), qint64(1000));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(44);
    QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 28), quint32(32000)); // bytes a second
    QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 32), quint16(4));     // block align
    const ToneTools::Stereo sides = ToneTools::readStereo(target);
    QCOMPARE(sides.left.values.value(100), qint16(1000));
    QCOMPARE(sides.right.values.value(100), qint16(-1000));
    QVERIFY(!QFile::exists(working));

    // "Reproduzir Gravação" plays it to its end.
    QSignalSpy finished(a->engine.get(), &IKestPhone::OnPlayFinished);
    QVERIFY((*a)->PlayFileLocally(target) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
}

// Only 1 and 2 mean something; any other value is named in the status log and the recordings stay mono.
void TestEngineStereoRecording::otherChannelCountsStayMono()
{
    (*b)->Config()->SetRecordingChannels(3);
    (*b)->ApplyConfig();
    QTRY_VERIFY_WITH_TIMEOUT(!b->notified->isEmpty(), Timeout);
    QVERIFY2(
        b->notified->last().at(0).toString().startsWith(QStringLiteral("Configuração RecordingChannels=3 ignorada")),
        qPrintable(b->notified->last().at(0).toString()));

    (*a)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
    (*b)->SetCurrentLine(b->incoming->last().at(1).toInt());
    (*b)->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->established->count(), 1, Timeout);
    const QString path = b->dir.filePath(QStringLiteral("mono"));
    (*b)->StartRecording(1, path);
    QTest::qWait(1200);
    (*b)->StopRecording(1);
    QCOMPARE(WavFile::read(path + QStringLiteral(".wav")).channels, 1);
    (*b)->Config()->SetRecordingChannels(1);
    (*b)->ApplyConfig();
}

QTEST_MAIN(TestEngineStereoRecording)
#include "tst_engine_stereo_recording.moc"
