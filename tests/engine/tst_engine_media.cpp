#include "EnginePhone.h"
#include "ToneTools.h"

#include "core/RecordingChecksum.h"
#include "core/WavFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cmath>

// Recording, playback, mute and levels between engines in this process, each sending its own
// tone, on 127.0.0.1 without a sound card. What a party hears is measured in a recording of the call.
class TestEngineMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void recordingCarriesThePeersTone_data();
    void recordingCarriesThePeersTone();
    void recordingStartedAtDialSurvivesThePeerHangingUp();
    void secondRecordingGoesToANewFile();
    void manualRecordingBesideTheAutomaticOne();
    void recordingOutlivesLineSwitchesAndAnotherCall();
    void existingFileIsNeverOverwritten_data();
    void existingFileIsNeverOverwritten();
    void recordingsCompleteWhenTheEngineIsDestroyed();
    void recordingKeepsTheFarEndsTime();
    void missingInputFileIsToldOnce();
    void unwritableRecordingIsReported_data();
    void unwritableRecordingIsReported();
    void fileIsPlayedIntoTheCall();
    void localPlaybackWithoutCall();
    void localPlaybackDuringACallStaysOffTheCall();
    void unplayableFiles_data();
    void unplayableFiles();
    void mutedMicrophoneSendsSilence();
    void levelsWhileACallIsUp();

private:
    void establish(EnginePhone& from, EnginePhone& to);
    // `phone` records its current line's call for `ms` and gives what it heard.
    ToneTools::Samples record(EnginePhone& phone, const QString& name, int ms);

    QTemporaryDir m_files;
    QString m_toneA, m_toneB, m_toneC, m_shortTone;
    std::unique_ptr<EnginePhone> a, b, c;
};

static constexpr int Timeout = 20000;
// Each phone sends its own tone; a tone "heard" stands well above one that is not there.
static constexpr double ToneA = 600, ToneB = 1000, ToneC = 1500, TonePlayed = 2000;
static constexpr double Heard = 500, Silent = 150;

// The samples from `from` to `to` seconds.
static ToneTools::Samples part(const ToneTools::Samples& samples, double from, double to)
{
    ToneTools::Samples out;
    out.sampleRate = samples.sampleRate;
    const int first = qBound(0, int(from * samples.sampleRate), int(samples.values.size()));
    const int last = qBound(first, int(to * samples.sampleRate), int(samples.values.size()));
    out.values = samples.values.mid(first, last - first);
    return out;
}

static double amplitude(const ToneTools::Samples& samples, double frequency, double from, double to)
{
    return ToneTools::toneAmplitude(part(samples, from, to), frequency, 0);
}

// A whole, valid recording: a 16-bit PCM WAV whose header gives exactly the samples it holds.
static WavFile::Info completeRecording(const QString& path)
{
    const WavFile::Info info = WavFile::read(path);
    if (info.isPcm16() && QFileInfo(path).size() != info.dataOffset + info.dataBytes)
        return WavFile::Info();
    return info;
}

void TestEngineMedia::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_toneA = m_files.filePath(QStringLiteral("a.wav"));
    m_toneB = m_files.filePath(QStringLiteral("b.wav"));
    m_toneC = m_files.filePath(QStringLiteral("c.wav"));
    m_shortTone = m_files.filePath(QStringLiteral("played.wav"));
    QVERIFY(ToneTools::writeTone(m_toneA, ToneA, 120));
    QVERIFY(ToneTools::writeTone(m_toneB, ToneB, 120));
    QVERIFY(ToneTools::writeTone(m_toneC, ToneC, 120));
    QVERIFY(ToneTools::writeTone(m_shortTone, TonePlayed, 2.5));
    a = std::make_unique<EnginePhone>(QStringLiteral("alice"), 5201, 24000, m_toneA);
    b = std::make_unique<EnginePhone>(QStringLiteral("bob"), 5202, 24200, m_toneB);
    c = std::make_unique<EnginePhone>(QStringLiteral("carol"), 5203, 24400, m_toneC);
    for (EnginePhone* p : {a.get(), b.get(), c.get()})
        QTRY_COMPARE_WITH_TIMEOUT(p->initialized->count(), 1, Timeout);
}

