// The call features again with the operator talking through the fixture's sound server: hold music, a file played
// into the call, recordings (mono, stereo, masked), mute, the conference and the call-quality reports. The far ends
// are engines of ours that talk through files, each sending its own tone and recording what it hears; the operator's
// ears are the sinks' monitors and the operator's mouth a tone played into "micfeed" (the headset microphone).
// SIP 5951-5953, RTP 46800-47399.
#include "EnginePhone.h"
#include "SoundServerTools.h"

#include "core/WavFile.h"
#include "engine/IConfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QtEndian>

using namespace SoundServerTools;

namespace {

constexpr int Timeout = 20000;
constexpr double Voice = 600, FarA = 1000, FarB = 1500, Music = 520, Played = 2000;
// The far ends send 8000; the operator's voice comes in at 8000 too. Heard stands well above what is not there.
constexpr double Heard = 500, Silent = 150;
// liblinphone's own reminder in the operator's ear while a call is held and no other is up: 300 ms of 440 Hz every
// 2.3 s, at about 22900 (-3 dBFS). The engine gives it a silent file: the operator hears no beep over a hold.
constexpr double OnHoldTone = 440;
// The hold music lasts a second: liblinphone plays it again after a pause, so what is heard after 1.5 s of a hold
// is the file played again.
constexpr double MusicSeconds = 1.0;

double seconds(const ToneTools::Samples& samples)
{
    return samples.sampleRate > 0 ? double(samples.values.size()) / samples.sampleRate : 0;
}

// The amplitude at `frequency` from `from` seconds to `to` (the end when not given).
double level(const ToneTools::Samples& samples, double frequency, double from = 0.2, double to = -1)
{
    return ToneTools::toneAmplitude(ToneTools::span(samples, from, to), frequency, 0);
}

} // namespace

#define VERIFY_LEVEL(expression, value) QVERIFY2(expression, qPrintable(QStringLiteral(#expression ": %1").arg(value)))

class TestSoundFeatures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void heldPartyHearsTheMusicAndNotTheMicrophone_data();
    void heldPartyHearsTheMusicAndNotTheMicrophone();
    void playedFileTakesTheVoicesPlace_data();
    void playedFileTakesTheVoicesPlace();
    void localPlaybackOnTheOperatorsOutput_data();
    void localPlaybackOnTheOperatorsOutput();
    void recordingHoldsBothVoices_data();
    void recordingHoldsBothVoices();
    void maskedSpanIsSilent();
    void muteSilencesTheWire_data();
    void muteSilencesTheWire();
    void conferenceEveryoneHearsEveryone();
    void qualityReportedWhileTheCallRuns();

private:
    // The operator calls `far` (which answers by itself) on the current line.
    void call(EnginePhone& far);
    // `phone` records its current line's call for `ms` while the operator's headset is listened to.
    ToneTools::Samples record(EnginePhone& phone, const QString& name, int ms, ToneTools::Samples* headset = nullptr);

    QTemporaryDir m_files;
    QString m_music, m_played;
    std::unique_ptr<EnginePhone> op, a, b;
    std::unique_ptr<Speaker> m_voice;
    std::vector<std::unique_ptr<MonitorRecorder>> m_keptFlowing;
};

