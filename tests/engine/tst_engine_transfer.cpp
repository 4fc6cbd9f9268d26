#include "EnginePhone.h"
#include "LinphonecPeer.h"
#include "RawSipPeer.h"
#include "ToneTools.h"

#include "core/WavFile.h"
#include "engine/IConfig.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

// Consult transfer on real engines. The operator (an engine) holds a customer on line 1, talks with a colleague on
// line 2 and hands the customer over (REFER with Replaces). The customer is linphonec, an implementation nobody here
// wrote (LinphonecPeer), the colleague an engine of ours; a bare SIP endpoint (RawSipPeer) stands in for a far end that
// refuses or never finishes. Without a registrar every party is called by its address; with one, the Kamailio of the
// test fixture (127.0.0.1:KAMAILIO_PORT, users 1004 to 1006) registers all three and routes their calls.
// SIP ports 5741-5759, audio 37000-37999.
class TestEngineTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void transferJoinsCustomerAndColleague_data();
    void transferJoinsCustomerAndColleague();
    void refusedTransferLeavesBothCalls_data();
    void refusedTransferLeavesBothCalls();
    void invalidRequestChangesNothing_data();
    void invalidRequestChangesNothing();
    void unmatchedReplacesIsRefused_data();
    void unmatchedReplacesIsRefused();

private:
    QTemporaryDir m_files;
    QString m_operatorTone, m_colleagueTone, m_customerTone;
};

static constexpr int Timeout = 20000;
static constexpr double ToneOperator = 700, ToneColleague = 1300, ToneCustomer = 1900;
static constexpr double Heard = 500;
static const QString Registrar = QStringLiteral("127.0.0.1:%1").arg(KAMAILIO_PORT);
static const QString Transferred = QStringLiteral("Call completed: transferred (line 1 to line 2)");

enum Port
{
    OperatorSip = 5741,
    ColleagueSip = 5743,
    CustomerSip = 5745,
    RawCustomerSip = 5747,
    RawColleagueSip = 5749,
    StrangerSip = 5751,
    OperatorRtp = 37000,
    ColleagueRtp = 37200,
    CustomerRtp = 37400,
    RawCustomerRtp = 37600,
    RawColleagueRtp = 37610,
};

// A whole, valid recording: a 16-bit PCM WAV whose header gives exactly the samples it holds.
static WavFile::Info completeRecording(const QString& path)
{
    const WavFile::Info info = WavFile::read(path);
    if (info.isPcm16() && QFileInfo(path).size() != info.dataOffset + info.dataBytes)
        return WavFile::Info();
    return info;
}

// Registers the engine's user (its name) at the fixture's Kamailio; its checks fail the running test.
static void registerAt(EnginePhone& phone, const QString& password)
{
    QSignalSpy registered(phone.engine.get(), &IKestPhone::OnRegistered);
    IConfig* config = phone->Config();
    config->SetRegDomain(Registrar);
    config->SetRegPass(password);
    config->SetRegExpire(120);
    phone->ApplyConfig();
    QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), Timeout);
    QVERIFY2(registered.first().at(0).toString().startsWith(QStringLiteral("Registered")),
             qPrintable(registered.first().at(0).toString()));
}

void TestEngineTransfer::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_operatorTone = m_files.filePath(QStringLiteral("operator.wav"));
    m_colleagueTone = m_files.filePath(QStringLiteral("colleague.wav"));
    m_customerTone = m_files.filePath(QStringLiteral("customer.wav"));
    QVERIFY(ToneTools::writeTone(m_operatorTone, ToneOperator, 120));
    QVERIFY(ToneTools::writeTone(m_colleagueTone, ToneColleague, 120));
    QVERIFY(ToneTools::writeTone(m_customerTone, ToneCustomer, 120));
}

void TestEngineTransfer::transferJoinsCustomerAndColleague_data()
{
    QTest::addColumn<bool>("registrar");
    // The colleague turned "Não perturbe" on while talking to the operator: the customer's call continues that call,
    // so it is taken all the same.
    QTest::addColumn<bool>("colleagueAway");
    QTest::addRow("without a registrar") << false << false;
    QTest::addRow("through the registrar") << true << false;
    QTest::addRow("colleague away") << false << true;
}

