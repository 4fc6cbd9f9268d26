/*
 * Checks the digit string taken from a caller's address: the ASCII digits up to the first blank,
 * in order, with everything else dropped. Each row of the data slot pairs an address with the
 * string expected, and the test slot compares the two. Digits of the host and port count as well,
 * because the scan does not stop at the @ sign.
 */
#include "telephony/CallerDigits.h"

#include <QTest>

class TestCallerDigits : public QObject
{
    Q_OBJECT

private slots:
    void digits_data();
    void digits();
};

void TestCallerDigits::digits_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::addRow("user part") << QStringLiteral("sip:2001@pbx.example") << QStringLiteral("2001");
    QTest::addRow("host digits too") << QStringLiteral("sip:2001@pbx7") << QStringLiteral("20017");
    QTest::addRow("ip host") << QStringLiteral("sip:2001@10.0.0.5:5060") << QStringLiteral("2001100055060");
    QTest::addRow("letters between") << QStringLiteral("12a3 45") << QStringLiteral("123");
    QTest::addRow("display name without digits") << QStringLiteral("\"Maria Silva\" <sip:2001@pbx>") << QString();
    QTest::addRow("display name of digits") << QStringLiteral("2001 <sip:2001@pbx>") << QStringLiteral("2001");
    QTest::addRow("leading blank") << QStringLiteral(" sip:2001@pbx") << QString();
    QTest::addRow("no digits") << QStringLiteral("sip:maria@pbx") << QString();
    QTest::addRow("empty") << QString() << QString();
    QTest::addRow("tab is not a blank") << QStringLiteral("20\t01") << QStringLiteral("2001");
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, \x01
    // and the 1 would be read as one escape.
    QTest::addRow("control characters") << QStringLiteral("2\r0\n0\x01"
                                                          "1")
                                        << QStringLiteral("2001");
    // These bytes are the Arabic-Indic digits 1 and 2, which QChar::isDigit would accept; only the
    // ASCII 34 is kept.
    QTest::addRow("non-ASCII digits dropped") << QString::fromUtf8("\xd9\xa1\xd9\xa2"
                                                                   "34")
                                              << QStringLiteral("34");
    QTest::addRow("no-break space is not a blank") << QString::fromUtf8("20\xc2\xa0"
                                                                        "01")
                                                   << QStringLiteral("2001");
    // All 500 nines come back, so no length limit cuts them; the 1 after the blank is dropped.
    QTest::addRow("long address") << QStringLiteral("sip:") + QString(500, QLatin1Char('9')) + QStringLiteral(" x1")
                                  << QString(500, QLatin1Char('9'));
}

void TestCallerDigits::digits()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(CallerDigits(address), expected);
}

QTEST_APPLESS_MAIN(TestCallerDigits)
#include "tst_caller_digits.moc"
