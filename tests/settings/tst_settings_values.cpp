/*
 * Pins down how text from the settings dialog becomes stored values. parseIntegerField() has to
 * skip leading blanks, accept one optional sign and then require ASCII digits up to the end;
 * anything else, or a number outside int, gives 0. codecOrderString() has to close each name with
 * a bar. Both are checked through data tables, without an application object.
 */
#include "settings/SettingsValues.h"

#include <QTest>

#include <limits>

class TestSettingsValues : public QObject
{
    Q_OBJECT

private slots:
    void integerField_data();
    void integerField();
    void codecOrder_data();
    void codecOrder();
};

void TestSettingsValues::integerField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::addRow("plain") << "5060" << 5060;
    QTest::addRow("leading spaces") << "  5060" << 5060;
    QTest::addRow("leading tab") << "\t5060" << 5060;
    // Blanks are tolerated in front only; any character after the digits rejects the whole text
    // instead of keeping the 5060 already read.
    QTest::addRow("trailing space") << "5060 " << 0;
    QTest::addRow("trailing letter") << "50a" << 0;
    QTest::addRow("letters") << "porta" << 0;
    QTest::addRow("empty") << "" << 0;
    QTest::addRow("blanks only") << "   " << 0;
    QTest::addRow("sign only") << "-" << 0;
    QTest::addRow("two signs") << "+-1" << 0;
    QTest::addRow("blank after sign") << "- 1" << 0;
    QTest::addRow("inner blank") << "50 60" << 0;
    QTest::addRow("plus") << "+7" << 7;
    QTest::addRow("negative") << "-1" << -1;
    // No port range is applied here, so 70000 comes through unchanged.
    QTest::addRow("above a port") << "70000" << 70000;
    QTest::addRow("leading zeros") << "007" << 7;
    QTest::addRow("largest") << "2147483647" << std::numeric_limits<int>::max();
    // Out of range gives 0, neither wrapped to a negative number nor clamped to the largest int.
    QTest::addRow("one above largest") << "2147483648" << 0;
    QTest::addRow("smallest") << "-2147483648" << std::numeric_limits<int>::min();
    QTest::addRow("one below smallest") << "-2147483649" << 0;
    // Too long even for a 64-bit accumulator, so overflow has to be caught while reading the
    // digits, not just afterwards.
    QTest::addRow("far beyond 64 bits") << "99999999999999999999999" << 0;
    QTest::addRow("hexadecimal") << "0x10" << 0;
    QTest::addRow("non-ASCII digits") << QStringLiteral("\u0663\u0664") << 0;
    QTest::addRow("full-width digits") << QStringLiteral("\uFF15\uFF10") << 0;
}

void TestSettingsValues::integerField()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(parseIntegerField(text), expected);
}

void TestSettingsValues::codecOrder_data()
{
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("expected");

    QTest::addRow("none") << QStringList() << "";
    QTest::addRow("one") << QStringList{"PCMU"} << "PCMU|";
    QTest::addRow("two, last one also closed") << QStringList{"opus", "PCMA"} << "opus|PCMA|";
    // Nothing is escaped: "x|y" adds its own bar, so splitting this result would give three names
    // from two.
    QTest::addRow("names go as they are") << QStringList{"G.729 a", "x|y"} << "G.729 a|x|y|";
}

void TestSettingsValues::codecOrder()
{
    QFETCH(QStringList, enabled);
    QFETCH(QString, expected);
    QCOMPARE(codecOrderString(enabled), expected);
}

QTEST_APPLESS_MAIN(TestSettingsValues)
#include "tst_settings_values.moc"
