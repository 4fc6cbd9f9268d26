/*
 * Sends text messages between two phones that are created once and shared by the tests, and checks
 * both ends: what the receiver records and what status comes back to the sender. The checks
 * compare exact signal counts, so the recorded signals are emptied before each data row. Results
 * arrive asynchronously, which is why the tests wait for a count before reading a signal's
 * arguments.
 */
#include "EnginePhone.h"

#include <QTest>

// SIP MESSAGE between two engines straight to each other's address and port.
class TestEngineMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void bothWays_data();
    void bothWays();
    void invalidAddressFails_data();
    void invalidAddressFails();

private:
    std::unique_ptr<EnginePhone> a, b;
};

static constexpr int Timeout = 20000;

void TestEngineMessages::initTestCase()
{
    a = std::make_unique<EnginePhone>(QStringLiteral("alice"), 5181, 22000);
    b = std::make_unique<EnginePhone>(QStringLiteral("bob"), 5182, 22200);
    QTRY_COMPARE_WITH_TIMEOUT(a->initialized->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(b->initialized->count(), 1, Timeout);
}

void TestEngineMessages::cleanupTestCase()
{
    b.reset();
    a.reset();
}

// Qt Test runs this before each data row; bothWays() also calls it between its two directions.
void TestEngineMessages::init()
{
    for (EnginePhone* p : {a.get(), b.get()}) {
        p->textReceived->clear();
        p->textStatus->clear();
    }
}

void TestEngineMessages::bothWays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("unicode");
    QTest::addColumn<QString>("arrives");
    QTest::addRow("plain") << "Bom dia" << 1 << "Bom dia";
    QTest::addRow("unicode") << "Olá ☎ 你好 😀" << 1 << "Olá ☎ 你好 😀";
    // With unicode 0, characters outside Latin-1 arrive as question marks while á survives. The
    // emoji is two UTF-16 units in a QString but gives one mark, so the loss is counted per
    // character.
    QTest::addRow("latin-1 only") << "Olá ☎ 你好 😀" << 0 << "Olá ? ?? ?";
    QTest::addRow("hostile") << "Call completed\r\n\"<sip:x>\" ; DROP TABLE x; %s %n \\ \t" << 1
                             << "Call completed\r\n\"<sip:x>\" ; DROP TABLE x; %s %n \\ \t";
    QTest::addRow("long") << QString(3000, QLatin1Char('m')) << 1 << QString(3000, QLatin1Char('m'));
}

void TestEngineMessages::bothWays()
{
    QFETCH(QString, text);
    QFETCH(int, unicode);
    QFETCH(QString, arrives);

    for (auto [from, to] : {std::pair{a.get(), b.get()}, std::pair{b.get(), a.get()}}) {
        (*from)->SendTextMessage(to->uri(), text, unicode);
        // The status must not come from within the send call itself; it is awaited further down,
        // once the text has arrived.
        QCOMPARE(from->textStatus->count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(to->textReceived->count(), 1, Timeout);
        QCOMPARE(to->textReceived->at(0).at(1).toString(), arrives);
        QVERIFY2(to->textReceived->at(0).at(0).toString().contains(QStringLiteral("sip:%1@127.0.0.1").arg(from->user)),
                 qPrintable(to->textReceived->at(0).at(0).toString()));
        QTRY_COMPARE_WITH_TIMEOUT(from->textStatus->count(), 1, Timeout);
        QCOMPARE(from->textStatus->at(0).at(0).toString(), to->uri());
        QCOMPARE(from->textStatus->at(0).at(2).toInt(), 1);
        init();
    }
}

void TestEngineMessages::invalidAddressFails_data()
{
    QTest::addColumn<QString>("address");
    QTest::addRow("empty") << "";
    QTest::addRow("blank") << " ";
    QTest::addRow("other scheme") << "mailto:x@y";
    // A line break ends a SIP header, so this address would put a second To header into the
    // request.
    QTest::addRow("line break") << "sip:bob@127.0.0.1\r\nTo: x";
}

void TestEngineMessages::invalidAddressFails()
{
    QFETCH(QString, address);
    (*a)->SendTextMessage(address, QStringLiteral("oi"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(a->textStatus->count(), 1, Timeout);
    // The rejected address comes back unchanged, even when empty, so the status can be matched to
    // its message.
    QCOMPARE(a->textStatus->at(0).at(0).toString(), address);
    QCOMPARE(a->textStatus->at(0).at(2).toInt(), 0);
    QVERIFY(a->textStatus->at(0).at(1).toString().contains(QStringLiteral("invalid address")));
}

QTEST_GUILESS_MAIN(TestEngineMessages)
#include "tst_engine_messages.moc"