void TestEngineMedia::cleanupTestCase()
{
    c.reset();
    b.reset();
    a.reset();
}

void TestEngineMedia::cleanup()
{
    for (EnginePhone* p : {a.get(), b.get(), c.get()}) {
        (*p)->StopPlayback();
        (*p)->SetRecordMuted(0);
        p->hangUpAll();
    }
    QTest::qWait(500);
    for (EnginePhone* p : {a.get(), b.get(), c.get()})
        p->clearSpies();
}

void TestEngineMedia::establish(EnginePhone& from, EnginePhone& to)
{
    const int incoming = to.incoming->count();
    const int fromEstablished = from.established->count();
    from->StartCall(to.uri());
    QTRY_COMPARE_WITH_TIMEOUT(to.incoming->count(), incoming + 1, Timeout);
    to->SetCurrentLine(to.incoming->last().at(1).toInt());
    to->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(from.established->count(), fromEstablished + 1, Timeout);
}

ToneTools::Samples TestEngineMedia::record(EnginePhone& phone, const QString& name, int ms)
{
    const QString path = phone.dir.filePath(name);
    phone->StartRecording(path);
    QTest::qWait(ms);
    phone->StopRecording();
    return ToneTools::read(path + QStringLiteral(".wav"));
}

void TestEngineMedia::recordingCarriesThePeersTone_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::addRow("name without extension") << "call_1234" << "call_1234.wav";
    QTest::addRow("upper-case extension kept") << "call_1235.WAV" << "call_1235.WAV";
    QTest::addRow("other extension gets .wav") << "call_1236.mp3" << "call_1236.mp3.wav";
}

void TestEngineMedia::recordingCarriesThePeersTone()
{
    QFETCH(QString, given);
    QFETCH(QString, written);
    establish(*a, *b);
    (*a)->StartRecording(a->dir.filePath(given));
    QTest::qWait(2500);
    (*a)->StopRecording();

    const QString path = a->dir.filePath(written);
    const WavFile::Info info = WavFile::read(path);
    QVERIFY2(info.isPcm16(), qPrintable(path + QStringLiteral(": ") + info.error));
    QCOMPARE(info.channels, 1);
    QCOMPARE(QFileInfo(path).size(), info.dataOffset + info.dataBytes);
    QVERIFY2(info.durationMs() >= 1500, qPrintable(QString::number(info.durationMs())));
    const ToneTools::Samples heard = ToneTools::read(path);
    // Both directions: the peer's tone and our own, and nothing at a frequency nobody sends.
    QVERIFY2(ToneTools::toneAmplitude(heard, ToneB) > Heard, qPrintable(QString::number(ToneTools::toneAmplitude(heard, ToneB))));
    QVERIFY(ToneTools::toneAmplitude(heard, ToneA) > Heard);
    QVERIFY(ToneTools::toneAmplitude(heard, 3100) < Silent);
}

void TestEngineMedia::recordingStartedAtDialSurvivesThePeerHangingUp()
{
    // The window starts a placed call's recording right after dialling, before the answer.
    const QString base = a->dir.filePath(QStringLiteral("realizada_77"));
    (*a)->StartCall(b->uri());
    (*a)->StartRecording(base);
    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
    (*b)->SetCurrentLine(b->incoming->last().at(1).toInt());
    (*b)->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->established->count(), 1, Timeout);
    QTest::qWait(2000);
    (*b)->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QVERIFY(a->cleared->last().at(0).toString().contains(QStringLiteral("Call completed")));

    const QString path = base + QStringLiteral(".wav");
    QTRY_VERIFY_WITH_TIMEOUT(WavFile::read(path).dataBytes > 8000, Timeout);
    const WavFile::Info info = WavFile::read(path);
    QVERIFY(info.isPcm16());
    QCOMPARE(QFileInfo(path).size(), info.dataOffset + info.dataBytes);
    QVERIFY(ToneTools::toneAmplitude(ToneTools::read(path), ToneB) > Heard);
    // Only the recording is left behind: the engine's working copy is gone.
    QVERIFY(QDir(a->dir.filePath(QStringLiteral(".engine"))).entryList({QStringLiteral("call-*")}).isEmpty());
}