void TestEngineTransfer::transferJoinsCustomerAndColleague()
{
    QFETCH(bool, registrar);
    QFETCH(bool, colleagueAway);
    LinphonecPeer customer(
        registrar ? QStringLiteral("1006") : QStringLiteral("customer"), CustomerSip, CustomerRtp, m_customerTone,
        registrar ? LinphonecPeer::Registrar{Registrar, QStringLiteral("1006"), QStringLiteral("secret6")}
                  : LinphonecPeer::Registrar());
    QString error;
    QVERIFY2(customer.start(&error), qPrintable(error));
    EnginePhone op(registrar ? QStringLiteral("1004") : QStringLiteral("operator"), OperatorSip, OperatorRtp,
                   m_operatorTone);
    EnginePhone colleague(registrar ? QStringLiteral("1005") : QStringLiteral("colleague"), ColleagueSip, ColleagueRtp,
                          m_colleagueTone);
    if (registrar) {
        registerAt(op, QStringLiteral("secret4"));
        registerAt(colleague, QStringLiteral("secret5"));
        if (QTest::currentTestFailed())
            return;
    }
    // How long each of the operator's calls lasts, from the events as they are emitted.
    QElapsedTimer clock;
    clock.start();
    QMap<int, qint64> establishedAt, clearedAt;
    connect(op.engine.get(), &IKestPhone::OnEstablishedCall, this,
            [&](const QString&, int lineId) { establishedAt[lineId] = clock.elapsed(); });
    connect(op.engine.get(), &IKestPhone::OnClearedCall, this,
            [&](const QString&, int, int lineId) { clearedAt[lineId] = clock.elapsed(); });

    // Line 1: the customer, recorded.
    op->StartCall(registrar ? QStringLiteral("1006") : customer.uri());
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 1, Timeout);
    const QString customerRecording = op.dir.filePath(QStringLiteral("customer"));
    op->StartRecording(1, customerRecording);
    QTest::qWait(1000);
    // Line 2: the colleague, recorded; the customer waits on hold.
    op->SetCurrentLine(2);
    QTRY_COMPARE_WITH_TIMEOUT(op.held->count(), 1, Timeout);
    op->StartCall(registrar ? QStringLiteral("1005") : colleague.uri());
    QTRY_COMPARE_WITH_TIMEOUT(colleague.incoming->count(), 1, Timeout);
    colleague->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 2, Timeout);
    const QString colleagueRecording = op.dir.filePath(QStringLiteral("colleague"));
    op->StartRecording(2, colleagueRecording);
    if (colleagueAway) {
        colleague->Config()->SetDoNotDisturb(1);
        colleague->ApplyConfig();
    }
    QTest::qWait(1500);

    op->TransferCallToLine(1, 2);
    // Both of the operator's lines clear as completed calls; nothing goes to the status log.
    QTRY_COMPARE_WITH_TIMEOUT(op.cleared->count(), 2, Timeout);
    QSet<int> clearedLines;
    for (const QVariantList& cleared : *op.cleared) {
        QCOMPARE(cleared.at(0).toString(), Transferred);
        QCOMPARE(cleared.at(1).toInt(), 0);
        clearedLines.insert(cleared.at(2).toInt());
    }
    QCOMPARE(clearedLines, (QSet<int>{1, 2}));
    QCOMPARE(op.connectionDown->count(), 2);
    QCOMPARE(op.notified->count(), 0);

    // The colleague's phone takes the customer's call in place of the operator's, at once and on a line of its own.
    QTRY_COMPARE_WITH_TIMEOUT(colleague.established->count(), 2, Timeout);
    // It never rings: it comes as the replacement of the colleague's line 1, and the shown line follows it.
    QCOMPARE(colleague.incoming->count(), 1);
    QCOMPARE(colleague.replacing->count(), 1);
    const int newLine = colleague.established->last().at(1).toInt();
    QCOMPARE(colleague.replacing->first().at(1).toInt(), newLine);
    QCOMPARE(colleague.replacing->first().at(2).toInt(), 1);
    QVERIFY2(colleague.replacing->first().at(0).toString().contains(registrar ? QStringLiteral("sip:1006@")
                                                                              : QStringLiteral("sip:customer@")),
             qPrintable(colleague.replacing->first().at(0).toString()));
    QVERIFY(!colleague.lineSwitched->isEmpty());
    QCOMPARE(colleague.lineSwitched->last().at(0).toInt(), newLine);
    QCOMPARE(colleague.missed->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(colleague.cleared->count(), 1, Timeout);
    QVERIFY(colleague.cleared->first().at(2).toInt() != newLine);

    // The two far ends talk to each other: each hears the other's tone, which never went through the operator.
    const QString colleagueHeard = colleague.dir.filePath(QStringLiteral("heard"));
    colleague->StartRecording(newLine, colleagueHeard);
    QTest::qWait(2500);
    colleague->HangUpLine(newLine);
    QTRY_COMPARE_WITH_TIMEOUT(colleague.cleared->count(), 2, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(completeRecording(colleagueHeard + QStringLiteral(".wav")).dataBytes > 0, Timeout);
    const ToneTools::Samples atColleague = ToneTools::read(colleagueHeard + QStringLiteral(".wav"));
    const double customerHeard = ToneTools::secondsHearing(atColleague, {ToneCustomer}, Heard);
    QVERIFY2(customerHeard > 1.5, qPrintable(QStringLiteral("%1 s of the customer").arg(customerHeard)));
    QTRY_VERIFY_WITH_TIMEOUT(customer.count(QRegularExpression(QStringLiteral("^Call 2 with .* ended"))) == 1, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ToneTools::read(customer.recordFile()).values.size() > 0, Timeout);
    const ToneTools::Samples atCustomer = ToneTools::read(customer.recordFile());
    const double colleagueHeardByCustomer = ToneTools::secondsHearing(atCustomer, {ToneColleague}, Heard);
    QVERIFY2(colleagueHeardByCustomer > 1.5,
             qPrintable(QStringLiteral("%1 s of the colleague").arg(colleagueHeardByCustomer)));

    // Each of the operator's recordings is a whole WAV as long as its call, of that call.
    for (const auto& [lineId, path, tone] :
         {std::tuple{1, customerRecording, ToneCustomer}, std::tuple{2, colleagueRecording, ToneColleague}}) {
        const QString file = path + QStringLiteral(".wav");
        QTRY_VERIFY2_WITH_TIMEOUT(completeRecording(file).dataBytes > 0, qPrintable(file), Timeout);
        const double seconds = completeRecording(file).durationMs() / 1000.0;
        const double callSeconds = (clearedAt.value(lineId) - establishedAt.value(lineId)) / 1000.0;
        QVERIFY2(
            qAbs(seconds - callSeconds) <= 0.5,
            qPrintable(QStringLiteral("line %1: %2 s recorded of %3 s").arg(lineId).arg(seconds).arg(callSeconds)));
        const double heard = ToneTools::secondsHearing(ToneTools::read(file), {tone}, Heard);
        QVERIFY2(heard > 0.5, qPrintable(QStringLiteral("line %1: %2 s of its party").arg(lineId).arg(heard)));
    }
}

void TestEngineTransfer::refusedTransferLeavesBothCalls_data()
{
    // The customer: linphonec, or a bare endpoint that answers the REFER with `referAnswer` and then sends one NOTIFY
    // with `notifyFragment`. The colleague: a bare endpoint answering the INVITE with Replaces with `replacesAnswer`.
    QTest::addColumn<bool>("linphonecCustomer");
    QTest::addColumn<int>("referAnswer");
    QTest::addColumn<QByteArray>("notifyFragment");
    QTest::addColumn<int>("replacesAnswer");
    QTest::addColumn<int>("limitSeconds");
    QTest::addColumn<QString>("why");
    const QString notAccepted = QStringLiteral("a parte da linha 1 não aceitou a transferência");
    const QString callRefused = QStringLiteral("a chamada da parte da linha 1 para a parte da linha 2 não foi aceita");
    QTest::addRow("REFER refused") << false << 403 << QByteArray() << 200 << 0 << notAccepted;
    QTest::addRow("REFER not implemented") << false << 501 << QByteArray() << 200 << 0 << notAccepted;
    QTest::addRow("failure in the NOTIFY")
        << false << 202 << QByteArray("SIP/2.0 603 Declined") << 200 << 0 << notAccepted;
    QTest::addRow("target declines the new call") << true << 0 << QByteArray() << 603 << 0 << callRefused;
    QTest::addRow("target knows no such dialog") << true << 0 << QByteArray() << 481 << 0 << callRefused;
    QTest::addRow("no outcome within the limit")
        << false << 202 << QByteArray("SIP/2.0 100 Trying") << 200 << 2 << QStringLiteral("sem resultado em 2 s");
}

void TestEngineTransfer::refusedTransferLeavesBothCalls()
{
    QFETCH(bool, linphonecCustomer);
    QFETCH(int, referAnswer);
    QFETCH(QByteArray, notifyFragment);
    QFETCH(int, replacesAnswer);
    QFETCH(int, limitSeconds);
    QFETCH(QString, why);

    LinphonecPeer customer(QStringLiteral("customer"), CustomerSip, CustomerRtp, m_customerTone);
    RawSipPeer rawCustomer(QStringLiteral("customer"), RawCustomerSip, RawCustomerRtp);
    RawSipPeer colleague(QStringLiteral("colleague"), RawColleagueSip, RawColleagueRtp);
    QVERIFY(colleague.bind());
    colleague.replacesAnswer = replacesAnswer;
    QString error;
    if (linphonecCustomer) {
        QVERIFY2(customer.start(&error), qPrintable(error));
    } else {
        QVERIFY(rawCustomer.bind());
        rawCustomer.referAnswer = referAnswer;
        rawCustomer.referNotifyFragment = notifyFragment;
    }
    EnginePhone op(QStringLiteral("operator"), OperatorSip, OperatorRtp, m_operatorTone, 100, 0, false, 0,
                   limitSeconds);

    op->StartCall(linphonecCustomer ? customer.uri() : rawCustomer.uri());
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 1, Timeout);
    op->SetCurrentLine(2);
    QTRY_COMPARE_WITH_TIMEOUT(op.held->count(), 1, Timeout);
    op->StartCall(colleague.uri());
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 2, Timeout);
    const int heldEvents = op.held->count();

    op->TransferCallToLine(1, 2);
    QTRY_COMPARE_WITH_TIMEOUT(op.notified->count(), 1, Timeout);
    QCOMPARE(op.notified->first().at(0).toString(),
             QStringLiteral("Transferência da linha 1 para a linha 2 não concluída: ") + why);
    if (linphonecCustomer) {
        // The customer gave up its call to the colleague and took its own first call back (still held by us), by a
        // re-INVITE that must be over before ours.
        QTRY_VERIFY_WITH_TIMEOUT(customer.count(QRegularExpression(QStringLiteral("^Call 2 .* (ended|error)"))) == 1,
                                 Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(customer.count(QRegularExpression(QStringLiteral("^Call 1 has been paused by"))), 2,
                                  Timeout);
    } else {
        QCOMPARE(rawCustomer.requests("REFER"), 1);
    }

    // Both calls are as they were: the customer's still held on line 1, the colleague's up on line 2.
    QCOMPARE(op.cleared->count(), 0);
    QCOMPARE(op.held->count(), heldEvents);
    // Taken back, the customer's call puts the colleague's on hold, as any line's call would.
    op->HoldRetrieveCall(1);
    QTRY_VERIFY_WITH_TIMEOUT(op.held->mid(heldEvents).contains(QVariantList{1, 0}), Timeout);
    op->HangUpLine(2);
    QTRY_COMPARE_WITH_TIMEOUT(op.cleared->count(), 1, Timeout);
    QCOMPARE(op.cleared->first(), (QVariantList{QStringLiteral("Call completed: hung up"), 0, 2}));
    op->HangUpLine(1);
    QTRY_COMPARE_WITH_TIMEOUT(op.cleared->count(), 2, Timeout);
    QCOMPARE(op.cleared->last(), (QVariantList{QStringLiteral("Call completed: hung up"), 0, 1}));
    // The status log heard of the failure once.
    QCOMPARE(op.notified->count(), 1);
}

