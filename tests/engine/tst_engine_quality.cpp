// Call quality over a loopback that really loses packets: two engines of ours, and nftables dropping a share of the
// media on their RTP ports. Runs in a network namespace of its own (private-net.sh), so it needs root.
#include "EnginePhone.h"

#include "engine/IConfig.h"
#include "telephony/TCallQualityTracker.h"

#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace {

constexpr int Timeout = 20000;
constexpr int OperatorRtp = 42000;
constexpr int CustomerRtp = 42100;
constexpr int RtpCount = 100;

// One nft command; its error text when it fails.
QString nft(const QString& script)
{
    QProcess process;
    process.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    process.write(script.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("nft failed: ") + QString::fromLocal8Bit(process.readAllStandardError()) +
               process.errorString();
    return QString();
}

} // namespace

class TestEngineQuality : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void lostMediaIsToldWithinTenSeconds_data();
    void lostMediaIsToldWithinTenSeconds();
    void cleanLinkStaysQuiet();

private:
    // The operator calls the customer, who answers; false when the call did not come up.
    bool callUp();
    void hangUp();

    std::unique_ptr<EnginePhone> op, customer;
    std::unique_ptr<TCallQualityTracker> tracker;
    std::unique_ptr<QSignalSpy> told;
    std::unique_ptr<QSignalSpy> measures;
    // Since the operator's call was established.
    QElapsedTimer established;
};

void TestEngineQuality::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root: it runs in a network namespace of its own and drops packets there with nftables");
    if (qEnvironmentVariable("VONTEL_PRIVATE_NET") != QLatin1String("1"))
        QSKIP("run it through private-net.sh (as ctest does): the packet filter must not touch this machine's network");
    QCOMPARE(nft(QStringLiteral("add table inet vontel\n"
                                "add chain inet vontel in { type filter hook input priority 0; }\n")),
             QString());
    op = std::make_unique<EnginePhone>(QStringLiteral("op"), 5811, OperatorRtp, QString(), RtpCount);
    customer = std::make_unique<EnginePhone>(QStringLiteral("customer"), 5812, CustomerRtp, QString(), RtpCount);
    QTRY_COMPARE_WITH_TIMEOUT(op->initialized->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(customer->initialized->count(), 1, Timeout);
    // The operator's side as the call model judges it, with the default limits.
    tracker = std::make_unique<TCallQualityTracker>(IKestPhone::LineCount);
    const TCallQualityTracker::Limits limits = tracker->limitsFrom(*(*op)->Config());
    connect(op->engine.get(), &IKestPhone::OnCallQuality, tracker.get(),
            [this, limits](int LineId, const CallQuality& q) { tracker->Measured(LineId, q, limits); });
    told = std::make_unique<QSignalSpy>(tracker.get(), &TCallQualityTracker::statusLine);
    measures = std::make_unique<QSignalSpy>(op->engine.get(), &IKestPhone::OnCallQuality);
    if (qEnvironmentVariableIsSet("QUALITY_TRACE"))
        connect(op->engine.get(), &IKestPhone::OnCallQuality, this, [](int, const CallQuality& q) {
            qInfo("%s %f", qPrintable(TCallQualityTracker::figuresText(q)), q.rating);
        });
}

void TestEngineQuality::cleanup()
{
    if (!op)
        return;
    hangUp();
    QCOMPARE(nft(QStringLiteral("flush chain inet vontel in\n")), QString());
}

bool TestEngineQuality::callUp()
{
    op->clearSpies();
    customer->clearSpies();
    (*op)->StartCall(customer->uri());
    if (!QTest::qWaitFor([&] { return customer->incoming->count() > 0; }, Timeout))
        return false;
    (*customer)->SetCurrentLine(customer->incoming->last().at(1).toInt());
    (*customer)->AnswerCall();
    if (!QTest::qWaitFor([&] { return op->established->count() > 0; }, Timeout))
        return false;
    established.start();
    tracker->CallEstablished(1);
    return true;
}

void TestEngineQuality::hangUp()
{
    const int cleared = int(op->cleared->count());
    op->hangUpAll();
    QVERIFY(QTest::qWaitFor([&] { return op->cleared->count() > cleared; }, Timeout));
    tracker->CallEnded(1);
    told->clear();
    measures->clear();
}

void TestEngineQuality::lostMediaIsToldWithinTenSeconds_data()
{
    QTest::addColumn<int>("fromPort");
    QTest::addColumn<int>("toPort");
    QTest::addColumn<int>("withinMs");
    QTest::addRow("both ways") << OperatorRtp << CustomerRtp + RtpCount - 1 << 10000;
    // What the customer sends the operator: the operator's own readings see it.
    QTest::addRow("the operator's ear") << OperatorRtp << OperatorRtp + RtpCount - 1 << 10000;
    // What the operator sends the customer ("I can't hear you"): only the customer's receiver reports tell, and the
    // first of them comes about 5 s into the call.
    QTest::addRow("the customer's ear") << CustomerRtp << CustomerRtp + RtpCount - 1 << 16000;
}

// 8 % of the media packets (RTP and RTCP) to the chosen ports are dropped from the start of the call.
void TestEngineQuality::lostMediaIsToldWithinTenSeconds()
{
    QFETCH(int, fromPort);
    QFETCH(int, toPort);
    QFETCH(int, withinMs);
    QCOMPARE(nft(QStringLiteral("add rule inet vontel in udp dport %1-%2 numgen random mod 100 < 8 drop\n")
                     .arg(fromPort)
                     .arg(toPort)),
             QString());
    QVERIFY(callUp());
    QTRY_VERIFY_WITH_TIMEOUT(!told->isEmpty(), withinMs);
    const QString line = told->first().at(0).toString();
    qInfo("after %lld ms: %s", established.elapsed(), qPrintable(line));
    QVERIFY2(line.startsWith(QStringLiteral("Linha 1: qualidade ruim (perda ")), qPrintable(line));
    QVERIFY(tracker->line(1).poor);
    QVERIFY(tracker->line(1).last.lossPercent > IConfig::DefaultQualityLossPercent);
}

// 30 s of a call on a clean loopback: measures come every 2 s and none is poor.
void TestEngineQuality::cleanLinkStaysQuiet()
{
    QVERIFY(callUp());
    QTest::qWait(30000);
    QVERIFY2(told->isEmpty(), qPrintable(told->isEmpty() ? QString() : told->first().at(0).toString()));
    QVERIFY2(measures->count() >= 12, qPrintable(QString::number(measures->count())));
    const TLineQuality& line = tracker->line(1);
    QVERIFY(line.measured);
    QVERIFY(!line.poor);
    qInfo("last measure: %s", qPrintable(TCallQualityTracker::figuresText(line.last)));
    QCOMPARE(line.last.lossPercent, 0.0);
    QVERIFY(line.last.jitterMs >= 0 && line.last.jitterMs < IConfig::DefaultQualityJitterMs);
    QVERIFY(line.last.roundTripMs >= 0 && line.last.roundTripMs < IConfig::DefaultQualityRoundTripMs);
    QVERIFY(line.last.rating >= 4);
}

QTEST_MAIN(TestEngineQuality)
#include "tst_engine_quality.moc"