void TestEngineMedia::secondRecordingGoesToANewFile()
{
    establish(*a, *b);
    const QString base = a->dir.filePath(QStringLiteral("twice"));
    (*a)->StartRecording(base);
    QTest::qWait(1200);
    // The same name again, without stopping: the first goes on, the second gets a new name.
    (*a)->StartRecording(base);
    QTest::qWait(1200);
    (*a)->StopRecording(); // the newest: the second
    QTest::qWait(600);
    (*a)->StopRecording(); // then the first
    (*a)->StopRecording(); // nothing records: no effect

    const QString first = base + QStringLiteral(".wav");
    const QString second = base + QStringLiteral("-2.wav");
    for (const QString& path : {first, second}) {
        const WavFile::Info info = WavFile::read(path);
        QVERIFY2(info.isPcm16() && info.durationMs() >= 700, qPrintable(path));
        QCOMPARE(QFileInfo(path).size(), info.dataOffset + info.dataBytes);
        QVERIFY(ToneTools::toneAmplitude(ToneTools::read(path), ToneB) > Heard);
    }
    // The first ran through the second and on after it.
    QVERIFY2(WavFile::read(first).durationMs() >= WavFile::read(second).durationMs() + 1000,
             qPrintable(QStringLiteral("%1 %2").arg(WavFile::read(first).durationMs()).arg(WavFile::read(second).durationMs())));
    QTRY_VERIFY_WITH_TIMEOUT(a->notified->count() >= 1, Timeout);
    QVERIFY(a->notified->last().at(0).toString().contains(second));
}

void TestEngineMedia::manualRecordingBesideTheAutomaticOne()
{
    // The window records every call from its answer to its end; the operator's own recording of a part of it
    // must neither cut the first short nor take more than its own part.
    establish(*a, *b);
    const QString automatic = a->dir.filePath(QStringLiteral("automatic"));
    const QString manual = a->dir.filePath(QStringLiteral("manual"));
    QElapsedTimer call;
    call.start();
    (*a)->StartRecording(automatic);
    QTest::qWait(1500);
    const double manualStart = call.elapsed() / 1000.0;
    (*a)->StartRecording(manual);
    // Bob's side changes tone for the length of the operator's recording only.
    QVERIFY((*b)->PlayFile(m_shortTone) != 0);
    QTest::qWait(2000);
    (*a)->StopRecording();
    const double manualLength = call.elapsed() / 1000.0 - manualStart;
    QTest::qWait(2500);
    (*a)->HangUpLastCall();
    const double callLength = call.elapsed() / 1000.0;
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);

    const WavFile::Info manualInfo = completeRecording(manual + QStringLiteral(".wav"));
    QVERIFY2(manualInfo.isPcm16(), qPrintable(manual));
    QTRY_VERIFY_WITH_TIMEOUT(completeRecording(automatic + QStringLiteral(".wav")).dataBytes > 0, Timeout);
    const WavFile::Info automaticInfo = completeRecording(automatic + QStringLiteral(".wav"));
    // Each final recording has its checksum beside it: the part cut out, and the whole call's file moved in place.
    QVERIFY2(RecordingChecksum::matches(manual + QStringLiteral(".wav")), qPrintable(manual));
    QVERIFY2(RecordingChecksum::matches(automatic + QStringLiteral(".wav")), qPrintable(automatic));
    const double automaticSeconds = automaticInfo.durationMs() / 1000.0;
    const double manualSeconds = manualInfo.durationMs() / 1000.0;
    QVERIFY2(qAbs(automaticSeconds - callLength) < 1.0,
             qPrintable(QStringLiteral("%1 s recorded of a %2 s call").arg(automaticSeconds).arg(callLength)));
    QVERIFY2(qAbs(manualSeconds - manualLength) < 0.6,
             qPrintable(QStringLiteral("%1 s recorded of %2 s").arg(manualSeconds).arg(manualLength)));

    const ToneTools::Samples whole = ToneTools::read(automatic + QStringLiteral(".wav"));
    const ToneTools::Samples own = ToneTools::read(manual + QStringLiteral(".wav"));
    // The operator's part is Bob's played tone throughout; the whole call has it only in that part.
    QVERIFY2(amplitude(own, TonePlayed, 0.4, manualSeconds - 0.2) > Heard,
             qPrintable(QString::number(amplitude(own, TonePlayed, 0.4, manualSeconds - 0.2))));
    QVERIFY(amplitude(whole, TonePlayed, 0.3, manualStart - 0.3) < Silent);
    QVERIFY(amplitude(whole, TonePlayed, manualStart + 0.4, manualStart + 2.0) > Heard);
    QVERIFY(amplitude(whole, TonePlayed, manualStart + 3.2, automaticSeconds - 0.2) < Silent);
    QVERIFY(amplitude(whole, ToneB, manualStart + 3.2, automaticSeconds - 0.2) > Heard);
    QVERIFY(QDir(a->dir.filePath(QStringLiteral(".engine"))).entryList({QStringLiteral("call-*")}).isEmpty());
}

