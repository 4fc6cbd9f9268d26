/*
 * Three engines are started once and shared by the tests. Each test sets the hold music, sets up a
 * call from the operator to the held party, holds and retrieves it, and then measures how strong
 * each known tone is in a recording or in captured packets. The engines work asynchronously, so
 * steps are ordered by waiting on the counts of their signal spies rather than on return values.
 * cleanup() ends the calls and zeroes those counts, so a test can compare them with absolute
 * numbers. The music setting is not reset between tests, which is why each test sets its own
 * before the call is held.
 */
#include "EnginePhone.h"
#include "RtpCapture.h"
#include "ToneTools.h"

#include "core/WavFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

// Music on hold between engines in this process, on 127.0.0.1 without a sound card. The operator sends one tone,
// the music is another, and each far end sends a tone of its own; what the held party hears is measured in a
// recording that party (an engine of ours, which decodes after a hold) makes of its call.
class TestEngineHoldMusic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    // QtTest pairs a slot named with the suffix _data with the test of the same name and runs that
    // test once for each row it adds.
    void heldPartyHearsTheMusicUntilRetrieved_data();
    void heldPartyHearsTheMusicUntilRetrieved();
    void musicIsWhatGoesOnTheWire();
    void silenceWhenNoMusicPlays_data();
    void silenceWhenNoMusicPlays();
    void recordingOfTheHeldCallLeavesTheMusicOut_data();
    void recordingOfTheHeldCallLeavesTheMusicOut();
    void fileBeingPlayedEndsWithTheHold();
    void shippedMusicPlays();

private:
    void useMusic(const QString& file);
    void establish(EnginePhone& from, EnginePhone& to);
    // `phone` records its current line's call for `ms` and gives what it heard.
    ToneTools::Samples record(EnginePhone& phone, const QString& name, int ms);
    // The status-log lines about the hold music `phone` gave.
    static QStringList musicNotices(const EnginePhone& phone);

    // Holds the tone files and the music variants, and is deleted with its contents when the test
    // object goes.
    QTemporaryDir m_files;
    QString m_music;
    // Created in initTestCase() and kept through all the tests, because starting an engine means
    // waiting for it to initialize. Calls and spy counts are cleared by cleanup(), but
    // configuration stays as the last test left it.
    std::unique_ptr<EnginePhone> op, held, other;
};

// Milliseconds, as an upper bound: the QTRY macros return as soon as the value matches, so a large
// number costs time only when a test fails.
static constexpr int Timeout = 20000;
// Frequencies in Hz, all different, so the amplitude at one of them tells whose sound is present
// even when several are mixed.
static constexpr double OperatorTone = 1000, HeldTone = 1500, OtherTone = 600, MusicTone = 440;
// The music file lasts a second: liblinphone plays it again after half a second, so what is heard after 1.5 s of
// a hold is the file played again.
static constexpr double MusicSeconds = 1.0;
// Bounds on the measured level. The gap between them is deliberate room: a level of 300 meets
// neither, so a faint or leaking tone cannot pass as heard or as silent.
static constexpr double Heard = 500, Silent = 150;

// Cuts out the samples between two times in seconds. Both ends are clamped, so a window beyond the
// recording gives fewer or no samples instead of reading outside it. With 8000 samples at 8000 Hz,
// 0.3 to 1.0 gives first 2400, last 8000 and thus 5600 samples; a `to` before `from` gives an
// empty part.
static ToneTools::Samples part(const ToneTools::Samples& samples, double from, double to)
{
    ToneTools::Samples out;
    out.sampleRate = samples.sampleRate;
    const int first = qBound(0, int(from * samples.sampleRate), int(samples.values.size()));
    const int last = qBound(first, int(to * samples.sampleRate), int(samples.values.size()));
    out.values = samples.values.mid(first, last - first);
    return out;
}

// A recording without a sample rate counts as zero seconds long, which avoids the division by zero
// and makes the length checks in the tests fail.
static double seconds(const ToneTools::Samples& samples)
{
    return samples.sampleRate > 0 ? double(samples.values.size()) / samples.sampleRate : 0;
}