void TestEngineTransfer::invalidRequestChangesNothing_data()
{
    QTest::addColumn<int>("lineId");
    QTest::addColumn<int>("targetLineId");
    QTest::addColumn<QString>("why");
    const QString noCall = QStringLiteral("a linha %1 não tem chamada estabelecida");
    QTest::addRow("line out of range") << 1 << 7 << QStringLiteral("a linha 7 não existe (as linhas vão de 1 a 6)");
    QTest::addRow("line zero") << 0 << 1 << QStringLiteral("a linha 0 não existe (as linhas vão de 1 a 6)");
    QTest::addRow("same line") << 1 << 1 << QStringLiteral("as duas linhas são a mesma");
    QTest::addRow("to an idle line") << 1 << 3 << noCall.arg(3);
    QTest::addRow("from an idle line") << 3 << 1 << noCall.arg(3);
    QTest::addRow("to a ringing line") << 1 << 2 << noCall.arg(2);
}

void TestEngineTransfer::invalidRequestChangesNothing()
{
    QFETCH(int, lineId);
    QFETCH(int, targetLineId);
    QFETCH(QString, why);

    // Line 1: an answered call; line 2: a call that rings.
    RawSipPeer peer(QStringLiteral("peer"), RawCustomerSip, RawCustomerRtp);
    RawSipPeer caller(QStringLiteral("caller"), StrangerSip, RawColleagueRtp);
    QVERIFY(peer.bind());
    QVERIFY(caller.bind());
    EnginePhone op(QStringLiteral("operator"), OperatorSip, OperatorRtp, m_operatorTone);
    op->StartCall(peer.uri());
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 1, Timeout);
    caller.send(rawInvite(StrangerSip, OperatorSip, QStringLiteral("caller")), OperatorSip);
    QTRY_COMPARE_WITH_TIMEOUT(op.incoming->count(), 1, Timeout);
    QCOMPARE(op.incoming->first().at(1).toInt(), 2);
    op.clearSpies();

    op->TransferCallToLine(lineId, targetLineId);
    QTRY_COMPARE_WITH_TIMEOUT(op.notified->count(), 1, Timeout);
    QCOMPARE(op.notified->first().at(0).toString(),
             QStringLiteral("Transferência da linha %1 para a linha %2 não iniciada: ").arg(lineId).arg(targetLineId) +
                 why);
    // Nothing went out and nothing changed: the answered call ends as any other.
    QTest::qWait(300);
    QCOMPARE(peer.requests("REFER"), 0);
    QCOMPARE(op.held->count(), 0);
    QCOMPARE(op.cleared->count(), 0);
    op->HangUpLine(1);
    QTRY_COMPARE_WITH_TIMEOUT(op.cleared->count(), 1, Timeout);
    QCOMPARE(op.cleared->first(), (QVariantList{QStringLiteral("Call completed: hung up"), 0, 1}));
    QCOMPARE(op.notified->count(), 1);
}

