// Times TSipPhoneForm::TabSheet3Show, the received-calls tab's reload of the operator's 200 newest calls, on the
// real window over a scripted engine, against SQLite and PostgreSQL databases of 10 000 and 1 000 000 calls.
// All windows stay open and take turns, so drift on a noisy machine touches every case alike.
//   bench_history_scale --work DIR --pg-small STATE --pg-large STATE [--runs N]
//   bench_history_scale --callgrind SQLITE_FILE|STATE   one reload collected by callgrind (--collect-atstart=no)
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "bench/historyscale/HistoryFill.h"
#include "core/LocalFiles.h"
#include "core/VontelError.h"
#include "data/SqlDialect.h"
#include "data/THistoryQuery.h"
#include "tests/data/DataTestBackend.h"
#include "tests/support/WindowFixture.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_HAVE_CALLGRIND 1
#endif

namespace {

const QString OperatorLogin = QStringLiteral("op1");

void print(const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

[[noreturn]] void die(const QString& text)
{
    std::fputs(qPrintable(QStringLiteral("bench_history_scale: ") + text + QLatin1Char('\n')), stderr);
    std::exit(1);
}

struct Case
{
    QString backend;
    qint64 rows = 0;
    QString pgState;
    DataTestBackend::Database database;
    std::unique_ptr<WindowFixture> window;
    std::vector<double> ms;
};

// The window of a workstation whose database.ini and contatos.srv point at the prepared database, with the
// received-calls tab on screen as the operator would have it.
std::unique_ptr<WindowFixture> openWindow(const DataTestBackend::Database& database)
{
    WindowFixture::Options options;
    options.prepareEngine = [](ScriptedKestPhone& engine) {
        engine.config.values[QStringLiteral("RegUser")] = OperatorLogin;
    };
    options.prepareFolder = [database](const VontelPaths& paths) {
        QFile ini(paths.databaseIniFile());
        if (ini.open(QIODevice::WriteOnly))
            ini.write(DataTestBackend::iniText(database.settings));
        LocalFiles::writeLine(paths.serverNameFile(), database.server);
    };
    auto window = std::make_unique<WindowFixture>(options);
    window->form().show();
    window->ui().PageControl1->setCurrentWidget(window->ui().TabSheet3);
    QApplication::processEvents();
    if (!window->errorTexts().isEmpty())
        die(window->errorTexts().join(QLatin1Char('\n')));
    return window;
}

// One reload; the rows are checked so a failed or empty reload cannot pass for a fast one.
double timedReload(TSipPhoneForm& form)
{
    QElapsedTimer timer;
    timer.start();
    try {
        form.TabSheet3Show();
    } catch (const VontelError& error) {
        die(error.text());
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (form.UniQuery2().rows().size() != THistoryQuery::MaxRows)
        die(QStringLiteral("the tab shows %1 rows").arg(form.UniQuery2().rows().size()));
    // The grid repaints outside the handler, between reloads, as it would on screen.
    QApplication::processEvents();
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest rank.
double p95(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t rank = (values.size() * 95 + 99) / 100;
    return values[std::max<size_t>(rank, 1) - 1];
}

QString rowsText(qint64 rows)
{
    QString digits = QString::number(rows);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(' '));
    return digits;
}

DataTestBackend::Database prepare(Case& c, const QString& work)
{
    const bool postgres = c.backend == QLatin1String("PostgreSQL");
    // DataTestBackend picks the backend and the fixture's server from the environment, as under CTest.
    qputenv("VONTEL_TEST_BACKEND", postgres ? "postgresql" : "sqlite");
    qputenv("VONTEL_TEST_PG_STATE", c.pgState.toUtf8());
    const QString folder = QStringLiteral("%1/%2-%3").arg(work, c.backend.toLower()).arg(c.rows);
    QDir().mkpath(folder);
    DataTestBackend::Database database = DataTestBackend::prepare(folder);
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!HistoryFill::fill(database, c.pgState, c.rows, &error))
        die(error);
    std::fprintf(stderr, "filled %s with %s calls in %.1f s\n", qPrintable(c.backend), qPrintable(rowsText(c.rows)),
                 static_cast<double>(timer.elapsed()) / 1000);
    return database;
}

int runScale(const QString& work, const QString& pgSmall, const QString& pgLarge, int runs)
{
    std::vector<Case> cases(4);
    cases[0] = {QStringLiteral("SQLite"), 10000, {}, {}, {}, {}};
    cases[1] = {QStringLiteral("SQLite"), 1000000, {}, {}, {}, {}};
    cases[2] = {QStringLiteral("PostgreSQL"), 10000, pgSmall, {}, {}, {}};
    cases[3] = {QStringLiteral("PostgreSQL"), 1000000, pgLarge, {}, {}, {}};
    for (Case& c : cases) {
        c.database = prepare(c, work);
        c.window = openWindow(c.database);
        timedReload(c.window->form()); // warm-up: the tab's first show already loaded once
    }
    for (int run = 0; run < runs; ++run) {
        // Each round starts with another case, so none always follows the same one.
        for (size_t k = 0; k < cases.size(); ++k) {
            Case& c = cases[(run + k) % cases.size()];
            c.ms.push_back(timedReload(c.window->form()));
        }
    }

    print(QStringLiteral("| Backend    | Calls stored | Median ms | p95 ms | Median 1M / 10k |"));
    print(QStringLiteral("|------------|-------------:|----------:|-------:|----------------:|"));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const double m = median(c.ms);
        const QString ratio = i % 2 ? QString::number(m / median(cases[i - 1].ms), 'f', 2) : QString();
        print(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                  .arg(c.backend, -10)
                  .arg(rowsText(c.rows), 12)
                  .arg(QString::number(m, 'f', 3), 9)
                  .arg(QString::number(p95(c.ms), 'f', 3), 6)
                  .arg(ratio, 15));
    }

    print(QString());
    print(
        QStringLiteral("The history statement (SQLite and PostgreSQL say it alike), for login %1:").arg(OperatorLogin));
    print(QString());
    for (const QString& line :
         SqlDialect::historyStatement(SqlDialect::of(DatabaseDriver::Sqlite).historySelect, HistoryTable::Received)
             .split(QLatin1Char('\n')))
        print(QStringLiteral("    ") + line);
    for (size_t i : {size_t(1), size_t(3)}) {
        const Case& c = cases[i];
        print(QString());
        print(QStringLiteral("%1 at %2 calls, %3:")
                  .arg(c.backend, rowsText(c.rows),
                       i == 1 ? QStringLiteral("EXPLAIN QUERY PLAN") : QStringLiteral("EXPLAIN (ANALYZE, BUFFERS)")));
        print(QString());
        QString error;
        const QStringList plan = HistoryFill::explainHistory(c.database, OperatorLogin, &error);
        if (!error.isEmpty())
            die(error);
        for (const QString& line : plan)
            print(QStringLiteral("    ") + line);
    }
    for (Case& c : cases)
        c.window.reset();
    return 0;
}

// One reload under callgrind, after a warm-up outside the count, on a database a scale run left behind: an SQLite
// file, or a fixture's PostgreSQL server named by its state file (only the program's side is counted there).
int runCallgrind(const QString& target)
{
#ifdef BENCH_HAVE_CALLGRIND
    DataTestBackend::Database database;
    if (target.endsWith(QLatin1String(".state"))) {
        database = HistoryFill::postgreSqlDatabase(target);
    } else {
        database.settings.driver = DatabaseDriver::Sqlite;
        database.settings.driverName = QStringLiteral("sqlite");
        database.server = target;
    }
    std::unique_ptr<WindowFixture> window = openWindow(database);
    timedReload(window->form());
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
    window->form().TabSheet3Show();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
    if (window->form().UniQuery2().rows().size() != THistoryQuery::MaxRows)
        die(QStringLiteral("the tab shows %1 rows").arg(window->form().UniQuery2().rows().size()));
    return 0;
#else
    Q_UNUSED(target);
    die(QStringLiteral("built without valgrind/callgrind.h"));
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption work(QStringLiteral("work"), QStringLiteral("Folder for the SQLite files."),
                                  QStringLiteral("dir"));
    const QCommandLineOption pgSmall(QStringLiteral("pg-small"), QStringLiteral("State file of the 10k server."),
                                     QStringLiteral("file"));
    const QCommandLineOption pgLarge(QStringLiteral("pg-large"), QStringLiteral("State file of the 1M server."),
                                     QStringLiteral("file"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Timed reloads per case."),
                                  QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption callgrind(QStringLiteral("callgrind"),
                                       QStringLiteral("One reload under callgrind on this SQLite file or server."),
                                       QStringLiteral("file"));
    parser.addOptions({work, pgSmall, pgLarge, runs, callgrind});
    parser.addHelpOption();
    parser.process(app);
    if (parser.isSet(callgrind))
        return runCallgrind(parser.value(callgrind));
    if (!parser.isSet(work) || !parser.isSet(pgSmall) || !parser.isSet(pgLarge))
        parser.showHelp(2);
    return runScale(parser.value(work), parser.value(pgSmall), parser.value(pgLarge), parser.value(runs).toInt());
}