// The amplitude at `frequency` from `from` seconds to `to` (the end when not given).
static double amplitude(const ToneTools::Samples& samples, double frequency, double from, double to = -1)
{
    // Any negative `to` stands for the end, so the default -1 measures from `from` to the last
    // sample.
    return ToneTools::toneAmplitude(part(samples, from, to < 0 ? seconds(samples) : to), frequency, 0);
}

// Puts the text of the condition and the measured value in the failure message, since a bare
// QVERIFY would not tell how far the level was from its bound.
#define VERIFY_LEVEL(expression, level) QVERIFY2(expression, qPrintable(QStringLiteral(#expression ": %1").arg(level)))

// The tones last 120 s so that they do not run out within a call. The engines share one host, so
// each gets its own SIP port and its own start of a media port range; musicIsWhatGoesOnTheWire()
// relies on the held party's range beginning at 38600.
void TestEngineHoldMusic::initTestCase()
{
    QVERIFY(m_files.isValid());
    const QString opTone = m_files.filePath(QStringLiteral("operator.wav"));
    const QString heldTone = m_files.filePath(QStringLiteral("held.wav"));
    const QString otherTone = m_files.filePath(QStringLiteral("other.wav"));
    m_music = m_files.filePath(QStringLiteral("music.wav"));
    QVERIFY(ToneTools::writeTone(opTone, OperatorTone, 120));
    QVERIFY(ToneTools::writeTone(heldTone, HeldTone, 120));
    QVERIFY(ToneTools::writeTone(otherTone, OtherTone, 120));
    QVERIFY(ToneTools::writeTone(m_music, MusicTone, MusicSeconds));
    op = std::make_unique<EnginePhone>(QStringLiteral("operator"), 5771, 38400, opTone);
    held = std::make_unique<EnginePhone>(QStringLiteral("held"), 5772, 38600, heldTone);
    other = std::make_unique<EnginePhone>(QStringLiteral("other"), 5773, 38800, otherTone);
    // No test may place a call before each engine has reported that it is initialized.
    for (EnginePhone* p : {op.get(), held.get(), other.get()})
        QTRY_COMPARE_WITH_TIMEOUT(p->initialized->count(), 1, Timeout);
}

void TestEngineHoldMusic::cleanupTestCase()
{
    other.reset();
    held.reset();
    op.reset();
}

// Runs after each test and each data row, also when one fails halfway with a call still up.
void TestEngineHoldMusic::cleanup()
{
    for (EnginePhone* p : {op.get(), held.get(), other.get()})
        p->hangUpAll();
    // Hanging up is reported later through signals. The wait runs the event loop so those signals
    // arrive before the spies are cleared; otherwise they would be counted in the next test.
    QTest::qWait(500);
    for (EnginePhone* p : {op.get(), held.get(), other.get()})
        p->clearSpies();
}

// The new file takes effect through ApplyConfig(), which also applies any other setting changed on
// the operator beforehand.
void TestEngineHoldMusic::useMusic(const QString& file)
{
    (*op)->Config()->SetHoldMusicFile(file);
    (*op)->ApplyConfig();
}

// Places a call from the current line of `from` and answers it on `to`, returning once `from`
// reports it established.
void TestEngineHoldMusic::establish(EnginePhone& from, EnginePhone& to)
{
    // Counts are taken before dialling and compared relatively, because a test may set up two
    // calls: in the "second call" row the operator's established count is already 1 and must
    // become 2.
    const int incoming = to.incoming->count();
    const int fromEstablished = from.established->count();
    from->StartCall(to.uri());
    QTRY_COMPARE_WITH_TIMEOUT(to.incoming->count(), incoming + 1, Timeout);
    // AnswerCall() takes no line, so the line the incoming call was announced on, the signal's
    // second argument, has to be made current first.
    to->SetCurrentLine(to.incoming->last().at(1).toInt());
    to->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(from.established->count(), fromEstablished + 1, Timeout);
}

