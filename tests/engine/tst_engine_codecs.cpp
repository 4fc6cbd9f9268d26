/*
 * Runs two phone engines in one process and has one call the other, to show how the configured
 * codec order shapes the codec both ends use. The engines are started once and shared by all
 * tests, so each test begins from the state that the cleanup after the previous one leaves. Most
 * checks go through one helper that sets both orders, places and answers a call, reads the codec
 * and hangs up. Signal counts accumulate across tests, so the helper compares them with values
 * taken just before dialling.
 */
#include "EnginePhone.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/IConfig.h"

#include <QTest>

// The codec order of the settings dialog decides what a call negotiates.
class TestEngineCodecs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void codecListHasNoSignallingPayloads();
    void orderDecidesTheNegotiatedCodec_data();
    void orderDecidesTheNegotiatedCodec();
    void unlistedCodecsAreDisabled();
    void orderSurvivesStoreAndLoad();
    void devicesAndInterfacesAreListed();

private:
    // Returns true only if the call was established, both ends report the same codec and the
    // caller saw it end. The codec is written only once the call is established; on an earlier
    // failure it keeps its old value.
    bool call(const QString& callerOrder, const QString& calleeOrder, QString* codec);

    std::unique_ptr<EnginePhone> a, b;
};

// Milliseconds, as an upper bound: a wait returns as soon as its condition holds. A single call
// can use it up to three times.
static constexpr int Timeout = 20000;

void TestEngineCodecs::initTestCase()
{
    a = std::make_unique<EnginePhone>(QStringLiteral("alice"), 5211, 25000);
    b = std::make_unique<EnginePhone>(QStringLiteral("bob"), 5212, 25200);
    // If either engine fails to report exactly one initialization, this function fails and Qt Test
    // runs none of the tests.
    QTRY_COMPARE_WITH_TIMEOUT(a->initialized->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(b->initialized->count(), 1, Timeout);
}

void TestEngineCodecs::cleanup()
{
    // An empty order puts back the default selection, so a list set by one test cannot restrict
    // the calls of the next.
    for (EnginePhone* p : {a.get(), b.get()}) {
        (*p)->HangUpLastCall();
        (*p)->Config()->SetCodecOrder(QString(), 0);
        (*p)->ApplyConfig();
    }
    QTest::qWait(300);
}

bool TestEngineCodecs::call(const QString& callerOrder, const QString& calleeOrder, QString* codec)
{
    (*a)->Config()->SetCodecOrder(callerOrder, 0);
    (*a)->ApplyConfig();
    (*b)->Config()->SetCodecOrder(calleeOrder, 0);
    (*b)->ApplyConfig();
    // Taken before dialling, since the signals may arrive at any time afterwards.
    const int incoming = b->incoming->count();
    const int established = a->established->count();
    const int cleared = a->cleared->count();
    (*a)->StartCall(b->uri());
    // A cleared call ends the wait too, so a refusal is noticed at once instead of after the full
    // timeout.
    if (!QTest::qWaitFor([&] { return b->incoming->count() > incoming || a->cleared->count() > cleared; }, Timeout))
        return false;
    if (a->cleared->count() > cleared)
        return false;
    (*b)->SetCurrentLine(b->incoming->last().at(1).toInt());
    (*b)->AnswerCall();
    if (!QTest::qWaitFor([&] { return a->established->count() > established || a->cleared->count() > cleared; },
                         Timeout))
        return false;
    if (a->cleared->count() > cleared)
        return false;
    // Only the caller's established signal was awaited; this lets events run on before both ends
    // are asked. The codecs must be read before hanging up, while the call still exists.
    QTest::qWait(300);
    *codec = a->engine->callCodec(a->engine->currentLine());
    const QString other = b->engine->callCodec(b->engine->currentLine());
    (*a)->HangUpLastCall();
    // A call that does not end would spoil the next case: it counts as a failure of this one.
    const bool ended = QTest::qWaitFor([&] { return a->cleared->count() > cleared; }, Timeout);
    return ended && *codec == other;
}

void TestEngineCodecs::codecListHasNoSignallingPayloads()
{
    IConfig* config = (*a)->Config();
    QVERIFY(config->CodecCount() >= 2);
    QStringList names;
    for (int i = 0; i < config->CodecCount(); ++i) {
        names.append(config->CodecName(i));
        QCOMPARE(config->CodecSelected(i), 1); // nothing chosen yet: every codec
    }
    QVERIFY2(names.contains(QStringLiteral("PCMU/8000")) && names.contains(QStringLiteral("PCMA/8000")),
             qPrintable(names.join(QLatin1Char(' '))));
    for (const QString& name : names)
        QVERIFY2(!name.startsWith(QLatin1String("telephone-event")), qPrintable(name));
}

void TestEngineCodecs::orderDecidesTheNegotiatedCodec_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("expected");
    QTest::addRow("PCMA first") << "PCMA/8000|PCMU/8000|" << "PCMA/8000";
    QTest::addRow("PCMU first") << "PCMU/8000|PCMA/8000|" << "PCMU/8000";
    // The order is given in lower case, yet the negotiated name is expected in upper case.
    QTest::addRow("names in any case") << "pcma/8000|pcmu/8000|" << "PCMA/8000";
}