void TestEngineMedia::recordingOutlivesLineSwitchesAndAnotherCall()
{
    establish(*a, *b);
    const QString first = a->dir.filePath(QStringLiteral("line1"));
    const QString second = a->dir.filePath(QStringLiteral("line2"));
    QElapsedTimer call;
    call.start();
    (*a)->StartRecording(first);
    QTest::qWait(1000);

    // Line 2: a call to Carol, recorded and stopped there, then ended; Bob's call waits on hold meanwhile.
    (*a)->SetCurrentLine(2);
    establish(*a, *c);
    (*a)->StartRecording(second);
    QTest::qWait(1500);
    (*a)->StopRecording();
    (*a)->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QCOMPARE(a->cleared->last().at(2).toInt(), 2);
    (*a)->SetCurrentLine(3);
    (*a)->SetCurrentLine(1);
    QTest::qWait(2500);
    QVERIFY(QFileInfo::exists(first + QStringLiteral(".wav")));
    (*b)->HangUpLastCall();
    const double callLength = call.elapsed() / 1000.0;
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 2, Timeout);

    const WavFile::Info secondInfo = completeRecording(second + QStringLiteral(".wav"));
    QVERIFY2(secondInfo.isPcm16() && secondInfo.durationMs() >= 1000, qPrintable(second));
    const ToneTools::Samples carol = ToneTools::read(second + QStringLiteral(".wav"));
    QVERIFY(ToneTools::toneAmplitude(carol, ToneC, 0.3) > Heard);
    QVERIFY(ToneTools::toneAmplitude(carol, ToneB, 0.3) < Silent);

    QTRY_VERIFY_WITH_TIMEOUT(completeRecording(first + QStringLiteral(".wav")).dataBytes > 0, Timeout);
    const WavFile::Info firstInfo = completeRecording(first + QStringLiteral(".wav"));
    const double seconds = firstInfo.durationMs() / 1000.0;
    QVERIFY2(seconds > callLength - 1.0, qPrintable(QStringLiteral("%1 s of %2 s").arg(seconds).arg(callLength)));
    // It went on after Bob's call came back, up to its end, and never took Carol's call in.
    const ToneTools::Samples bob = ToneTools::read(first + QStringLiteral(".wav"));
    QVERIFY(amplitude(bob, ToneB, 0.3, 0.9) > Heard);
    QVERIFY2(amplitude(bob, ToneB, seconds - 1.8, seconds - 0.2) > Heard,
             qPrintable(QString::number(amplitude(bob, ToneB, seconds - 1.8, seconds - 0.2))));
    QVERIFY(ToneTools::toneAmplitude(bob, ToneC, 0) < Silent);
}

