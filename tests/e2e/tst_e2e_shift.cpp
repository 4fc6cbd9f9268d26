// An operator's shift with several lines busy at once: the real window on the real engine and SQLite, against the
// two baresip peers of baresip-peers.sh (a sends 1000 Hz, b 1700 Hz). What must hold is checked where it is kept:
// the history rows in the database, the recordings' WAV files and the far ends' own decoded audio.
#include "tests/e2e/E2eSupport.h"

#include "telephony/TJoinForm.h"
#include "tests/engine/EnginePhone.h"

#include <QAction>

using namespace E2e;

namespace {

// One operator's road per row; each row's window has a SIP port of its own (5341-5349).
enum class Road
{
    PlacedAnsweredFirstLeaves,
    SecondCallerRefused,
    SecondCallerGivesUp,
    RestartFromLineTwo,
    JoinWithoutRegistrar,
    JoinHeldPartyOfOurs,
};

ToneTools::Samples samplesOf(const QString& path)
{
    return ToneTools::read(path);
}

double seconds(const ToneTools::Samples& samples)
{
    return samples.sampleRate > 0 ? double(samples.values.size()) / samples.sampleRate : 0;
}

// The part of a recording between two moments, in seconds from its start.
ToneTools::Samples slice(const ToneTools::Samples& samples, double from, double to)
{
    ToneTools::Samples part = samples;
    const qsizetype first = qBound<qsizetype>(0, qsizetype(from * samples.sampleRate), samples.values.size());
    const qsizetype last = qBound<qsizetype>(first, qsizetype(to * samples.sampleRate), samples.values.size());
    part.values = samples.values.mid(first, last - first);
    return part;
}

// "tone 1000 Hz: 2345, tone 1700 Hz: 12, 6.1 s" for failure messages.
QString describeTones(const ToneTools::Samples& samples)
{
    return QStringLiteral("%1 Hz: %2, %3 Hz: %4, %5 s %6")
        .arg(ToneA)
        .arg(ToneTools::toneAmplitude(samples, ToneA, 0))
        .arg(ToneB)
        .arg(ToneTools::toneAmplitude(samples, ToneB, 0))
        .arg(seconds(samples))
        .arg(samples.error);
}

// A call's recording holds its own far end's tone, clearly above the other peer's.
bool hearsOnly(const ToneTools::Samples& samples, double tone, double other)
{
    const double wanted = ToneTools::toneAmplitude(samples, tone, 0.5);
    return samples.error.isEmpty() && wanted > 800 && wanted > 5 * ToneTools::toneAmplitude(samples, other, 0.5);
}

// The newest file a peer wrote of what it decoded, of a call that started after `since`.
QString decodedByPeer(const char* peer, const QDateTime& since)
{
    const QDir folder(QStringLiteral(E2E_PEERS_DIR "/%1/received").arg(QLatin1String(peer)));
    QString newest;
    QDateTime newestTime = since;
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*-dec.wav")}, QDir::Files)) {
        if (file.lastModified() >= newestTime) {
            newestTime = file.lastModified();
            newest = file.absoluteFilePath();
        }
    }
    return newest;
}

class Shift
{
public:
    Shift(int port) : m_port(port), folder(port), w(folder.paths)
    {
        // E2E_KEEP=1 keeps the top folder (database, recordings, engine log) for a look after a failure.
        if (qEnvironmentVariableIsSet("E2E_KEEP")) {
            folder.temp.setAutoRemove(false);
            qInfo() << "top folder kept:" << folder.temp.path();
        }
    }

    int m_port;
    TopFolder folder;
    PhoneWindow w;

    QByteArray dialUs() const { return "/dial sip:op1@127.0.0.1:" + QByteArray::number(m_port); }
    QString lineButton(int lineId) const { return w.window->LinePanel().GetLineButton(lineId)->text(); }
    bool established(int lineId) const { return lineButton(lineId) == QStringLiteral("[x]Linha %1").arg(lineId); }
    // The status line of a call's end on that line.
    bool ended(int lineId, int from = 0) const
    {
        return w.logLine(QStringLiteral(". Linha: %1. Status: ").arg(lineId), from) >= 0;
    }

    bool started()
    {
        return QTest::qWaitFor([&] { return w.logLine(QStringLiteral("Initialized")) >= 0; }, Timeout) &&
               w.boxes.isEmpty();
    }

