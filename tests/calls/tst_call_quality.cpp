// The call quality the engine measures, as the model keeps it and the window shows it: the line button's tooltip
// and colour, the status-log lines of a poor call, its recovery and its summary, on a scripted engine.
#include "tests/support/WindowFixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

CallQuality quality(double loss, double jitter, double roundTrip, double rating = -1)
{
    CallQuality q;
    q.lossPercent = loss;
    q.jitterMs = jitter;
    q.roundTripMs = roundTrip;
    q.rating = rating;
    return q;
}

// A call answered on line 2 with its history row open, and a clock the test moves.
struct QualityWindow
{
    explicit QualityWindow(const QVariantMap& settings = {})
    {
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            f.engine->config.values.insert(it.key(), it.value());
        f.form().Calls().quality().setClock([this] { return now; });
        row = f.callWithOpenRow(2, HistoryTable::Received);
        captionColour = f.ui().Line1Button->palette().color(QPalette::ButtonText);
    }

    // The engine's measure of line 2 at the given moment.
    void measure(qint64 at, const CallQuality& q)
    {
        now = at;
        emit f.engine->OnCallQuality(2, q);
    }
    QStringList logSince(int lines) const { return f.logLines().mid(lines); }
    QPushButton* button() { return f.ui().Line2Button; }
    bool shownPoor() { return button()->palette().color(QPalette::ButtonText) != captionColour; }
    // FIM of the call's row, read beside the program's own connection.
    bool rowClosed() const
    {
        bool closed = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("quality-check"));
            db.setDatabaseName(f.window->Ui().Edit1->text());
            if (!db.open())
                qFatal("%s", qPrintable(db.lastError().text()));
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT FIM FROM LIGACOES_RECEBIDAS WHERE LIGACAO = ?"));
            query.addBindValue(row);
            if (!query.exec() || !query.next())
                qFatal("row %lld not found", row);
            closed = !query.value(0).isNull();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("quality-check"));
        return closed;
    }

    WindowFixture f{WindowFixture::onEmbeddedDatabase()};
    qint64 row = 0;
    qint64 now = 0;
    QColor captionColour;
};

} // namespace

class TestCallQuality : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QDir().mkpath(QDir::tempPath())); }
    void poorCallIsToldAfterFiveSeconds_data();
    void poorCallIsToldAfterFiveSeconds();
    void shortPoorSpellsStayOutOfTheLog_data();
    void shortPoorSpellsStayOutOfTheLog();
    void callEndGivesSummary();
    void limitsFromTheSettings_data();
    void limitsFromTheSettings();
    void allLimitsOffLeaveTheLineAsItWas();
};

void TestCallQuality::poorCallIsToldAfterFiveSeconds_data()
{
    QTest::addColumn<CallQuality>("poor");
    QTest::addColumn<QString>("told");
    QTest::addRow("lost packets") << quality(6, 10, 180, 2.1)
                                  << QStringLiteral("Linha 2: qualidade ruim (perda 6 %, jitter 10 ms, atraso 180 ms)");
    QTest::addRow("jitter") << quality(0, 75.4, 20)
                            << QStringLiteral("Linha 2: qualidade ruim (perda 0 %, jitter 75 ms, atraso 20 ms)");
    QTest::addRow("round trip, loss just under")
        << quality(4.96, 3, 450) << QStringLiteral("Linha 2: qualidade ruim (perda 5 %, jitter 3 ms, atraso 450 ms)");
    QTest::addRow("loss just over") << quality(5.3, -1, -1) << QStringLiteral("Linha 2: qualidade ruim (perda 5,3 %)");
}