void TestSoundFeatures::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("PULSE_SERVER").isEmpty(), "the sound server fixture sets PULSE_SERVER");
    QVERIFY(!pactl({QStringLiteral("info")}).isNull());
    QVERIFY(m_files.isValid());
    const QString voice = m_files.filePath(QStringLiteral("voice.wav"));
    const QString toneA = m_files.filePath(QStringLiteral("a.wav"));
    const QString toneB = m_files.filePath(QStringLiteral("b.wav"));
    m_music = m_files.filePath(QStringLiteral("music.wav"));
    m_played = m_files.filePath(QStringLiteral("played.wav"));
    QVERIFY(ToneTools::writeTone(voice, Voice, 600));
    QVERIFY(ToneTools::writeTone(toneA, FarA, 120));
    QVERIFY(ToneTools::writeTone(toneB, FarB, 120));
    QVERIFY(ToneTools::writeTone(m_music, Music, MusicSeconds));
    QVERIFY(ToneTools::writeTone(m_played, Played, 2.5));

    op = std::make_unique<EnginePhone>(QStringLiteral("op"), 5951, 46800, QString(), 200, 0, false, 0, 0, true);
    a = std::make_unique<EnginePhone>(QStringLiteral("a"), 5952, 47000, toneA, 200);
    b = std::make_unique<EnginePhone>(QStringLiteral("b"), 5953, 47200, toneB, 200);
    for (EnginePhone* p : {op.get(), a.get(), b.get()})
        QTRY_COMPARE_WITH_TIMEOUT(p->initialized->count(), 1, Timeout);
    for (EnginePhone* p : {op.get(), a.get(), b.get()}) {
        (*p)->Config()->SetCodecOrder(QStringLiteral("PCMU/8000|"), 0);
        if (p != op.get())
            (*p)->Config()->SetAutoAnswerEnabled(1);
        (*p)->ApplyConfig();
    }
    // A steady tone is the echo canceller's worst case (it takes 15 dB off after half a second): the tones measure
    // the paths, the canceller is judged with speech elsewhere.
    (*op)->Config()->SetEchoCancelationEnabled(0);
    (*op)->Config()->SetHoldMusicFile(m_music);
    (*op)->ApplyConfig();
    // A null sink that no client listens to closely renders in blocks of up to 2 s: a microphone opened on the
    // monitor of "micfeed", or a test's ear on that of an output, then began up to 2 s late (the far end heard the
    // operator 1.8-2.0 s after the answer in three runs of four, 0.3 s in the fourth). Real devices have no such
    // lag; listeners with small fragments keep the sinks flowing.
    for (const QString& sink : {QStringLiteral("micfeed"), QStringLiteral("headset"), QStringLiteral("speakers")})
        m_keptFlowing.push_back(std::make_unique<MonitorRecorder>(sink));
    // The operator talks all along.
    m_voice = std::make_unique<Speaker>(QStringLiteral("micfeed"), voice);
    QTRY_VERIFY_WITH_TIMEOUT(level(listen(QStringLiteral("micfeed"), 300), Voice) > Heard, Timeout);
}

void TestSoundFeatures::cleanupTestCase()
{
    m_voice.reset();
    m_keptFlowing.clear();
    b.reset();
    a.reset();
    op.reset();
}

void TestSoundFeatures::cleanup()
{
    (*op)->StopPlayback();
    (*op)->SetRecordMuted(0);
    for (EnginePhone* p : {op.get(), a.get(), b.get()})
        p->hangUpAll();
    QTest::qWait(500);
    for (EnginePhone* p : {op.get(), a.get(), b.get()})
        p->clearSpies();
}