    bool showLine(int lineId)
    {
        w.window->LinePanel().GetLineButton(lineId)->click();
        return QTest::qWaitFor(
            [&] { return w.window->Calls().currentLineId() == lineId && w.engine()->currentLine() == lineId; },
            Timeout);
    }

    // Dials a peer on the line shown, the operator's way, and waits for the call to be established.
    bool dial(const QString& peer)
    {
        const int lineId = w.window->Calls().currentLineId();
        w.ui().AddressComboBox->setEditText(peer);
        w.ui().StartCallBtn->click();
        return QTest::qWaitFor([&] { return established(lineId); }, Timeout);
    }

    // The operator's call button on the line shown; waits for its call's end.
    bool hangUp()
    {
        const int lineId = w.window->Calls().currentLineId();
        const int from = w.log().size();
        w.ui().StartCallBtn->click();
        return QTest::qWaitFor([&] { return ended(lineId, from); }, Timeout);
    }

    // Peer b calls us; `onDialog` acts on its dialog on `lineId` once shown and says whether it is done.
    bool incomingFromB(int lineId, const std::function<bool(TIncomingCallForm*)>& onDialog)
    {
        Script script;
        script.add(QStringLiteral("dialog on line %1").arg(lineId), [&] {
            TIncomingCallForm* dialog = incomingDialog(lineId);
            return dialog && onDialog(dialog);
        });
        script.start();
        tellPeer(ConsoleB, dialUs());
        return QTest::qWaitFor([&] { return script.finished(); }, Timeout + 5000) && script.succeeded();
    }

    QList<StoredCall> rows(HistoryTable table) const { return storedCalls(folder.database, table); }
    QString recording(HistoryTable table, qint64 key) const
    {
        return (table == HistoryTable::Placed ? folder.paths.placedRecordingBase(key)
                                              : folder.paths.receivedRecordingBase(key)) +
               QStringLiteral(".wav");
    }
    // Every row has its end, and its recording is a complete WAV file that carries a far end's tone.
    QString closedAndRecorded(HistoryTable table) const
    {
        for (const StoredCall& row : rows(table)) {
            if (row.fim.isNull())
                return QStringLiteral("row %1 has no FIM").arg(row.ligacao);
            if (const QString problem = recordingProblem(recording(table, row.ligacao)); !problem.isEmpty())
                return QStringLiteral("recording of row %1: %2").arg(row.ligacao).arg(problem);
        }
        return QString();
    }
    QString describe() const { return w.describe(); }
};

} // namespace

Q_DECLARE_METATYPE(Road)

class TestE2eShift : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        consoleA = std::make_unique<PeerConsole>(ConsoleA);
        consoleB = std::make_unique<PeerConsole>(ConsoleB);
    }
    void cleanupTestCase()
    {
        consoleA.reset();
        consoleB.reset();
    }
    void cleanup()
    {
        tellPeer(ConsoleA, "/hangup");
        tellPeer(ConsoleB, "/hangup");
        QTest::qWait(300);
    }
    void operatorsShift_data();
    void operatorsShift();

private:
    void placedAnsweredFirstLeaves(Shift& s);
    void secondCallerLeavesTalkingCallAlone(Shift& s, bool refused);
    void restartFromLineTwo(Shift& s);
    void joinWithoutRegistrar(Shift& s, bool heldPartyOfOurs);
};

void TestE2eShift::operatorsShift_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<int>("port");
    QTest::addRow("placed call, answered call on line 2, first party leaves while line 2 talks")
        << Road::PlacedAnsweredFirstLeaves << 5341;
    QTest::addRow("second caller refused while the operator talks") << Road::SecondCallerRefused << 5343;
    QTest::addRow("second caller gives up while the operator talks") << Road::SecondCallerGivesUp << 5345;
    QTest::addRow("restart with line 2 shown, then two calls") << Road::RestartFromLineTwo << 5347;
    QTest::addRow("join of two calls without a registrar") << Road::JoinWithoutRegistrar << 5349;
    QTest::addRow("join whose held party is an engine of ours") << Road::JoinHeldPartyOfOurs << 5561;
}

void TestE2eShift::operatorsShift()
{
    QFETCH(Road, road);
    QFETCH(int, port);
    Shift s(port);
    QVERIFY2(s.started(), qPrintable(s.describe()));
    switch (road) {
    case Road::PlacedAnsweredFirstLeaves: placedAnsweredFirstLeaves(s); break;
    case Road::SecondCallerRefused: secondCallerLeavesTalkingCallAlone(s, true); break;
    case Road::SecondCallerGivesUp: secondCallerLeavesTalkingCallAlone(s, false); break;
    case Road::RestartFromLineTwo: restartFromLineTwo(s); break;
    case Road::JoinWithoutRegistrar: joinWithoutRegistrar(s, false); break;
    case Road::JoinHeldPartyOfOurs: joinWithoutRegistrar(s, true); break;
    }
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(s.w.boxes.isEmpty(), qPrintable(s.describe()));
}

