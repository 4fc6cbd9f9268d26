// The masked recording between two engines in this process, each sending its own tone: while the operator masks
// the call every recording of it holds silence over exactly that span and keeps the call's length, and the digits
// the far end keys meanwhile reach no event and no log file. SIP 5831-5832, RTP 43000-43399.
#include "EnginePhone.h"
#include "ToneTools.h"

#include "core/WavFile.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

class TestEngineRecordingMask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void maskedSpanIsSilent_data();
    void maskedSpanIsSilent();

private:
    QTemporaryDir m_files;
    std::unique_ptr<EnginePhone> a, b;
};

static constexpr int Timeout = 20000;
static constexpr double ToneA = 600, ToneB = 1000;
static constexpr double Heard = 500, Silent = 20;
// The stretch a measurement looks at.
static constexpr double Window = 0.05;

static ToneTools::Samples part(const ToneTools::Samples& samples, double from, double to)
{
    ToneTools::Samples out;
    out.sampleRate = samples.sampleRate;
    const int first = qBound(0, int(from * samples.sampleRate), int(samples.values.size()));
    const int last = qBound(first, int(to * samples.sampleRate), int(samples.values.size()));
    out.values = samples.values.mid(first, last - first);
    return out;
}

// Where the recording falls silent and where it is heard again: the first and last all-silent window.
static std::pair<double, double> silentSpan(const ToneTools::Samples& samples)
{
    double first = -1, last = -1;
    const double length = double(samples.values.size()) / samples.sampleRate;
    for (double at = 0; at + Window <= length; at += Window) {
        if (ToneTools::rms(part(samples, at, at + Window), 0) < Silent) {
            if (first < 0)
                first = at;
            last = at + Window;
        }
    }
    return {first, last};
}

// Every line the engines' own log files hold, under their state folders.
static QStringList engineLogLines(const EnginePhone& phone)
{
    QStringList lines;
    QDirIterator it(phone.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".log")) && !path.contains(QLatin1String("linphone")))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    return lines;
}

void TestEngineRecordingMask::initTestCase()
{
    QVERIFY(m_files.isValid());
    const QString toneA = m_files.filePath(QStringLiteral("a.wav"));
    const QString toneB = m_files.filePath(QStringLiteral("b.wav"));
    QVERIFY(ToneTools::writeTone(toneA, ToneA, 120));
    QVERIFY(ToneTools::writeTone(toneB, ToneB, 120));
    a = std::make_unique<EnginePhone>(QStringLiteral("alice"), 5831, 43000, toneA, 200);
    b = std::make_unique<EnginePhone>(QStringLiteral("bob"), 5832, 43200, toneB, 200);
    for (EnginePhone* p : {a.get(), b.get()})
        QTRY_COMPARE_WITH_TIMEOUT(p->initialized->count(), 1, Timeout);
}

void TestEngineRecordingMask::cleanupTestCase()
{
    b.reset();
    a.reset();
}

void TestEngineRecordingMask::cleanup()
{
    for (EnginePhone* p : {a.get(), b.get()})
        p->hangUpAll();
    QTest::qWait(500);
    for (EnginePhone* p : {a.get(), b.get()})
        p->clearSpies();
}

void TestEngineRecordingMask::maskedSpanIsSilent_data()
{
    QTest::addColumn<bool>("holdWhileMasked");
    QTest::addRow("masked") << false;
    // A hold and its retrieval rebuild the call's media with a new recorder: the mask must stay on it.
    QTest::addRow("held and retrieved while masked") << true;
}