// The button turns at once; the log waits until the call has been poor for 5 s, says it once, and says when it
// recovers. Neither line ends the call's row or its recording.
void TestCallQuality::poorCallIsToldAfterFiveSeconds()
{
    QFETCH(CallQuality, poor);
    QFETCH(QString, told);
    QualityWindow w;
    QVERIFY(w.row > 0);
    const int lines = int(w.f.logLines().size());
    const int operations = int(w.f.engine->calls.size());
    QVERIFY(w.button()->toolTip().isEmpty());

    w.measure(0, quality(0, 2, 1, 4.4));
    QCOMPARE(w.button()->toolTip(),
             QStringLiteral("Qualidade boa: perda 0 %, jitter 2 ms, atraso 1 ms (nota 4,4 de 5)"));
    QVERIFY(!w.shownPoor());

    // Each measure covers the 2 s since the one before: poor from 0 on, told once that reaches 5 s.
    for (qint64 at : {2000, 4000})
        w.measure(at, poor);
    QVERIFY(w.shownPoor());
    QVERIFY(w.button()->toolTip().startsWith(QStringLiteral("Qualidade ruim: ")));
    QVERIFY(w.f.form().Calls().quality().line(2).poor);
    QVERIFY(!w.f.form().Calls().quality().line(1).measured);
    QCOMPARE(w.logSince(lines), QStringList());

    w.measure(6000, poor);
    w.measure(8000, poor);
    QCOMPARE(w.logSince(lines), QStringList{told});
    // Other lines keep their look.
    QCOMPARE(w.f.ui().Line1Button->palette().color(QPalette::ButtonText), w.captionColour);

    // The line shows each measure as it comes; the log says the call recovered at the second good one in a row.
    w.measure(10000, quality(1, 5, 30));
    QVERIFY(!w.shownPoor());
    QCOMPARE(w.logSince(lines), QStringList{told});
    w.measure(12000, quality(1, 5, 30));
    QCOMPARE(w.logSince(lines), (QStringList{told, QStringLiteral("Linha 2: qualidade normalizada")}));
    QVERIFY(!w.shownPoor());

    QVERIFY(!w.rowClosed());
    QCOMPARE(w.f.engine->calls.mid(operations), QStringList());
    QVERIFY(w.f.form().Calls().GetLine(2).IsCallEstablished);
    QVERIFY(w.f.boxes.isEmpty());
}

// Two good measures in a row start the 5 s afresh, from where the next poor one began measuring; one alone, as a
// lossy link gives now and then, does not.
void TestCallQuality::shortPoorSpellsStayOutOfTheLog_data()
{
    QTest::addColumn<QList<qint64>>("good");
    QTest::addColumn<qint64>("toldAt");
    QTest::addRow("two good measures end the spell") << QList<qint64>{4900, 5900} << qint64(11000);
    QTest::addRow("one good measure does not") << QList<qint64>{4900} << qint64(6900);
}

void TestCallQuality::shortPoorSpellsStayOutOfTheLog()
{
    QFETCH(QList<qint64>, good);
    QFETCH(qint64, toldAt);
    QualityWindow w;
    const int lines = int(w.f.logLines().size());
    const CallQuality poor = quality(9, 10, 50);
    w.measure(0, quality(0, 10, 50));
    for (qint64 at : {2000, 4000})
        w.measure(at, poor);
    for (qint64 at : good)
        w.measure(at, quality(0, 10, 50));
    for (qint64 at : {6900, 8900, 10800, 11000}) {
        QCOMPARE(w.logSince(lines), QStringList());
        w.measure(at, poor);
        if (at == toldAt)
            break;
    }
    QCOMPARE(w.logSince(lines),
             QStringList{QStringLiteral("Linha 2: qualidade ruim (perda 9 %, jitter 10 ms, atraso 50 ms)")});
}