void TestSoundFeatures::call(EnginePhone& far)
{
    const int established = int(op->established->count());
    const int farEstablished = int(far.established->count());
    (*op)->StartCall(far.uri());
    QTRY_COMPARE_WITH_TIMEOUT(op->established->count(), established + 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(far.established->count(), farEstablished + 1, Timeout);
}

ToneTools::Samples TestSoundFeatures::record(EnginePhone& phone, const QString& name, int ms,
                                             ToneTools::Samples* headset)
{
    std::unique_ptr<MonitorRecorder> ears;
    if (headset)
        ears = std::make_unique<MonitorRecorder>(QStringLiteral("headset"));
    const QString path = phone.dir.filePath(name);
    phone->StartRecording(path);
    QTest::qWait(ms);
    phone->StopRecording();
    if (headset)
        *headset = ears->samples();
    return ToneTools::read(path + QStringLiteral(".wav"));
}

void TestSoundFeatures::heldPartyHearsTheMusicAndNotTheMicrophone_data()
{
    QTest::addColumn<bool>("lineSwitch");
    QTest::addRow("hold button") << false;
    QTest::addRow("line switch") << true;
}

// liblinphone builds a held call's media without the sound devices: the music (the core's play file) goes out
// instead of the microphone, and neither the held party, the music nor the core's on-hold beep (OnHoldTone) reaches
// the headset. The operator's recording of the call runs on through the hold, silent, as it does through files.
void TestSoundFeatures::heldPartyHearsTheMusicAndNotTheMicrophone()
{
    QFETCH(bool, lineSwitch);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    call(*a);
    const QString recording = op->dir.filePath(QStringLiteral("held-") + tag);
    QElapsedTimer clock;
    clock.start();
    (*op)->StartRecording(recording);
    ToneTools::Samples ears;
    const ToneTools::Samples before = record(*a, QStringLiteral("before-") + tag, 1200, &ears);
    VERIFY_LEVEL(level(before, Voice) > Heard, level(before, Voice));
    VERIFY_LEVEL(level(ears, FarA) > Heard, level(ears, FarA));

    const double holdAt = clock.elapsed() / 1000.0;
    if (lineSwitch)
        (*op)->SetCurrentLine(2);
    else
        (*op)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 1, Timeout);
    QCOMPARE(a->held->last(), (QVariantList{1, 1}));
    QTest::qWait(300);
    const ToneTools::Samples onHold = record(*a, QStringLiteral("on-hold-") + tag, 2600, &ears);
    qInfo("on hold, the far end hears music %.0f (after a pass %.0f), the operator %.0f; the headset carries the far "
          "end %.0f, the music %.0f, the on-hold tone %.0f",
          level(onHold, Music), level(onHold, Music, 1.5), level(onHold, Voice), level(ears, FarA), level(ears, Music),
          level(ears, OnHoldTone));
    VERIFY_LEVEL(level(onHold, Music) > Heard, level(onHold, Music));
    VERIFY_LEVEL(level(onHold, Music, 1.5) > Heard, level(onHold, Music, 1.5));
    VERIFY_LEVEL(level(onHold, Voice) < Silent, level(onHold, Voice));
    VERIFY_LEVEL(level(ears, FarA) < Silent, level(ears, FarA));
    VERIFY_LEVEL(level(ears, Music) < Silent, level(ears, Music));
    // 2.6 s of listening holds at least one of the beeps' 2.3 s turns.
    VERIFY_LEVEL(level(ears, OnHoldTone) < Silent, level(ears, OnHoldTone));

    const double retrieveAt = clock.elapsed() / 1000.0;
    if (lineSwitch)
        (*op)->SetCurrentLine(1);
    else
        (*op)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 2, Timeout);
    QCOMPARE(a->held->last(), (QVariantList{1, 0}));
    QTest::qWait(200);
    const ToneTools::Samples back = record(*a, QStringLiteral("back-") + tag, 1500, &ears);
    VERIFY_LEVEL(level(back, Voice) > Heard, level(back, Voice));
    VERIFY_LEVEL(level(back, Music) < Silent, level(back, Music));
    VERIFY_LEVEL(level(ears, FarA) > Heard, level(ears, FarA));
    (*op)->StopRecording();
    const double length = clock.elapsed() / 1000.0;

    const ToneTools::Samples kept = ToneTools::read(recording + QStringLiteral(".wav"));
    QVERIFY2(kept.error.isEmpty(), qPrintable(kept.error));
    qInfo("recording %.2f s of %.2f s; held %.2f-%.2f s: voice %.0f, far end %.0f, music %.0f", seconds(kept), length,
          holdAt, retrieveAt, level(kept, Voice, holdAt + 0.4, retrieveAt - 0.2),
          level(kept, FarA, holdAt + 0.4, retrieveAt - 0.2), level(kept, Music, holdAt + 0.4, retrieveAt - 0.2));
    QVERIFY2(qAbs(seconds(kept) - length) < 0.6,
             qPrintable(QStringLiteral("%1 s of %2 s").arg(seconds(kept)).arg(length)));
    for (const double tone : {Voice, FarA}) {
        VERIFY_LEVEL(level(kept, tone, 0.3, holdAt - 0.2) > Heard, level(kept, tone, 0.3, holdAt - 0.2));
        VERIFY_LEVEL(level(kept, tone, retrieveAt + 0.6) > Heard, level(kept, tone, retrieveAt + 0.6));
    }
    for (const double tone : {Voice, FarA, Music})
        VERIFY_LEVEL(level(kept, tone, holdAt + 0.4, retrieveAt - 0.2) < Silent,
                     level(kept, tone, holdAt + 0.4, retrieveAt - 0.2));
}