// The path is given to the engine without a suffix, and the file is read back with .wav added. The
// wait keeps the event loop running, so the other engines in this process go on working during the
// recording.
ToneTools::Samples TestEngineHoldMusic::record(EnginePhone& phone, const QString& name, int ms)
{
    const QString path = phone.dir.filePath(name);
    phone->StartRecording(path);
    QTest::qWait(ms);
    phone->StopRecording();
    return ToneTools::read(path + QStringLiteral(".wav"));
}

QStringList TestEngineHoldMusic::musicNotices(const EnginePhone& phone)
{
    QStringList notices;
    // The first argument of each notification is its text. Only lines with this prefix are kept,
    // so other status messages do not disturb the counts.
    for (const QList<QVariant>& event : *phone.notified) {
        if (event.at(0).toString().startsWith(QStringLiteral("Música de espera")))
            notices << event.at(0).toString();
    }
    return notices;
}

void TestEngineHoldMusic::heldPartyHearsTheMusicUntilRetrieved_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("hold button") << "button";
    QTest::addRow("line switch") << "switch";
    QTest::addRow("second call on another line") << "second call";
}

// Checks the sound before, during and after the hold for three ways of holding: the operator's
// hold button, changing to another line, and changing to another line and calling from it.
void TestEngineHoldMusic::heldPartyHearsTheMusicUntilRetrieved()
{
    QFETCH(QString, how);
    useMusic(m_music);
    establish(*op, *held);
    // Shows that the operator is audible before the hold, without which the later silence at that
    // frequency would prove nothing. The first 0.3 s are left out of the measurement.
    const ToneTools::Samples before = record(*held, QStringLiteral("before"), 1000);
    VERIFY_LEVEL(amplitude(before, OperatorTone, 0.3) > Heard, amplitude(before, OperatorTone, 0.3));

    if (how == QLatin1String("button"))
        (*op)->HoldRetrieveCurrentCall();
    else
        (*op)->SetCurrentLine(2);
    // Waits for the held party to see the hold, not merely for the operator to have asked for it.
    QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 1, Timeout);
    QCOMPARE(held->held->last(), (QVariantList{1, 1}));
    if (how == QLatin1String("second call")) {
        // The call the operator talks on meanwhile carries the operator, never the music.
        establish(*op, *other);
        const ToneTools::Samples talk = record(*other, QStringLiteral("talk"), 1500);
        VERIFY_LEVEL(amplitude(talk, OperatorTone, 0.3) > Heard, amplitude(talk, OperatorTone, 0.3));
        VERIFY_LEVEL(amplitude(talk, MusicTone, 0.3) < Silent, amplitude(talk, MusicTone, 0.3));
    }
    // Long enough to reach the second pass of the file. The window from 1.5 s to 2.6 s is 1.1 s
    // long and can contain at most one pause of 0.5 s, so at least 0.6 s of it is music if the
    // file loops. If it did not, the window would be silent.
    const ToneTools::Samples onHold = record(*held, QStringLiteral("on-hold"), 2600);
    // Guards the measurements below: in a recording that was cut short, the window starting at 1.5
    // s would have little or nothing in it.
    QVERIFY2(seconds(onHold) > 2.0, qPrintable(QString::number(seconds(onHold))));
    VERIFY_LEVEL(amplitude(onHold, MusicTone, 0.2) > Heard, amplitude(onHold, MusicTone, 0.2));
    // Still there once the file has played through: it loops.
    VERIFY_LEVEL(amplitude(onHold, MusicTone, 1.5) > Heard, amplitude(onHold, MusicTone, 1.5));
    VERIFY_LEVEL(amplitude(onHold, OperatorTone, 0.2) < Silent, amplitude(onHold, OperatorTone, 0.2));
    // The tone of the operator's other party must not reach the held one, which matters in the row
    // where both calls exist at once.
    VERIFY_LEVEL(amplitude(onHold, OtherTone, 0.2) < Silent, amplitude(onHold, OtherTone, 0.2));

    if (how == QLatin1String("button")) {
        (*op)->HoldRetrieveCurrentCall();
    } else {
        if (how == QLatin1String("second call")) {
            (*op)->HangUpLastCall();
            QTRY_COMPARE_WITH_TIMEOUT(other->cleared->count(), 1, Timeout);
        }
        (*op)->SetCurrentLine(1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 2, Timeout);
    QCOMPARE(held->held->last(), (QVariantList{1, 0}));
    // At once the operator again, and no more music.
    const ToneTools::Samples back = record(*held, QStringLiteral("back"), 1200);
    VERIFY_LEVEL(amplitude(back, OperatorTone, 0.1) > Heard, amplitude(back, OperatorTone, 0.1));
    VERIFY_LEVEL(amplitude(back, MusicTone, 0.1) < Silent, amplitude(back, MusicTone, 0.1));
}

