// The screen-pop's templates filled for a call: what a caller sends only ever fills placeholders.
#include "core/ScreenPopTemplate.h"

#include <QTest>

using ScreenPopTemplate::Call;

// Runs templates for a command line and for a web address through ScreenPopTemplate, with fixed
// call values, and compares what comes out. Qt Test calls a slot ending in _data first, then runs
// its namesake once per row, with QFETCH reading the columns by name. Usable templates must give
// exact results. Unusable ones must give no result and a non-empty error text.
class TestScreenPopTemplate : public QObject
{
    Q_OBJECT

private slots:
    void command_data();
    void command();
    void unusableCommands_data();
    void unusableCommands();
    void url_data();
    void url();
    void unusableUrls_data();
    void unusableUrls();
};

// Used both as the input and as the expected argument, so the filled text must equal it character
// for character. Its own %n and %% must come out unchanged, which fails if filled text is scanned
// for placeholders again.
static QString hostileAddress()
{
    return QStringLiteral("\"x\"; rm -rf / $(reboot) `id` '\n\t%n %% ") + QString(1000, QLatin1Char('9')) +
           QStringLiteral(" <sip:666@evil>");
}

void TestScreenPopTemplate::command_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("ordinary") << "/usr/bin/crm --number %n --line %l --call %c"
                              << "sip:2001@pbx"
                              << "/usr/bin/crm" << QStringList{"--number", "20017", "--line", "3", "--call", "42"};
    // Two placeholders in one word still make one argument, and & has no special meaning because
    // no shell reads the line.
    QTest::newRow("placeholder inside a word") << "/opt/crm/pop number=%n&from=%a"
                                               << "sip:2001@pbx"
                                               << "/opt/crm/pop" << QStringList{"number=20017&from=sip:2001@pbx"};
    // Quotes group blanks into a word and are then removed, even when they open halfway through
    // it: x"y z" becomes the single argument xy z.
    QTest::newRow("quoted words") << "\"/opt/my crm/pop\" \"caller %a\" x\"y z\""
                                  << "sip:2001@pbx"
                                  << "/opt/my crm/pop" << QStringList{"caller sip:2001@pbx", "xy z"};
    // %% gives one percent sign, while the unknown %x and a lone % at the end stay as written.
    QTest::newRow("percent signs") << "/bin/echo 100%% %x %"
                                   << ""
                                   << "/bin/echo" << QStringList{"100%", "%x", "%"};
    // An empty value or an empty pair of quotes still yields an argument, so later arguments keep
    // their positions.
    QTest::newRow("empty address") << "/bin/echo [%a] \"\""
                                   << ""
                                   << "/bin/echo" << QStringList{"[]", ""};
    // Quotes, ';', $(…), a newline and 1,000 characters: inert text inside the one argument.
    QTest::newRow("hostile address") << "/bin/echo %a" << hostileAddress() << "/bin/echo"
                                     << QStringList{hostileAddress()};
    // The template reads as a, %a, b. The address is x, NUL, y, so the result is axyb.
    QTest::newRow("NUL dropped") << "/bin/echo a%ab" << QStringLiteral("x") + QChar(0) + QStringLiteral("y")
                                 << "/bin/echo" << QStringList{"axyb"};
    QTest::newRow("blanks around") << "  /bin/echo   %l  "
                                   << ""
                                   << "/bin/echo" << QStringList{"3"};
}

void TestScreenPopTemplate::command()
{
    QFETCH(QString, templ);
    QFETCH(QString, address);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    QString error;
    const auto filled =
        ScreenPopTemplate::command(templ, {QStringLiteral("20017"), address, 3, QStringLiteral("42")}, &error);
    // A failed check returns from the test here, so the dereferences below run only on a filled
    // result.
    QVERIFY2(filled, qPrintable(error));
    QCOMPARE(filled->program, program);
    QCOMPARE(filled->arguments, arguments);
}

void TestScreenPopTemplate::unusableCommands_data()
{
    QTest::addColumn<QString>("templ");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("relative program") << "crm %n";
    // Starts with a slash, yet is refused: the program's path must be fixed by the template, not
    // by the call.
    QTest::newRow("program from a placeholder") << "/usr/bin/%a";
    QTest::newRow("unbalanced quote") << "/usr/bin/crm \"%n";
}

void TestScreenPopTemplate::unusableCommands()
{
    QFETCH(QString, templ);
    // commandProblem sees only the template, so these faults must be found before there is a call.
    // command() must refuse the same templates by itself.
    QVERIFY(!ScreenPopTemplate::commandProblem(templ).isEmpty());
    QString error;
    QVERIFY(!ScreenPopTemplate::command(templ, {}, &error));
    QVERIFY(!error.isEmpty());
}

void TestScreenPopTemplate::url_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ordinary") << "https://crm.example/pop?n=%n&l=%l&c=%c"
                              << "sip:2001@pbx"
                              << "https://crm.example/pop?n=20017&l=3&c=42";
    QTest::newRow("address encoded") << "http://crm.example/pop?a=%a"
                                     << "\"Ana\" <sip:2001@pbx>"
                                     << "http://crm.example/pop?a=%22Ana%22%20%3Csip%3A2001%40pbx%3E";
    // Encoding & = and # keeps the address inside parameter a. Filled in raw, it would add a
    // second x and turn the rest into a fragment.
    QTest::newRow("no query trickery") << "http://crm.example/pop?a=%a&x=1"
                                       << "y&x=2#frag"
                                       << "http://crm.example/pop?a=y%26x%3D2%23frag&x=1";
    QTest::newRow("empty address") << "http://crm.example/%a"
                                   << ""
                                   << "http://crm.example/";
}

void TestScreenPopTemplate::url()
{
    QFETCH(QString, templ);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QString error;
    const QUrl filled =
        ScreenPopTemplate::url(templ, {QStringLiteral("20017"), address, 3, QStringLiteral("42")}, &error);
    QVERIFY2(filled.isValid(), qPrintable(error));
    // FullyEncoded keeps the percent escapes in the compared text; the default form may decode
    // some of them and hide a difference.
    QCOMPARE(filled.toString(QUrl::FullyEncoded), expected);
}

void TestScreenPopTemplate::unusableUrls_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("address");
    QTest::newRow("file scheme") << "file:///home/op/%n"
                                 << "";
    QTest::newRow("javascript") << "javascript:alert(%a)"
                                << "";
    QTest::newRow("no host") << "http:///pop"
                             << "";
    // Filled in, this would be a well-formed address, so checking only the finished URL for a host
    // would not refuse it.
    QTest::newRow("host from the caller") << "http://%a/pop"
                                          << "evil.example";
    QTest::newRow("host completed by the caller") << "http://crm%a.example/pop"
                                                  << "@evil";
}

void TestScreenPopTemplate::unusableUrls()
{
    QFETCH(QString, templ);
    QFETCH(QString, address);
    QString error;
    // An invalid QUrl is how url() reports refusal, where command() returns an empty result.
    QVERIFY(!ScreenPopTemplate::url(templ, {QStringLiteral("1"), address, 1, QString()}, &error).isValid());
    QVERIFY(!error.isEmpty());
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestScreenPopTemplate)
#include "tst_screen_pop_template.moc"