void TestSoundFeatures::playedFileTakesTheVoicesPlace_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addRow("the operator, through the server") << true;
    QTest::addRow("the far end, through files") << false;
}

// While a file plays into the call it is sent in place of what the player's side says, and that comes back once it
// has finished. The call's player is a second input on the mixer in front of the encoder: without the engine
// leaving the first one (the microphone, or the input file) out meanwhile, the far end heard both, the operator's
// live voice over the file at 7990 beside the file's 7985. Through files nobody had noticed: the input there is
// silence unless a test gives it a tone.
void TestSoundFeatures::playedFileTakesTheVoicesPlace()
{
    QFETCH(bool, throughServer);
    EnginePhone& player = throughServer ? *op : *a;
    const double voice = throughServer ? Voice : FarA;
    call(*a);
    QTest::qWait(300);
    QSignalSpy finished(player.engine.get(), &IKestPhone::OnPlayFinished);
    auto headset = std::make_unique<MonitorRecorder>(QStringLiteral("headset"));
    const QString heardFile = a->dir.filePath(QStringLiteral("played-%1").arg(throughServer));
    if (throughServer)
        (*a)->StartRecording(heardFile);
    QVERIFY(player->PlayFile(m_played) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("Play Finalizada na Linha: 1"));
    if (throughServer)
        (*a)->StopRecording();
    const ToneTools::Samples ears = headset->samples();
    // The far end's recording of the call, or the operator's headset.
    const ToneTools::Samples heard = throughServer ? ToneTools::read(heardFile + QStringLiteral(".wav")) : ears;
    qInfo("while the file plays the other side hears it %.0f and the player's voice %.0f",
          level(heard, Played, 0.3, 2.3), level(heard, voice, 0.3, 2.3));
    VERIFY_LEVEL(level(heard, Played, 0.3, 2.3) > Heard, level(heard, Played, 0.3, 2.3));
    VERIFY_LEVEL(level(heard, voice, 0.3, 2.3) < Silent, level(heard, voice, 0.3, 2.3));
    if (throughServer) {
        // The operator goes on hearing the far end, and not the file.
        VERIFY_LEVEL(level(ears, FarA) > Heard, level(ears, FarA));
        VERIFY_LEVEL(level(ears, Played) < Silent, level(ears, Played));
    }
    const ToneTools::Samples after =
        throughServer ? record(*a, QStringLiteral("after-play"), 1200) : listen(QStringLiteral("headset"), 1200);
    VERIFY_LEVEL(level(after, voice, 0.2) > Heard, level(after, voice, 0.2));
    VERIFY_LEVEL(level(after, Played, 0.2) < Silent, level(after, Played, 0.2));
}

void TestSoundFeatures::localPlaybackOnTheOperatorsOutput_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("heardOn");
    QTest::addColumn<QString>("silentOn");
    QTest::addRow("the server's default") << ""
                                          << "headset"
                                          << "speakers";
    QTest::addRow("the loudspeakers chosen") << "Speakers"
                                             << "speakers"
                                             << "headset";
}