// The same, read off the loopback rather than through a decoder of the library the engine is built on: the G.711
// packets sent to the held party carry the music while it is held and the operator again once it is taken back.
void TestEngineHoldMusic::musicIsWhatGoesOnTheWire()
{
    // The port range given to the held party's engine in initTestCase(). The two must be changed
    // together, or the capture would look at the wrong ports.
    const QList<QPair<int, int>> heldPorts{{38600, 38699}};
    // A throwaway capture tests whether the raw socket can be opened, so that the test is skipped
    // before any setting is changed.
    if (!RtpCapture(heldPorts).isOpen())
        QSKIP("reading the loopback needs root (CAP_NET_RAW)");
    (*op)->Config()->SetCodecOrder(QStringLiteral("PCMU/8000|"), 0);
    // Has to follow SetCodecOrder(), as this is the call that applies the new codec order too.
    useMusic(m_music);
    // Failed checks return from the test at once, and cleanup() does not touch the codecs. The
    // guard restores the default order on every way out, so later tests do not inherit this one.
    const auto restoreCodecs = qScopeGuard([this] {
        (*op)->Config()->SetCodecOrder(QString(), 0);
        (*op)->ApplyConfig();
    });
    establish(*op, *held);
    // What the operator sends over `ms`: each tone's share of the packets' power.
    struct Shares
    {
        int packets = 0;
        double operatorTone = 0, music = 0;
        QByteArray text() const
        {
            return QStringLiteral("%1 packets, operator %2, music %3")
                .arg(packets)
                .arg(operatorTone)
                .arg(music)
                .toUtf8();
        }
    };
    // Each call opens a fresh capture, so its shares cover only the packets of that period and
    // nothing from before the hold or the retrieval.
    const auto capture = [&](int ms) {
        RtpCapture wire(heldPorts);
        QTest::qWait(ms);
        const Shares shares{wire.packets(), wire.plainToneShare(OperatorTone), wire.plainToneShare(MusicTone)};
        qInfo("%s", shares.text().constData());
        return shares;
    };
    // Lets the stream settle, so that packets from the change of state do not count towards the
    // shares. The same pause follows each hold and retrieval below.
    QTest::qWait(300);
    const Shares talking = capture(1000);
    QVERIFY2(talking.packets > 30 && talking.operatorTone > 0.8 && talking.music < 0.05, talking.text());

    (*op)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 1, Timeout);
    QTest::qWait(300);
    // Over two passes of the file, with the pause liblinphone makes between them.
    const Shares onHold = capture(2200);
    // The bound for the music is lower than the 0.8 asked of the operator's steady tone because of
    // the pauses. A cycle takes 1.5 s, so 2.2 s can contain up to 1 s of pause, leaving the tone
    // about 1.2 / 2.2 = 0.55 of the time.
    QVERIFY2(onHold.packets > 60 && onHold.music > 0.4 && onHold.operatorTone < 0.05, onHold.text());

    (*op)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 2, Timeout);
    QTest::qWait(300);
    const Shares back = capture(1000);
    QVERIFY2(back.packets > 30 && back.operatorTone > 0.8 && back.music < 0.05, back.text());
}