void TestEngineMedia::existingFileIsNeverOverwritten_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("stopped");
    QTest::addRow("a recording, stopped") << "tone" << true;
    QTest::addRow("a recording, to the call's end") << "tone" << false;
    QTest::addRow("an empty WAV, stopped") << "empty" << true;
    QTest::addRow("an empty WAV, to the call's end") << "empty" << false;
    QTest::addRow("not a WAV, to the call's end") << "text" << false;
}

void TestEngineMedia::existingFileIsNeverOverwritten()
{
    QFETCH(QString, existing);
    QFETCH(bool, stopped);
    const QString base = a->dir.filePath(QStringLiteral("kept-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    const QString taken = base + QStringLiteral(".wav");
    if (existing == QLatin1String("tone")) {
        QVERIFY(ToneTools::writeTone(taken, 3100, 1.0));
    } else if (existing == QLatin1String("empty")) {
        QVERIFY(WavFile::writeEmpty(taken, 8000));
    } else {
        QFile file(taken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("notes, not sound\n");
    }
    QFile before(taken);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray content = before.readAll();
    before.close();

    establish(*a, *b);
    (*a)->StartRecording(base);
    QTest::qWait(1500);
    if (stopped)
        (*a)->StopRecording();
    else
        (*b)->HangUpLastCall();
    const QString written = base + QStringLiteral("-2.wav");
    QTRY_VERIFY_WITH_TIMEOUT(completeRecording(written).dataBytes > 0, Timeout);
    QVERIFY(ToneTools::toneAmplitude(ToneTools::read(written), ToneB, 0.3) > Heard);
    QVERIFY(before.open(QIODevice::ReadOnly));
    QCOMPARE(before.readAll(), content);
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("-3.wav")));
}

void TestEngineMedia::recordingsCompleteWhenTheEngineIsDestroyed()
{
    // The program quits with a call up: the engine goes, and the recordings it was writing stay whole.
    QString whole, later;
    {
        EnginePhone dave(QStringLiteral("dave"), 5204, 24600, m_toneC);
        QTRY_COMPARE_WITH_TIMEOUT(dave.initialized->count(), 1, Timeout);
        whole = a->dir.filePath(QStringLiteral("at-exit"));
        later = a->dir.filePath(QStringLiteral("at-exit-later"));
        establish(dave, *b);
        dave->StartRecording(whole);
        QTest::qWait(1000);
        dave->StartRecording(later);
        QTest::qWait(1000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
    const WavFile::Info wholeInfo = completeRecording(whole + QStringLiteral(".wav"));
    const WavFile::Info laterInfo = completeRecording(later + QStringLiteral(".wav"));
    QVERIFY2(wholeInfo.isPcm16() && wholeInfo.durationMs() >= 1500, qPrintable(QString::number(wholeInfo.durationMs())));
    QVERIFY2(laterInfo.isPcm16() && laterInfo.durationMs() >= 600, qPrintable(QString::number(laterInfo.durationMs())));
    QVERIFY(laterInfo.durationMs() + 600 < wholeInfo.durationMs());
    QVERIFY(ToneTools::toneAmplitude(ToneTools::read(whole + QStringLiteral(".wav")), ToneB, 0.3) > Heard);
    QVERIFY(ToneTools::toneAmplitude(ToneTools::read(later + QStringLiteral(".wav")), ToneB, 0.3) > Heard);
}

// A far end that sends a 100 ms burst at the start of every second, recorded in mono (the default): the bursts
// stay a second apart in the file from the first to the last. An engine without a sound card once fed its input
// (a second of silence, played again at each end) through the call's player, a second input on the call's mixers;
// the far end's voice then reached the recording stretched by 0.5 % with a growing backlog, dropped in bursts.
void TestEngineMedia::recordingKeepsTheFarEndsTime()
{
    constexpr double BurstTone = 2600;
    constexpr int Seconds = 24;
    const QString bursts = m_files.filePath(QStringLiteral("bursts.wav"));
    {
        constexpr int Rate = 8000;
        QByteArray pcm(Seconds * Rate * 2, '\0');
        auto* out = reinterpret_cast<qint16*>(pcm.data());
        for (int second = 0; second < Seconds; ++second) {
            for (int i = 0; i < Rate / 10; ++i)
                out[second * Rate + i] = qint16(8000 * std::sin(2 * M_PI * BurstTone * i / Rate));
        }
        QFile file(bursts);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(WavFile::pcmHeader(1, Rate, 16, quint32(pcm.size())));
        file.write(pcm);
    }
    // The recording side talks through the engine's own silence, as an engine without a sound card and without a
    // file of its own does.
    EnginePhone far(QStringLiteral("far"), 5206, 24700, bursts);
    EnginePhone near(QStringLiteral("near"), 5207, 24900);
    for (EnginePhone* phone : {&far, &near})
        QTRY_COMPARE_WITH_TIMEOUT(phone->initialized->count(), 1, Timeout);
    establish(near, far);
    const ToneTools::Samples heard = record(near, QStringLiteral("timed"), 20000);
    near.hangUpAll();
    QVERIFY2(heard.error.isEmpty(), qPrintable(heard.error));

    // Where each burst begins, to the 5 ms window: the first loud window after at least 0.3 s without the tone.
    const int window = heard.sampleRate / 200;
    QVector<double> onsets;
    double quietSince = 0;
    for (int start = 0; start + window <= heard.values.size(); start += window) {
        const double at = double(start) / heard.sampleRate;
        const bool loud = amplitude(heard, BurstTone, at, at + 0.005) > 2000;
        if (loud && at - quietSince >= 0.3)
            onsets.append(at);
        if (loud)
            quietSince = at + 0.005;
    }
    QVERIFY2(onsets.size() >= 17, qPrintable(QString::number(onsets.size())));
    QStringList spacing;
    for (int i = 1; i < onsets.size(); ++i)
        spacing.append(QString::number(qRound((onsets[i] - onsets[i - 1]) * 1000)));
    const QString shown = spacing.join(QLatin1Char(' '));
    // The jitter buffer may move a burst by one of its 10-20 ms steps; a creep or a dropped backlog moves them more.
    for (int i = 1; i < onsets.size(); ++i)
        QVERIFY2(qAbs(onsets[i] - onsets[i - 1] - 1.0) < 0.025, qPrintable(shown));
    const double span = onsets.last() - onsets.first();
    qInfo("%d bursts, %.3f s from the first to the last; a second apart: %s", int(onsets.size()), span,
          qPrintable(shown));
    QVERIFY2(qAbs(span - (onsets.size() - 1)) < 0.04, qPrintable(QString::number(span) + QStringLiteral(": ") + shown));
}

// An engine without a sound card whose input file went away: its call is silent, which the engine says once, not
// at every turn of the core.
void TestEngineMedia::missingInputFileIsToldOnce()
{
    const QString gone = m_files.filePath(QStringLiteral("gone.wav"));
    QVERIFY(ToneTools::writeTone(gone, ToneC, 5));
    EnginePhone lost(QStringLiteral("lost"), 5208, 25100, gone);
    QTRY_COMPARE_WITH_TIMEOUT(lost.initialized->count(), 1, Timeout);
    QVERIFY(QFile::remove(gone));
    establish(lost, *b);
    const auto told = [&] {
        int count = 0;
        for (const QList<QVariant>& args : *lost.notified)
            count += args.at(0).toString() == QLatin1String("RecordMuted: the microphone could not be restored");
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(told(), 1, Timeout);
    QTest::qWait(1000);
    QCOMPARE(told(), 1);
    lost.hangUpAll();
}

void TestEngineMedia::unwritableRecordingIsReported_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addRow("missing folder") << "no/such/folder";
    QTest::addRow("a file where the folder should be") << "plain-file";
}

void TestEngineMedia::unwritableRecordingIsReported()
{
    QFETCH(QString, folder);
    QFile plain(a->dir.filePath(QStringLiteral("plain-file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    establish(*a, *b);
    const QString target = a->dir.filePath(folder + QStringLiteral("/rec"));
    (*a)->StartRecording(target);
    QTRY_VERIFY_WITH_TIMEOUT(a->notified->count() >= 1, Timeout);
    const QString message = a->notified->last().at(0).toString();
    QVERIFY2(message.contains(QStringLiteral("Recording failed")) && message.contains(target + QStringLiteral(".wav")),
             qPrintable(message));
    QTest::qWait(1000);
    (*a)->StopRecording();
    // The call was still recorded, and the operator is told where it is.
    QTRY_VERIFY_WITH_TIMEOUT(a->notified->count() >= 2, Timeout);
    const QString kept = a->notified->last().at(0).toString();
    QVERIFY2(kept.contains(QStringLiteral("kept at")), qPrintable(kept));
    const QString keptPath = a->dir.filePath(QStringLiteral(".engine/rec.wav"));
    QVERIFY2(WavFile::read(keptPath).isPcm16(), qPrintable(keptPath));
    QVERIFY2(RecordingChecksum::matches(keptPath), qPrintable(keptPath));
}

void TestEngineMedia::fileIsPlayedIntoTheCall()
{
    QSignalSpy finished(a->engine.get(), &IKestPhone::OnPlayFinished);
    (*a)->SetCurrentLine(2);
    establish(*a, *b);
    const QString heardFile = b->dir.filePath(QStringLiteral("heard"));
    (*b)->StartRecording(heardFile);
    QVERIFY((*a)->PlayFile(m_shortTone) != 0);
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("Play Finalizada na Linha: 2"));
    (*b)->StopRecording();
    const ToneTools::Samples heard = ToneTools::read(heardFile + QStringLiteral(".wav"));
    // Then the microphone is back.
    QVERIFY(ToneTools::toneAmplitude(record(*b, QStringLiteral("after"), 1500), ToneA) > Heard);
    QVERIFY2(ToneTools::toneAmplitude(heard, TonePlayed) > Heard,
             qPrintable(QString::number(ToneTools::toneAmplitude(heard, TonePlayed))));
    // In place of the input, not on top of it.
    QVERIFY2(amplitude(heard, ToneA, 0.3, 2.0) < Silent,
             qPrintable(QString::number(amplitude(heard, ToneA, 0.3, 2.0))));

    // Stopped before its end: no finished event.
    QVERIFY((*a)->PlayFile(m_shortTone) != 0);
    (*a)->StopPlayback();
    QTest::qWait(3500);
    QCOMPARE(finished.count(), 1);
}

void TestEngineMedia::localPlaybackWithoutCall()
{
    QSignalSpy finished(a->engine.get(), &IKestPhone::OnPlayFinished);
    QVERIFY((*a)->PlayFile(m_shortTone) != 0);
    (*a)->StopPlayback();
    (*a)->StopPlayback();
    QVERIFY((*a)->PlayFile(m_shortTone) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
    QVERIFY(!finished.at(0).at(0).toString().contains(QStringLiteral("Linha")));
}

void TestEngineMedia::localPlaybackDuringACallStaysOffTheCall()
{
    // Replaying a stored recording while a call is up: the operator hears it, the caller never does.
    QSignalSpy finished(a->engine.get(), &IKestPhone::OnPlayFinished);
    establish(*a, *b);
    const QString heardFile = b->dir.filePath(QStringLiteral("not-heard"));
    (*b)->StartRecording(heardFile);
    QVERIFY((*a)->PlayFileLocally(m_shortTone) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("Play Finalizada"));
    (*b)->StopRecording();
    const ToneTools::Samples notHeard = ToneTools::read(heardFile + QStringLiteral(".wav"));
    QVERIFY(ToneTools::toneAmplitude(notHeard, ToneA, 0.3) > Heard);
    QVERIFY2(ToneTools::toneAmplitude(notHeard, TonePlayed, 0.3) < Silent,
             qPrintable(QString::number(ToneTools::toneAmplitude(notHeard, TonePlayed, 0.3))));

    // The same file played into the call reaches the caller.
    QVERIFY((*a)->PlayFile(m_shortTone) != 0);
    const ToneTools::Samples heard = record(*b, QStringLiteral("heard"), 2000);
    QVERIFY(ToneTools::toneAmplitude(heard, TonePlayed, 0.3) > Heard);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, Timeout);
    QCOMPARE(finished.at(1).at(0).toString(), QStringLiteral("Play Finalizada na Linha: 1"));

    // Stopped before its end: no finished event, and the call goes on as before.
    QVERIFY((*a)->PlayFileLocally(m_shortTone) != 0);
    (*a)->StopPlayback();
    QTest::qWait(3000);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(a->cleared->count(), 0);
}

void TestEngineMedia::unplayableFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("missing") << QByteArray();
    QTest::addRow("empty") << QByteArray("");
    QTest::addRow("text") << QByteArray("this is not a sound\n");
    QTest::addRow("truncated header") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16);
    QByteArray floatWav("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x40\x1f\0\0\0\x7d\0\0\x04\0\x20\0data\0\0\0\0", 44);
    QTest::addRow("32-bit float") << floatWav;
}

void TestEngineMedia::unplayableFiles()
{
    QFETCH(QByteArray, content);
    const QString path = m_files.filePath(QStringLiteral("bad-%1.wav").arg(QTest::currentDataTag()));
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE((*a)->PlayFile(path), 0);
    establish(*a, *b);
    QCOMPARE((*a)->PlayFile(path), 0);
}

void TestEngineMedia::mutedMicrophoneSendsSilence()
{
    establish(*a, *b);
    (*a)->SetRecordMuted(1);
    QTest::qWait(300);
    const ToneTools::Samples muted = record(*b, QStringLiteral("muted"), 2000);
    QVERIFY(ToneTools::toneAmplitude(muted, ToneB) > Heard); // b's own side is still there
    QVERIFY2(ToneTools::toneAmplitude(muted, ToneA) < Silent,
             qPrintable(QString::number(ToneTools::toneAmplitude(muted, ToneA))));
    (*a)->SetRecordMuted(0);
    QTest::qWait(300);
    const ToneTools::Samples open = record(*b, QStringLiteral("open"), 2000);
    QVERIFY(ToneTools::toneAmplitude(open, ToneA) > Heard);
}

void TestEngineMedia::levelsWhileACallIsUp()
{
    QSignalSpy levels(a->engine.get(), &IKestPhone::OnVolumeUpdated);
    QTest::qWait(1000);
    QCOMPARE(levels.count(), 0); // idle: quiet
    establish(*a, *b);
    QTest::qWait(2500);
    int speaker = 0, microphone = 0, loudest = 0;
    for (const QList<QVariant>& event : levels) {
        const int level = event.at(1).toInt();
        QVERIFY(level >= 0 && level <= 32767);
        if (event.at(0).toInt() != 0) {
            ++microphone;
        } else {
            ++speaker;
            loudest = qMax(loudest, level);
        }
    }
    QVERIFY2(speaker >= 5 && microphone >= 5, qPrintable(QStringLiteral("%1 %2").arg(speaker).arg(microphone)));
    QVERIFY2(loudest > 1000, qPrintable(QString::number(loudest))); // b's tone arrives
    (*a)->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QTest::qWait(500);
    levels.clear();
    QTest::qWait(1000);
    QCOMPARE(levels.count(), 0);
}

QTEST_GUILESS_MAIN(TestEngineMedia)
#include "tst_engine_media.moc"