// A replayed recording: where the operator hears calls.
void TestSoundFeatures::localPlaybackOnTheOperatorsOutput()
{
    QFETCH(QString, chosen);
    QFETCH(QString, heardOn);
    QFETCH(QString, silentOn);
    (*op)->Config()->SetActivePlaybackDevice(chosen);
    (*op)->ApplyConfig();
    const auto headset = qScopeGuard([this] {
        (*op)->Config()->SetActivePlaybackDevice(QString());
        (*op)->ApplyConfig();
    });
    QSignalSpy finished(op->engine.get(), &IKestPhone::OnPlayFinished);
    MonitorRecorder there(heardOn);
    MonitorRecorder elsewhere(silentOn);
    QVERIFY((*op)->PlayFileLocally(m_played) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
    const ToneTools::Samples onThere = there.samples();
    const ToneTools::Samples onElsewhere = elsewhere.samples();
    qInfo("the replay on %s %.0f, on %s %.0f", qPrintable(heardOn), level(onThere, Played), qPrintable(silentOn),
          level(onElsewhere, Played));
    VERIFY_LEVEL(level(onThere, Played) > Heard, level(onThere, Played));
    VERIFY_LEVEL(level(onElsewhere, Played) < Silent, level(onElsewhere, Played));
}

void TestSoundFeatures::recordingHoldsBothVoices_data()
{
    QTest::addColumn<int>("channels");
    QTest::addRow("mono") << 1;
    QTest::addRow("stereo") << 2;
}

void TestSoundFeatures::recordingHoldsBothVoices()
{
    QFETCH(int, channels);
    (*op)->Config()->SetRecordingChannels(channels);
    (*op)->ApplyConfig();
    const auto mono = qScopeGuard([this] {
        (*op)->Config()->SetRecordingChannels(1);
        (*op)->ApplyConfig();
    });
    call(*a);
    const QString path = op->dir.filePath(QStringLiteral("both-%1.wav").arg(channels));
    QElapsedTimer clock;
    clock.start();
    (*op)->StartRecording(path);
    QTest::qWait(3000);
    (*op)->StopRecording();
    const double length = clock.elapsed() / 1000.0;

    const WavFile::Info info = WavFile::read(path);
    QVERIFY2(info.isPcm16(), qPrintable(info.error));
    QCOMPARE(info.channels, channels);
    QCOMPARE(info.sampleRate, 8000);
    const ToneTools::Stereo sides = ToneTools::readStereo(path);
    qInfo("%.2f s of %.2f s; left: operator %.0f, far end %.0f; right: operator %.0f, far end %.0f",
          seconds(sides.left), length, level(sides.left, Voice, 0.3), level(sides.left, FarA, 0.3),
          level(sides.right, Voice, 0.3), level(sides.right, FarA, 0.3));
    QVERIFY2(qAbs(seconds(sides.left) - length) < 0.5,
             qPrintable(QStringLiteral("%1 s of %2 s").arg(seconds(sides.left)).arg(length)));
    if (channels == 1) {
        VERIFY_LEVEL(level(sides.left, Voice, 0.3) > Heard, level(sides.left, Voice, 0.3));
        VERIFY_LEVEL(level(sides.left, FarA, 0.3) > Heard, level(sides.left, FarA, 0.3));
    } else {
        // Each voice on its own side, 30 dB above what reaches the other.
        VERIFY_LEVEL(level(sides.left, Voice, 0.3) > Heard, level(sides.left, Voice, 0.3));
        VERIFY_LEVEL(level(sides.right, FarA, 0.3) > Heard, level(sides.right, FarA, 0.3));
        VERIFY_LEVEL(decibels(level(sides.left, Voice, 0.3), level(sides.right, Voice, 0.3)) > 30,
                     level(sides.right, Voice, 0.3));
        VERIFY_LEVEL(decibels(level(sides.right, FarA, 0.3), level(sides.left, FarA, 0.3)) > 30,
                     level(sides.left, FarA, 0.3));
    }
}

// The mask is the recording's alone: the far end goes on hearing the operator meanwhile.
void TestSoundFeatures::maskedSpanIsSilent()
{
    call(*a);
    // Both voices flowing before the recording starts: the test's way into the microphone is slow at a call's start.
    QTest::qWait(1500);
    const QString path = op->dir.filePath(QStringLiteral("masked.wav"));
    QElapsedTimer clock;
    clock.start();
    (*op)->StartRecording(path);
    QTest::qWait(1200);
    const double maskedAt = clock.elapsed() / 1000.0;
    (*op)->SetRecordingMasked(1, true);
    const ToneTools::Samples farHears = record(*a, QStringLiteral("while-masked"), 1500);
    const double unmaskedAt = clock.elapsed() / 1000.0;
    (*op)->SetRecordingMasked(1, false);
    QTest::qWait(1500);
    (*op)->StopRecording();
    const double length = clock.elapsed() / 1000.0;

    VERIFY_LEVEL(level(farHears, Voice, 0.3) > Heard, level(farHears, Voice, 0.3));
    const ToneTools::Samples kept = ToneTools::read(path);
    QVERIFY2(kept.error.isEmpty(), qPrintable(kept.error));
    QVERIFY2(qAbs(seconds(kept) - length) < 0.5,
             qPrintable(QStringLiteral("%1 s of %2 s").arg(seconds(kept)).arg(length)));
    // Every 50 ms window from the mask to its end (give or take a window of the core's turns) is silent.
    const double window = 0.05;
    double loudest = 0;
    for (double at = maskedAt + 0.15; at + window <= unmaskedAt - 0.1; at += window)
        loudest = qMax(loudest, ToneTools::rms(ToneTools::span(kept, at, at + window), 0));
    qInfo("masked %.2f-%.2f s: loudest window %.1f; before: operator %.0f, far end %.0f; after: %.0f, %.0f", maskedAt,
          unmaskedAt, loudest, level(kept, Voice, 0.3, maskedAt - 0.1), level(kept, FarA, 0.3, maskedAt - 0.1),
          level(kept, Voice, unmaskedAt + 0.3), level(kept, FarA, unmaskedAt + 0.3));
    VERIFY_LEVEL(loudest < 20, loudest);
    for (const double tone : {Voice, FarA}) {
        VERIFY_LEVEL(level(kept, tone, 0.3, maskedAt - 0.1) > Heard, level(kept, tone, 0.3, maskedAt - 0.1));
        VERIFY_LEVEL(level(kept, tone, unmaskedAt + 0.3) > Heard, level(kept, tone, unmaskedAt + 0.3));
    }
}

void TestSoundFeatures::muteSilencesTheWire_data()
{
    QTest::addColumn<QString>("when");
    QTest::addRow("during the call") << "during";
    // An operator who muted before taking the next call.
    QTest::addRow("before the call") << "before";
    // The hold rebuilds the call's media with the microphone again. Mute is the microphone's: the held party still
    // hears the music, and a file played into the call still goes out.
    QTest::addRow("held and taken back while muted") << "hold";
    QTest::addRow("a file played while muted") << "play";
}

// Through files the engine feeds each call's input itself and mutes it by feeding silence; with the sound server the
// microphone is real, and mute is the core's microphone switch, the streams' microphone gain and the calls' mute.
void TestSoundFeatures::muteSilencesTheWire()
{
    QFETCH(QString, when);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    QSignalSpy levels(op->engine.get(), &IKestPhone::OnVolumeUpdated);
    if (when == QLatin1String("before"))
        (*op)->SetRecordMuted(1);
    call(*a);
    if (when != QLatin1String("before")) {
        QTest::qWait(300);
        const ToneTools::Samples open = record(*a, QStringLiteral("open-") + tag, 1200);
        VERIFY_LEVEL(level(open, Voice) > Heard, level(open, Voice));
        (*op)->SetRecordMuted(1);
    }
    if (when == QLatin1String("hold")) {
        (*op)->HoldRetrieveCurrentCall();
        QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 1, Timeout);
        QTest::qWait(300);
        const ToneTools::Samples held = record(*a, QStringLiteral("held-") + tag, 1500);
        VERIFY_LEVEL(level(held, Music) > Heard, level(held, Music));
        (*op)->HoldRetrieveCurrentCall();
        QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 2, Timeout);
    } else if (when == QLatin1String("play")) {
        QSignalSpy finished(op->engine.get(), &IKestPhone::OnPlayFinished);
        QVERIFY((*op)->PlayFile(m_played) != 0);
        const ToneTools::Samples played = record(*a, QStringLiteral("played-") + tag, 1500);
        VERIFY_LEVEL(level(played, Played) > Heard, level(played, Played));
        VERIFY_LEVEL(level(played, Voice) < Silent, level(played, Voice));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
    }
    QTest::qWait(300);
    levels.clear();
    const ToneTools::Samples muted = record(*a, QStringLiteral("muted-") + tag, 1500);
    int mutedLevel = 0;
    for (const QList<QVariant>& event : levels) {
        if (event.at(0).toInt() == 1)
            mutedLevel = qMax(mutedLevel, event.at(1).toInt());
    }
    (*op)->SetRecordMuted(0);
    QTest::qWait(300);
    levels.clear();
    const ToneTools::Samples open = record(*a, QStringLiteral("unmuted-") + tag, 1500);
    int openLevel = 0;
    for (const QList<QVariant>& event : levels) {
        if (event.at(0).toInt() == 1)
            openLevel = qMax(openLevel, event.at(1).toInt());
    }
    qInfo("the far end hears the operator %.0f muted, %.0f unmuted; microphone level %d muted, %d unmuted",
          level(muted, Voice), level(open, Voice), mutedLevel, openLevel);
    VERIFY_LEVEL(level(muted, Voice) < Silent, level(muted, Voice));
    VERIFY_LEVEL(level(muted, FarA) > Heard, level(muted, FarA)); // the far end's own side goes on
    VERIFY_LEVEL(level(open, Voice) > Heard, level(open, Voice));
    QCOMPARE(mutedLevel, 0);
    // Through files the level bar stays at 0 (liblinphone measures no file input); the real microphone shows.
    VERIFY_LEVEL(openLevel > 1000, openLevel);
}