// The end of a measured call adds its averages after the engine's line; the line looks as before. A call the engine
// never measured ends as it always did.
void TestCallQuality::callEndGivesSummary()
{
    QualityWindow w;
    w.measure(0, quality(1, 10, 40, 4.0));
    w.measure(2000, quality(2, 20, 60, 4.5));
    w.measure(4000, quality(30, 200, 900, -1));
    const int lines = int(w.f.logLines().size());
    emit w.f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 2);
    QCOMPARE(w.logSince(lines),
             (QStringList{QStringLiteral("Call completed. Linha: 2. Status: 0"),
                          QStringLiteral("Linha 2: qualidade da chamada — perda média 11 %, jitter médio 77 ms, "
                                         "atraso médio 333 ms, nota média 4,3 de 5")}));
    QVERIFY(w.rowClosed());
    QVERIFY(w.button()->toolTip().isEmpty());
    QVERIFY(!w.shownPoor());
    // Measures that arrive after the end are stale.
    emit w.f.engine->OnCallQuality(2, quality(50, 50, 50));
    QVERIFY(w.button()->toolTip().isEmpty());

    const qint64 unmeasured = w.f.callWithOpenRow(3, HistoryTable::Received);
    QVERIFY(unmeasured > 0);
    const int before = int(w.f.logLines().size());
    emit w.f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 3);
    QCOMPARE(w.logSince(before), QStringList{QStringLiteral("Call completed. Linha: 3. Status: 0")});
}

void TestCallQuality::limitsFromTheSettings_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<CallQuality>("measured");
    QTest::addColumn<bool>("poor");
    QTest::addColumn<QStringList>("told");
    const QVariantMap defaults;
    QTest::addRow("defaults, each just under") << defaults << quality(5, 60, 400) << false << QStringList();
    QTest::addRow("defaults, round trip over") << defaults << quality(0, 0, 401) << true << QStringList();
    QTest::addRow("loss limit raised") << QVariantMap{{"QualityLossPercent", 10}} << quality(8, 0, 0) << false
                                       << QStringList();
    QTest::addRow("jitter limit lowered")
        << QVariantMap{{"QualityJitterMs", 20}} << quality(0, 25, 0) << true << QStringList();
    QTest::addRow("jitter unchecked") << QVariantMap{{"QualityJitterMs", 0}} << quality(0, 500, 0) << false
                                      << QStringList();
    QTest::addRow("out of range keeps the default")
        << QVariantMap{{"QualityRoundTripMs", -5}, {"QualityLossPercent", 101}} << quality(6, 0, 450) << true
        << QStringList{QStringLiteral("Configuração QualityLossPercent inválida (101): deve estar entre 0 e 100; "
                                      "usado 5"),
                       QStringLiteral("Configuração QualityRoundTripMs inválida (-5): deve estar entre 0 e 60000; "
                                      "usado 400")};
}

void TestCallQuality::limitsFromTheSettings()
{
    QFETCH(QVariantMap, settings);
    QFETCH(CallQuality, measured);
    QFETCH(bool, poor);
    QFETCH(QStringList, told);
    QualityWindow w(settings);
    const int lines = int(w.f.logLines().size());
    w.measure(0, measured);
    w.measure(2000, measured);
    QCOMPARE(w.f.form().Calls().quality().line(2).poor, poor);
    QCOMPARE(w.shownPoor(), poor);
    // Told once, however many measures follow.
    QCOMPARE(w.logSince(lines), told);
}

// With every limit 0 the operator wants no quality marks: measures change nothing that can be seen.
void TestCallQuality::allLimitsOffLeaveTheLineAsItWas()
{
    QualityWindow w({{"QualityLossPercent", 0}, {"QualityJitterMs", 0}, {"QualityRoundTripMs", 0}});
    const int lines = int(w.f.logLines().size());
    for (qint64 at : {0, 2000, 4000, 6000, 8000})
        w.measure(at, quality(40, 300, 900, 0.5));
    QVERIFY(w.button()->toolTip().isEmpty());
    QVERIFY(!w.shownPoor());
    emit w.f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 2);
    QCOMPARE(w.logSince(lines), QStringList{QStringLiteral("Call completed. Linha: 2. Status: 0")});
}

QTEST_MAIN(TestCallQuality)
#include "tst_call_quality.moc"