// `said` is the reason expected in the notice, empty when none is expected. `saidAtApply`
// separates files rejected when the configuration is applied from one that is still readable then
// and fails only at the hold.
void TestEngineHoldMusic::silenceWhenNoMusicPlays_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("saidAtApply");
    QTest::addRow("empty key") << QString() << QString() << false;
    QTest::addRow("missing file") << QStringLiteral("missing") << QStringLiteral("não pôde ser lida") << true;
    QTest::addRow("32-bit float WAV") << QStringLiteral("float")
                                      << QStringLiteral("não é um arquivo .wav PCM de 16 bits") << true;
    QTest::addRow("file removed after the configuration")
        << QStringLiteral("removed") << QStringLiteral("não pôde ser lida") << false;
}

void TestEngineHoldMusic::silenceWhenNoMusicPlays()
{
    QFETCH(QString, setting);
    QFETCH(QString, said);
    QFETCH(bool, saidAtApply);
    QString file;
    // The folder is never created, so the path cannot be read.
    if (setting == QLatin1String("missing")) {
        file = m_files.filePath(QStringLiteral("no such folder/espera.wav"));
    } else if (setting == QLatin1String("float")) {
        file = m_files.filePath(QStringLiteral("float.wav"));
        QFile wav(file);
        QVERIFY(wav.open(QIODevice::WriteOnly));
        // The length is passed explicitly because the header contains zero bytes, at the first of
        // which a plain C string would end.
        wav.write(QByteArray(
            "RIFF\x24\x7d\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x40\x1f\0\0\0\x7d\0\0\x04\0\x20\0data\0\x7d\0\0", 44));
        wav.write(QByteArray(32000, '\x11'));
    } else if (setting == QLatin1String("removed")) {
        file = m_files.filePath(QStringLiteral("removed.wav"));
        // A copy, because this row deletes its file and m_music is needed by other tests.
        QVERIFY(QFile::copy(m_music, file));
    }
    useMusic(file);
    // The notice is awaited before the second ApplyConfig(), so the total of 1 checked at the end
    // really shows that the repeat added nothing.
    if (saidAtApply)
        QTRY_COMPARE_WITH_TIMEOUT(musicNotices(*op).size(), 1, Timeout);
    // The same configuration again says nothing more.
    (*op)->ApplyConfig();
    // Removed only after both calls of ApplyConfig(), so that the file is found missing at the
    // hold and not during configuration.
    if (setting == QLatin1String("removed"))
        QVERIFY(QFile::remove(file));
    establish(*op, *held);

    // Holding twice shows that the silence is repeatable and that the notice is not given again.
    // The spy counts holds and retrievals together: 1 and 2 in the first round, 3 and 4 in the
    // second.
    for (int hold = 1; hold <= 2; ++hold) {
        (*op)->HoldRetrieveCurrentCall();
        QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 2 * hold - 1, Timeout);
        const ToneTools::Samples onHold = record(*held, QStringLiteral("silent-%1").arg(hold), 1200);
        // An empty recording would also measure as silent, so its length is checked first.
        QVERIFY2(seconds(onHold) > 0.8, qPrintable(QString::number(seconds(onHold))));
        // The overall level is used rather than one frequency, since noise or a wrongly decoded
        // file would not have to sound at the music's tone.
        VERIFY_LEVEL(ToneTools::rms(onHold, 0.2) < Silent, ToneTools::rms(onHold, 0.2));
        (*op)->HoldRetrieveCurrentCall();
        QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 2 * hold, Timeout);
    }
    const ToneTools::Samples back = record(*held, QStringLiteral("back"), 1000);
    VERIFY_LEVEL(amplitude(back, OperatorTone, 0.2) > Heard, amplitude(back, OperatorTone, 0.2));

    const QStringList notices = musicNotices(*op);
    if (said.isEmpty()) {
        QVERIFY2(notices.isEmpty(), qPrintable(notices.join(QLatin1Char('\n'))));
    } else {
        // Exactly one notice for two configurations and two holds, whichever of them caused it.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first(),
                 QStringLiteral("Música de espera: %1 %2; a chamada retida fica em silêncio").arg(file, said));
    }
}