// The operator joins two far ends: each hears the other and the operator, the operator hears both; mute takes the
// operator out of what both hear, and they still hear each other. The conference takes the microphone on a stream of
// its own, which the calls' mute and the current call's gain do not reach: both far ends heard the operator at 8000
// through a mute until the engine also switched the core's microphone off.
void TestSoundFeatures::conferenceEveryoneHearsEveryone()
{
    call(*a);
    (*op)->SetCurrentLine(2);
    QTRY_VERIFY_WITH_TIMEOUT(!op->held->isEmpty() && op->held->last() == (QVariantList{1, 1}), Timeout);
    call(*b);
    QTest::qWait(500);
    QVERIFY((*op)->JoinToCurrentCall(1) != 0);
    QTRY_VERIFY_WITH_TIMEOUT(op->held->last() == (QVariantList{1, 0}), Timeout);
    QTest::qWait(500);

    const auto listenToAll = [&](const QString& name, int ms, ToneTools::Samples* atA, ToneTools::Samples* atB,
                                 ToneTools::Samples* ears) {
        MonitorRecorder headset(QStringLiteral("headset"));
        (*a)->StartRecording(a->dir.filePath(name));
        (*b)->StartRecording(b->dir.filePath(name));
        QTest::qWait(ms);
        (*a)->StopRecording();
        (*b)->StopRecording();
        *ears = headset.samples();
        *atA = ToneTools::read(a->dir.filePath(name + QStringLiteral(".wav")));
        *atB = ToneTools::read(b->dir.filePath(name + QStringLiteral(".wav")));
    };
    ToneTools::Samples atA, atB, ears;
    listenToAll(QStringLiteral("conference"), 4000, &atA, &atB, &ears);
    const double span = seconds(atA);
    qInfo("conference %.1f s: a heard b %.1f s and the operator %.1f s; b heard a %.1f s and the operator %.1f s; "
          "the headset carried a %.1f s and b %.1f s",
          span, ToneTools::secondsHearing(atA, {FarB}, Heard), ToneTools::secondsHearing(atA, {Voice}, Heard),
          ToneTools::secondsHearing(atB, {FarA}, Heard), ToneTools::secondsHearing(atB, {Voice}, Heard),
          ToneTools::secondsHearing(ears, {FarA}, Heard), ToneTools::secondsHearing(ears, {FarB}, Heard));
    QVERIFY2(span > 3.0, qPrintable(QString::number(span)));
    for (const auto& [heard, tones] :
         {std::pair{atA, QVector<double>{FarB, Voice}}, std::pair{atB, QVector<double>{FarA, Voice}},
          std::pair{ears, QVector<double>{FarA, FarB}}}) {
        const double both = ToneTools::secondsHearing(heard, tones, Heard);
        VERIFY_LEVEL(both > 0.8 * span, both);
    }

    (*op)->SetRecordMuted(1);
    QTest::qWait(300);
    listenToAll(QStringLiteral("muted"), 2000, &atA, &atB, &ears);
    qInfo("muted: a hears the operator %.0f and b %.0f; b hears the operator %.0f and a %.0f", level(atA, Voice),
          level(atA, FarB), level(atB, Voice), level(atB, FarA));
    VERIFY_LEVEL(level(atA, Voice) < Silent, level(atA, Voice));
    VERIFY_LEVEL(level(atB, Voice) < Silent, level(atB, Voice));
    VERIFY_LEVEL(level(atA, FarB) > Heard, level(atA, FarB));
    VERIFY_LEVEL(level(atB, FarA) > Heard, level(atB, FarA));

    (*op)->SetRecordMuted(0);
    QTest::qWait(300);
    listenToAll(QStringLiteral("unmuted"), 1500, &atA, &atB, &ears);
    VERIFY_LEVEL(level(atA, Voice) > Heard, level(atA, Voice));
    VERIFY_LEVEL(level(atB, Voice) > Heard, level(atB, Voice));
}