void TestEngineRecordingMask::maskedSpanIsSilent()
{
    QFETCH(bool, holdWhileMasked);
    (*a)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
    (*b)->SetCurrentLine(b->incoming->last().at(1).toInt());
    (*b)->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->established->count(), 1, Timeout);

    // Each row's own names: the engine never overwrites, so a name used before would give "name-2.wav".
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString automatic = a->dir.filePath(QStringLiteral("automatic-") + tag);
    const QString manual = a->dir.filePath(QStringLiteral("manual-") + tag);
    QElapsedTimer call;
    call.start();
    (*a)->StartRecording(1, automatic);
    QTest::qWait(1000);
    // The operator's own recording begins before the mask and goes on after it.
    const double manualStart = call.elapsed() / 1000.0;
    (*a)->StartRecording(1, manual);
    QTest::qWait(700);

    const double maskedAt = call.elapsed() / 1000.0;
    (*a)->SetRecordingMasked(1, true);
    QTest::qWait(300);
    for (const QString& digit : {QStringLiteral("4"), QStringLiteral("7"), QStringLiteral("9"), QStringLiteral("3")}) {
        (*b)->SendTone(digit);
        QTest::qWait(250);
    }
    if (holdWhileMasked) {
        holdAndRetrieve(*a, *b, Timeout);
        QTest::qWait(1000);
    }
    QTest::qWait(300);
    const double unmaskedAt = call.elapsed() / 1000.0;
    (*a)->SetRecordingMasked(1, false);
    QTest::qWait(300);
    (*b)->SendTone(QStringLiteral("#"));
    QTest::qWait(1500);
    (*a)->StopRecording(1);
    const double manualEnd = call.elapsed() / 1000.0;
    QTest::qWait(500);
    (*a)->HangUpLastCall();
    const double callLength = call.elapsed() / 1000.0;
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);

    QTRY_VERIFY_WITH_TIMEOUT(WavFile::read(automatic + QStringLiteral(".wav")).dataBytes > 0, Timeout);
    const ToneTools::Samples whole = ToneTools::read(automatic + QStringLiteral(".wav"));
    const ToneTools::Samples own = ToneTools::read(manual + QStringLiteral(".wav"));
    QVERIFY2(whole.error.isEmpty() && own.error.isEmpty(), qPrintable(whole.error + own.error));
    const double wholeSeconds = double(whole.values.size()) / whole.sampleRate;
    const double ownSeconds = double(own.values.size()) / own.sampleRate;
    QVERIFY2(qAbs(wholeSeconds - callLength) < 0.5,
             qPrintable(QStringLiteral("%1 s recorded of a %2 s call").arg(wholeSeconds).arg(callLength)));
    QVERIFY2(qAbs(ownSeconds - (manualEnd - manualStart)) < 0.5,
             qPrintable(QStringLiteral("%1 s recorded of %2 s").arg(ownSeconds).arg(manualEnd - manualStart)));

    // Silence exactly over the masked span, in both recordings, and both tones before and after it.
    const std::pair<double, double> span = silentSpan(whole);
    QVERIFY2(qAbs(span.first - maskedAt) <= 0.2 && qAbs(span.second - unmaskedAt) <= 0.2,
             qPrintable(QStringLiteral("silent %1-%2 s, masked %3-%4 s")
                            .arg(span.first)
                            .arg(span.second)
                            .arg(maskedAt)
                            .arg(unmaskedAt)));
    const std::pair<double, double> ownSpan = silentSpan(own);
    QVERIFY2(qAbs(ownSpan.first - (maskedAt - manualStart)) <= 0.2 &&
                 qAbs(ownSpan.second - (unmaskedAt - manualStart)) <= 0.2,
             qPrintable(
                 QStringLiteral("silent %1-%2 s of the operator's recording").arg(ownSpan.first).arg(ownSpan.second)));
    for (const double tone : {ToneA, ToneB}) {
        const double before = ToneTools::toneAmplitude(part(whole, 0.3, maskedAt - 0.2), tone, 0);
        const double after = ToneTools::toneAmplitude(part(whole, unmaskedAt + 0.3, wholeSeconds - 0.3), tone, 0);
        QVERIFY2(before > Heard && after > Heard,
                 qPrintable(QStringLiteral("%1 Hz: %2 before, %3 after").arg(tone).arg(before).arg(after)));
    }

    // The digits keyed while masked reach no event; the one keyed after it does.
    QTRY_COMPARE_WITH_TIMEOUT(a->tones->count(), 1, Timeout);
    QCOMPARE(a->tones->at(0).at(0).toInt(), int('#'));
    // liblinphone's own log files say nothing of received digits at the level the engine keeps.
    const QStringList logged = engineLogLines(*a);
    QVERIFY2(!logged.isEmpty(), "no engine log file found");
    for (const QString& line : logged)
        QVERIFY2(!line.contains(QLatin1String("dtmf"), Qt::CaseInsensitive), qPrintable(line));
}

QTEST_MAIN(TestEngineRecordingMask)
#include "tst_engine_recording_mask.moc"