void TestEngineHoldMusic::recordingOfTheHeldCallLeavesTheMusicOut_data()
{
    QTest::addColumn<bool>("startedWhileHeld");
    QTest::addRow("recording running when the call is held") << false;
    QTest::addRow("recording started on the held call") << true;
}

// The operator's own recording of a held call keeps running but contains neither the music nor the
// operator's tone during the hold. Times on `clock` serve as positions in that recording.
void TestEngineHoldMusic::recordingOfTheHeldCallLeavesTheMusicOut()
{
    QFETCH(bool, startedWhileHeld);
    useMusic(m_music);
    establish(*op, *held);
    const QString recording = op->dir.filePath(QStringLiteral("held-call-%1").arg(startedWhileHeld));
    QElapsedTimer clock;
    double holdAt = 0;
    if (!startedWhileHeld) {
        // Started right before the recording, so that elapsed time and position in the file agree
        // closely.
        clock.start();
        (*op)->StartRecording(recording);
        QTest::qWait(1200);
        // Read just before the hold. In the other row it stays 0, because that recording starts
        // with the call already held.
        holdAt = clock.elapsed() / 1000.0;
    }
    (*op)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 1, Timeout);
    if (startedWhileHeld) {
        clock.start();
        (*op)->StartRecording(recording);
    }
    // Meanwhile the held party hears the music.
    const ToneTools::Samples heard = record(*held, QStringLiteral("music"), 2000);
    VERIFY_LEVEL(amplitude(heard, MusicTone, 0.2) > Heard, amplitude(heard, MusicTone, 0.2));
    // Taken before the retrieval, so everything between holdAt and this moment belongs to the
    // hold.
    const double retrieveAt = clock.elapsed() / 1000.0;
    if (startedWhileHeld) {
        (*op)->StopRecording();
    } else {
        (*op)->HoldRetrieveCurrentCall();
        QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 2, Timeout);
        // Gives the recording a stretch after the retrieval that is long enough for the
        // measurements starting 0.5 s into it.
        QTest::qWait(1200);
        (*op)->StopRecording();
    }
    const double length = clock.elapsed() / 1000.0;

    const ToneTools::Samples kept = ToneTools::read(recording + QStringLiteral(".wav"));
    QVERIFY2(kept.error.isEmpty(), qPrintable(kept.error));
    // It ran through the hold, as before, without the music.
    QVERIFY2(seconds(kept) > length - 0.8, qPrintable(QStringLiteral("%1 s of %2 s").arg(seconds(kept)).arg(length)));
    // The margins keep the transitions out of the window. With the hold at 1.2 s and the retrieval
    // at 3.3 s, the part from 1.5 s to 3.1 s is measured.
    const double heldFrom = holdAt + 0.3, heldTo = retrieveAt - 0.2;
    VERIFY_LEVEL(amplitude(kept, MusicTone, heldFrom, heldTo) < Silent, amplitude(kept, MusicTone, heldFrom, heldTo));
    VERIFY_LEVEL(amplitude(kept, OperatorTone, heldFrom, heldTo) < Silent,
                 amplitude(kept, OperatorTone, heldFrom, heldTo));
    // Only this row recorded any conversation; the other recording begins and ends within the
    // hold.
    if (!startedWhileHeld) {
        // Both parties before the hold and after it.
        VERIFY_LEVEL(amplitude(kept, HeldTone, 0.3, holdAt - 0.2) > Heard,
                     amplitude(kept, HeldTone, 0.3, holdAt - 0.2));
        VERIFY_LEVEL(amplitude(kept, OperatorTone, 0.3, holdAt - 0.2) > Heard,
                     amplitude(kept, OperatorTone, 0.3, holdAt - 0.2));
        VERIFY_LEVEL(amplitude(kept, HeldTone, retrieveAt + 0.5, seconds(kept) - 0.2) > Heard,
                     amplitude(kept, HeldTone, retrieveAt + 0.5, seconds(kept) - 0.2));
        VERIFY_LEVEL(amplitude(kept, MusicTone, retrieveAt + 0.5) < Silent,
                     amplitude(kept, MusicTone, retrieveAt + 0.5));
    }
}