void TestEngineTransfer::unmatchedReplacesIsRefused_data()
{
    QTest::addColumn<bool>("callIdOfOurs");
    QTest::addRow("an unknown dialog") << false;
    QTest::addRow("a call of ours with other tags") << true;
}

void TestEngineTransfer::unmatchedReplacesIsRefused()
{
    QFETCH(bool, callIdOfOurs);
    RawSipPeer peer(QStringLiteral("peer"), RawCustomerSip, RawCustomerRtp);
    RawSipPeer stranger(QStringLiteral("stranger"), StrangerSip, RawColleagueRtp);
    QVERIFY(peer.bind());
    QVERIFY(stranger.bind());
    EnginePhone op(QStringLiteral("operator"), OperatorSip, OperatorRtp, m_operatorTone);
    op->StartCall(peer.uri());
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 1, Timeout);

    const QByteArray replaced = callIdOfOurs ? peer.newestCallId() : QByteArray("no-such-call@127.0.0.1");
    QVERIFY(!replaced.isEmpty());
    QByteArray invite = rawInvite(StrangerSip, OperatorSip, QStringLiteral("stranger"));
    invite.replace("Content-Length: 0",
                   "Replaces: " + replaced + ";to-tag=not-ours;from-tag=not-theirs\r\nContent-Length: 0");
    const QByteArray callId = invite.mid(invite.indexOf("Call-ID: ") + 9).split('\r').first();
    stranger.send(invite, OperatorSip);

    QTRY_COMPARE_WITH_TIMEOUT(stranger.finalResponse(callId, "INVITE"), 481, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(op.notified->count(), 1, Timeout);
    QCOMPARE(
        op.notified->first().at(0).toString(),
        QStringLiteral("Incoming call refused: its Replaces header names no call of this phone (481 Call/Transaction "
                       "Does Not Exist)"));
    QCOMPARE(op.incoming->count(), 0);
    QCOMPARE(op.missed->count(), 0);
    // The call it named is untouched, and an ordinary INVITE still rings.
    QCOMPARE(op.cleared->count(), 0);
    stranger.send(rawInvite(StrangerSip, OperatorSip, QStringLiteral("stranger")), OperatorSip);
    QTRY_COMPARE_WITH_TIMEOUT(op.incoming->count(), 1, Timeout);
    QCOMPARE(op.incoming->first().at(1).toInt(), 2);
    QCOMPARE(op.notified->count(), 1);
}

QTEST_MAIN(TestEngineTransfer)
#include "tst_engine_transfer.moc"