// OnCallQuality every 2 s while the call runs on a clean loopback, none while it is held; the far end, through files,
// reports the same call beside it.
void TestSoundFeatures::qualityReportedWhileTheCallRuns()
{
    QSignalSpy reports(op->engine.get(), &IKestPhone::OnCallQuality);
    QSignalSpy farReports(a->engine.get(), &IKestPhone::OnCallQuality);
    call(*a);
    // The round trip comes with the first receiver report.
    QTRY_VERIFY_WITH_TIMEOUT(reports.count() >= 3 && reports.last().at(1).value<CallQuality>().roundTripMs >= 0,
                             Timeout);
    QVERIFY(!farReports.isEmpty());
    const auto text = [](const CallQuality& q) {
        return QStringLiteral("loss %1 %, jitter %2 ms, round trip %3 ms, rating %4, jitter buffer %5 ms")
            .arg(q.lossPercent)
            .arg(q.jitterMs)
            .arg(q.roundTripMs)
            .arg(q.rating)
            .arg(q.jitterBufferMs);
    };
    const CallQuality last = reports.last().at(1).value<CallQuality>();
    qInfo("%d reports; the operator's last: %s; the far end's: %s", int(reports.count()), qPrintable(text(last)),
          qPrintable(text(farReports.last().at(1).value<CallQuality>())));
    for (const QList<QVariant>& report : reports)
        QCOMPARE(report.at(0).toInt(), 1);
    // The far end's readings are of what the operator sends, paced by the server's microphone instead of the media
    // ticker: it arrives whole and evenly.
    const CallQuality farLast = farReports.last().at(1).value<CallQuality>();
    QCOMPARE(farLast.lossPercent, 0.0);
    QVERIFY(farLast.jitterMs >= 0 && farLast.jitterMs < IConfig::DefaultQualityJitterMs);
    QCOMPARE(last.lossPercent, 0.0);
    QVERIFY(last.jitterMs >= 0 && last.jitterMs < IConfig::DefaultQualityJitterMs);
    QVERIFY(last.roundTripMs >= 0 && last.roundTripMs < IConfig::DefaultQualityRoundTripMs);
    QVERIFY2(last.rating >= 4, qPrintable(QString::number(last.rating)));

    (*op)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 1, Timeout);
    QTest::qWait(300);
    reports.clear();
    QTest::qWait(4500);
    QCOMPARE(reports.count(), 0);
}

QTEST_GUILESS_MAIN(TestSoundFeatures)
#include "tst_sound_features.moc"