void TestEngineHoldMusic::fileBeingPlayedEndsWithTheHold()
{
    // liblinphone builds a held call's media anew, without the file the operator was playing into it: the window
    // is told it finished, and the call taken back carries the operator, neither the file nor the music.
    const QString played = m_files.filePath(QStringLiteral("played.wav"));
    // 2000 Hz is none of the other tones. At 30 s the file far outlasts the 1 s recorded before
    // the hold, so the finish signal awaited below comes from the hold and not from the end of the
    // file.
    QVERIFY(ToneTools::writeTone(played, 2000, 30));
    QSignalSpy finished(op->engine.get(), &IKestPhone::OnPlayFinished);
    useMusic(m_music);
    establish(*op, *held);
    QVERIFY((*op)->PlayFile(played) != 0);
    const ToneTools::Samples playing = record(*held, QStringLiteral("playing"), 1000);
    VERIFY_LEVEL(amplitude(playing, 2000, 0.3) > Heard, amplitude(playing, 2000, 0.3));
    // Still playing at this point, which ties the signal that follows to the hold.
    QCOMPARE(finished.count(), 0);

    (*op)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
    // The text names the line the file was playing on.
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("Play Finalizada na Linha: 1"));
    QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 1, Timeout);
    (*op)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 2, Timeout);
    const ToneTools::Samples back = record(*held, QStringLiteral("back"), 1200);
    VERIFY_LEVEL(amplitude(back, OperatorTone, 0.2) > Heard, amplitude(back, OperatorTone, 0.2));
    VERIFY_LEVEL(amplitude(back, 2000, 0.2) < Silent, amplitude(back, 2000, 0.2));
    VERIFY_LEVEL(amplitude(back, MusicTone, 0.2) < Silent, amplitude(back, MusicTone, 0.2));
}

// Checks the format and length of the installed file first, then that the engine really plays it
// to a held party.
void TestEngineHoldMusic::shippedMusicPlays()
{
    // The music the package installs: a WAV the engine plays as it is, short and small.
    const QString shipped = QStringLiteral(SHIPPED_HOLD_MUSIC);
    const WavFile::Info info = WavFile::read(shipped);
    // The same requirement, 16-bit PCM, whose absence makes the engine refuse the float file in
    // silenceWhenNoMusicPlays().
    QVERIFY2(info.isPcm16(), qPrintable(shipped + QStringLiteral(": ") + info.error));
    QCOMPARE(info.channels, 1);
    QVERIFY(info.sampleRate == 8000 || info.sampleRate == 16000);
    QVERIFY2(info.durationMs() >= 20000 && info.durationMs() <= 30000, qPrintable(QString::number(info.durationMs())));

    useMusic(shipped);
    establish(*op, *held);
    (*op)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(held->held->count(), 1, Timeout);
    const ToneTools::Samples onHold = record(*held, QStringLiteral("shipped"), 2000);
    // Real music has no single known frequency, so the overall level shows that something is
    // heard; the next check rules out that it is the operator.
    VERIFY_LEVEL(ToneTools::rms(onHold, 0.3) > 300, ToneTools::rms(onHold, 0.3));
    VERIFY_LEVEL(amplitude(onHold, OperatorTone, 0.3) < Silent, amplitude(onHold, OperatorTone, 0.3));
    // The engine accepted the file without a notice, either when it was configured or when the
    // call was held.
    QVERIFY2(musicNotices(*op).isEmpty(), qPrintable(musicNotices(*op).join(QLatin1Char('\n'))));
}

// Runs the tests with a QCoreApplication: the engines and waits need an event loop but no display.
// The moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEngineHoldMusic)
#include "tst_engine_hold_music.moc"