// A talks on line 1; B's call is answered on line 2, which holds A. A hangs up while B talks; B's call goes on and
// ends later. Each row gets its own end, and each recording holds its own call, whole.
void TestE2eShift::placedAnsweredFirstLeaves(Shift& s)
{
    QVERIFY2(s.dial(PeerA), qPrintable(s.describe()));
    // The operator talks with A first: A's recording must keep this part whatever comes after.
    QTest::qWait(2000);
    QVERIFY2(s.incomingFromB(2, [](TIncomingCallForm* dialog) {
        dialog->YesButton->click();
        return true;
    }), qPrintable(s.describe()));
    QVERIFY2(QTest::qWaitFor([&] { return s.established(2) && s.w.window->Calls().currentLineId() == 2; }, Timeout),
             qPrintable(s.describe()));
    QVERIFY2(QTest::qWaitFor([&] { return s.w.logLine(QStringLiteral("Linha: 1 Aguardando")) >= 0; }, Timeout),
             qPrintable(s.describe()));
    QElapsedTimer answered;
    answered.start();
    QTest::qWait(3000);

    tellPeer(ConsoleA, "/hangup");
    QVERIFY2(QTest::qWaitFor([&] { return s.ended(1); }, Timeout), qPrintable(s.describe()));
    QCOMPARE(s.lineButton(1), QStringLiteral("Linha 1"));
    QVERIFY(s.established(2));
    QCOMPARE(s.w.window->Calls().currentLineId(), 2);
    QCOMPARE(s.w.ui().StartCallBtn->text(), QStringLiteral("Desligar"));
    // A's row is closed, B's still open.
    QVERIFY(!s.rows(HistoryTable::Placed).first().fim.isNull());
    QVERIFY(s.rows(HistoryTable::Received).first().fim.isNull());
    QTest::qWait(3000);
    QVERIFY2(s.hangUp(), qPrintable(s.describe()));
    const double talked = answered.elapsed() / 1000.0;

    const StoredCall placed = s.rows(HistoryTable::Placed).first();
    const StoredCall received = s.rows(HistoryTable::Received).first();
    QVERIFY(!received.fim.isNull());
    QVERIFY2(received.fim > placed.fim, "the received row took the placed call's end");
    QTRY_VERIFY2_WITH_TIMEOUT(s.closedAndRecorded(HistoryTable::Placed).isEmpty(),
                              qPrintable(s.closedAndRecorded(HistoryTable::Placed)), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(s.closedAndRecorded(HistoryTable::Received).isEmpty(),
                              qPrintable(s.closedAndRecorded(HistoryTable::Received)), Timeout);

    // B's recording runs from the answer to B's end, through A's end: nothing was cut when line 1 finished.
    const ToneTools::Samples b = samplesOf(s.recording(HistoryTable::Received, received.ligacao));
    QVERIFY2(seconds(b) > talked - 1.5, qPrintable(describeTones(b) + QStringLiteral(", talked %1 s").arg(talked)));
    QVERIFY2(hearsOnly(b, ToneB, ToneA), qPrintable(describeTones(b)));
    const ToneTools::Samples lastPart = slice(b, seconds(b) - 2.5, seconds(b) - 0.3);
    QVERIFY2(ToneTools::toneAmplitude(lastPart, ToneB, 0) > 800, qPrintable(describeTones(lastPart)));
    const ToneTools::Samples a = samplesOf(s.recording(HistoryTable::Placed, placed.ligacao));
    QVERIFY2(hearsOnly(slice(a, 0, 2), ToneA, ToneB), qPrintable(describeTones(a)));
}

// The operator talks with A on line 1 when B calls on line 2 and is refused, or gives up while his dialog is up.
// A's call is not held, the window stays on line 1, and B leaves no row; A's call then ends normally.
void TestE2eShift::secondCallerLeavesTalkingCallAlone(Shift& s, bool refused)
{
    QVERIFY2(s.dial(PeerA), qPrintable(s.describe()));
    const int before = s.w.log().size();
    QVERIFY2(s.incomingFromB(2, [refused](TIncomingCallForm* dialog) {
        if (refused)
            dialog->NoButton->click();
        else
            tellPeer(ConsoleB, "/hangup");
        return true;
    }), qPrintable(s.describe()));
    QVERIFY2(QTest::qWaitFor([&] { return !incomingDialog(2) && s.ended(2, before); }, Timeout),
             qPrintable(s.describe()));
    QTest::qWait(1500);

    QCOMPARE(s.w.window->Calls().currentLineId(), 1);
    QCOMPARE(s.w.engine()->currentLine(), 1);
    QVERIFY2(s.w.logLine(QStringLiteral("Linha: 1 Aguardando"), before) < 0, qPrintable(s.describe()));
    QVERIFY(s.established(1));
    QCOMPARE(s.w.ui().StartCallBtn->text(), QStringLiteral("Desligar"));
    QCOMPARE(s.w.ui().ConnectionsListBox->count(), 1);
    QVERIFY(s.rows(HistoryTable::Received).isEmpty());

    QVERIFY2(s.hangUp(), qPrintable(s.describe()));
    QTRY_VERIFY2_WITH_TIMEOUT(s.closedAndRecorded(HistoryTable::Placed).isEmpty(),
                              qPrintable(s.closedAndRecorded(HistoryTable::Placed)), Timeout);
    const ToneTools::Samples a = samplesOf(s.recording(HistoryTable::Placed, s.rows(HistoryTable::Placed).first().ligacao));
    // A was heard all along, also after B's call came and went.
    QVERIFY2(ToneTools::toneAmplitude(slice(a, seconds(a) - 1.5, seconds(a) - 0.2), ToneA, 0) > 800,
             qPrintable(describeTones(a)));
}

// A restart while line 2 is shown and talking ends that call in the window as in the engine, closes its row and
// recording, and keeps both on line 2; the next calls are placed and ended normally, on line 2 and on line 3.
void TestE2eShift::restartFromLineTwo(Shift& s)
{
    QVERIFY(s.showLine(2));
    QVERIFY2(s.dial(PeerA), qPrintable(s.describe()));
    QTest::qWait(1500);
    s.w.ui().Reinicializao1->trigger();
    QVERIFY2(QTest::qWaitFor([&] { return s.lineButton(2) == QStringLiteral("Linha 2"); }, Timeout),
             qPrintable(s.describe()));
    QVERIFY2(QTest::qWaitFor([&] { return s.w.logLine(QStringLiteral("Initialized"), s.w.logLine(QStringLiteral("Inicializando..."), 1)) >= 0; }, Timeout),
             qPrintable(s.describe()));
    QCOMPARE(s.w.window->Calls().currentLineId(), 2);
    QCOMPARE(s.w.engine()->currentLine(), 2);
    QCOMPARE(s.w.ui().StartCallBtn->text(), QStringLiteral("Ligar"));
    QVERIFY(s.w.ui().AddressComboBox->isEnabled());
    QCOMPARE(s.w.ui().ConnectionsListBox->count(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(s.closedAndRecorded(HistoryTable::Placed).isEmpty(),
                              qPrintable(s.closedAndRecorded(HistoryTable::Placed)), Timeout);

    QVERIFY2(s.dial(PeerA), qPrintable(s.describe()));
    QTest::qWait(1000);
    QVERIFY2(s.hangUp(), qPrintable(s.describe()));
    QVERIFY(s.showLine(3));
    QVERIFY2(s.dial(PeerB), qPrintable(s.describe()));
    QTest::qWait(1000);
    QVERIFY2(s.hangUp(), qPrintable(s.describe()));

    QCOMPARE(s.rows(HistoryTable::Placed).size(), 3);
    QTRY_VERIFY2_WITH_TIMEOUT(s.closedAndRecorded(HistoryTable::Placed).isEmpty(),
                              qPrintable(s.closedAndRecorded(HistoryTable::Placed)), Timeout);
    const StoredCall last = s.rows(HistoryTable::Placed).last();
    QVERIFY2(hearsOnly(samplesOf(s.recording(HistoryTable::Placed, last.ligacao)), ToneB, ToneA),
             qPrintable(describeTones(samplesOf(s.recording(HistoryTable::Placed, last.ligacao)))));
}

// A on line 1, B on line 2 (which holds A), "Juntar" line 1 into line 2 with no registrar: both parties are listed
// on line 2, B hears A in its own decoded audio, and A leaving ends only A's call; B's goes on to its normal end.
// baresip 1.0 decodes nothing once it has been held, conference or not, so A's own ear is checked with an engine of
// ours in A's place (`heldPartyOfOurs`, sending A's tone): A must hear B for the whole conference.
void TestE2eShift::joinWithoutRegistrar(Shift& s, bool heldPartyOfOurs)
{
    std::unique_ptr<EnginePhone> ours;
    QString partyA = PeerA;
    if (heldPartyOfOurs) {
        const QString tone = s.folder.temp.filePath(QStringLiteral("a-tone.wav"));
        QVERIFY(ToneTools::writeTone(tone, ToneA, 60));
        ours = std::make_unique<EnginePhone>(QStringLiteral("2001"), 5571, 34700, tone);
        QTRY_COMPARE_WITH_TIMEOUT(ours->initialized->count(), 1, Timeout);
        (*ours)->Config()->SetAutoAnswerEnabled(1);
        (*ours)->ApplyConfig();
        partyA = ours->uri();
    }
    QVERIFY2(s.dial(partyA), qPrintable(s.describe()));
    const QString heardByOurs = ours ? ours->dir.filePath(QStringLiteral("heard")) : QString();
    if (ours)
        (*ours)->StartRecording(heardByOurs);
    QTest::qWait(2000);
    QVERIFY(s.showLine(2));
    const QDateTime bStarted = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY2(s.dial(PeerB), qPrintable(s.describe()));
    QTest::qWait(1000);

    Script script;
    script.add(QStringLiteral("join dialog"), [&] {
        auto* form = modal<TJoinForm>();
        if (!form)
            return false;
        form->LineComboBox()->setCurrentIndex(form->LineComboBox()->findText(QStringLiteral("Linha1")));
        form->OkButton()->click();
        return true;
    });
    script.start();
    s.w.ui().JoinButton->click();
    QVERIFY2(QTest::qWaitFor([&] { return script.finished(); }, Timeout + 5000), qPrintable(script.where()));
    QVERIFY2(script.succeeded(), qPrintable(script.where()));
    // The design's box shows the chosen line; nothing else may complain.
    QCOMPARE(s.w.boxes.size(), 1);
    QCOMPARE(s.w.boxes.first().text, QStringLiteral("1"));
    s.w.boxes.clear();
    QCOMPARE(s.w.ui().ConnectionsListBox->count(), 2);

    QTest::qWait(5000);
    if (ours) {
        (*ours)->StopRecording();
        (*ours)->HangUpLastCall();
    } else {
        tellPeer(ConsoleA, "/hangup");
    }
    QVERIFY2(QTest::qWaitFor([&] { return s.ended(1); }, Timeout), qPrintable(s.describe()));
    // A's entry leaves the list; B is still with the operator.
    QTRY_COMPARE_WITH_TIMEOUT(s.w.ui().ConnectionsListBox->count(), 1, Timeout);
    QTest::qWait(500);
    QVERIFY2(s.established(2), qPrintable(s.describe()));
    QVERIFY2(s.hangUp(), qPrintable(s.describe()));
    QTest::qWait(1000);

    // The last part of the conference in B's own decoded audio: A's tone.
    const ToneTools::Samples heardByB = samplesOf(decodedByPeer("b", bStarted));
    const ToneTools::Samples conference = slice(heardByB, seconds(heardByB) - 5.0, seconds(heardByB) - 1.5);
    QVERIFY2(ToneTools::toneAmplitude(conference, ToneA, 0) > 500,
             qPrintable(QStringLiteral("B heard: ") + describeTones(conference)));
    if (ours) {
        // A's recording ends with the conference: its last seconds carry B's tone.
        const ToneTools::Samples heardByA = samplesOf(heardByOurs + QStringLiteral(".wav"));
        const ToneTools::Samples joined = slice(heardByA, seconds(heardByA) - 4.5, seconds(heardByA) - 0.5);
        QVERIFY2(ToneTools::secondsHearing(joined, {ToneB}, 500) > 3.0,
                 qPrintable(QStringLiteral("A heard: ") + describeTones(joined)));
    }
    QCOMPARE(s.rows(HistoryTable::Placed).size(), 2);
    QTRY_VERIFY2_WITH_TIMEOUT(s.closedAndRecorded(HistoryTable::Placed).isEmpty(),
                              qPrintable(s.closedAndRecorded(HistoryTable::Placed)), Timeout);
}

QTEST_MAIN(TestE2eShift)
#include "tst_e2e_shift.moc"