void TestEngineCodecs::orderDecidesTheNegotiatedCodec()
{
    QFETCH(QString, order);
    QFETCH(QString, expected);
    QString codec;
    // Our order decides whether we offer or answer an offer of every codec.
    QVERIFY2(call(order, QString(), &codec), qPrintable(codec));
    QCOMPARE(codec, expected);
    IConfig* config = (*a)->Config();
    QCOMPARE(config->CodecName(0).toUpper(), expected.toUpper());
    QCOMPARE(config->CodecSelected(0), 1);
    // Listed codecs come first: two names fill indexes 0 and 1, so index 2 is the first one left
    // out.
    QCOMPARE(config->CodecSelected(2), 0);
}

void TestEngineCodecs::unlistedCodecsAreDisabled()
{
    QString codec;
    // The two lists share no codec, so there is nothing to agree on.
    QVERIFY(!call(QStringLiteral("PCMU/8000|"), QStringLiteral("PCMA/8000|"), &codec));
    QTRY_VERIFY_WITH_TIMEOUT(a->cleared->count() >= 1, Timeout);
    // The helper also returns false on a timeout; a SIP failure status, 400 or above, shows that
    // the call was really refused.
    QVERIFY(a->cleared->last().at(1).toInt() >= 400);
    // The callee prefers PCMA, but PCMU is the only name in both lists and wins.
    QVERIFY(call(QStringLiteral("PCMU/8000|"), QStringLiteral("PCMA/8000|PCMU/8000|"), &codec));
    QCOMPARE(codec, QStringLiteral("PCMU/8000"));
}

void TestEngineCodecs::orderSurvivesStoreAndLoad()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    (*a)->Config()->SetCodecOrder(QStringLiteral("PCMA/8000|PCMU/8000|"), 0);
    (*a)->Config()->Store(file);
    // A fresh object can know the order only from the file.
    EngineConfig loaded;
    QVERIFY(loaded.Load(file) > 0);
    QCOMPARE(loaded.CodecName(0), QStringLiteral("PCMA/8000"));
    QCOMPARE(loaded.CodecName(1), QStringLiteral("PCMU/8000"));
    // Loaded into a running engine, the order is what its next call negotiates.
    QVERIFY((*a)->Config()->Load(file) > 0);
    QString codec;
    // The helper overwrites the order with its arguments, so the loaded names are read back and
    // passed in.
    QVERIFY(call(a->engine->Config()->CodecName(0) + QLatin1Char('|') + (*a)->Config()->CodecName(1) + QLatin1Char('|'),
                 QString(), &codec));
    QCOMPARE(codec, QStringLiteral("PCMA/8000"));
}

void TestEngineCodecs::devicesAndInterfacesAreListed()
{
    IConfig* config = (*a)->Config();
    QStringList interfaces;
    for (int i = 0; i < config->NetworkInterfaceCount(); ++i)
        interfaces.append(config->NetworkInterface(i));
    QVERIFY2(interfaces.contains(QStringLiteral("127.0.0.1")), qPrintable(interfaces.join(QLatin1Char(' '))));
    for (int i = 0; i < config->PlaybackDeviceCount(); ++i)
        QVERIFY(!config->PlaybackDevice(i).isEmpty());
    // Unknown names fall back to the default devices: no error, and calls still work.
    config->SetActivePlaybackDevice(QStringLiteral("no such speaker"));
    config->SetActiveRecordDevice(QString());
    config->SetActiveVideoDevice(QStringLiteral("no such camera"));
    config->SetEchoCancelationEnabled(0);
    config->SetNoiseReductionEnabled(1);
    config->SetAutoGainControlEnabled(1);
    // Drops earlier notifications, so the final check covers just this configuration and call.
    a->notified->clear();
    (*a)->ApplyConfig();
    QString codec;
    QVERIFY(call(QString(), QString(), &codec));
    QVERIFY(a->notified->isEmpty());
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestEngineCodecs)
#include "tst_engine_codecs.moc"
