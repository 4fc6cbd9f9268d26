// Workstations of a call centre against one database, each with its own connection as the program opens it
// (TDatabaseConnection) and its two history lists (THistoryQuery), doing what the window does with them: at dial
// the call's row is inserted and the list reopened on it, at hang-up the row gets its end, then the operator
// reopens the history tab. Each workstation places or answers one call per "minute", whose length is given so that
// time can be compressed; calls start at random points of the minute and last half of it.
//   bench_db_scale --label TEXT --workstations N --threads T --minute-ms MS --minutes M
//                  (--pg-state STATE | --sqlite-folder DIR)
// Prints one row of each of the two tables bench/db-scale shows, prefixed "A|" and "B|".
#include "bench/dbscale/ServerLoad.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "tests/data/DataTestBackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Stored calls per login and table before the run: every reload reads a full tab of 200.
constexpr int StoredCallsPerLogin = 200;

// Reports to stderr, so stdout holds nothing but table rows, and leaves through std::exit without
// unwinding main. The callers are the admin connection, the fills and the counter queries, which
// all run on the main thread.
[[noreturn]] void die(const QString& text)
{
    std::fputs(qPrintable(QStringLiteral("bench_db_scale: ") + text + QLatin1Char('\n')), stderr);
    std::exit(1);
}

// Takes a steady clock point, so a change of the system time during the run cannot bend a
// duration. The result keeps fractions of a millisecond.
double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Nearest rank.
double percentile(std::vector<double> values, int p)
{
    // A step that never succeeded has no samples; it prints as 0 instead of indexing an empty
    // vector.
    if (values.empty())
        return 0;
    // The vector came in by value, so sorting leaves the caller's samples in the order they were
    // taken.
    std::sort(values.begin(), values.end());
    // Integer ceiling of n * p / 100. Ten values at p 95 give (950 + 99) / 100 = 10, the largest;
    // 200 values at p 50 give 10099 / 100 = 100, the hundredth.
    const size_t rank = (values.size() * p + 99) / 100;
    // Rank counts from 1 and the index from 0. The lower bound of 1 keeps p 0 from reaching index
    // -1.
    return values[std::max<size_t>(rank, 1) - 1];
}

// The index counts from 0 and the login from 1: workstation 0 is ws0001. Both fills must store
// their calls under this same form, or the tab step finds too few rows for the login and counts an
// error.
QString login(int workstation)
{
    return QStringLiteral("ws%1").arg(workstation + 1, 4, 10, QLatin1Char('0'));
}

// Samples in milliseconds, one vector per kind of step. Each worker fills its own without a lock
// and merges it into Run::times once, at the end, so measuring adds no contention between threads.
struct Times
{
    std::vector<double> connect, dial, hangUp, tab, late;
    int errors = 0;
    QString firstError;

    void add(const Times& other)
    {
        // Pairs each vector with its counterpart in the other object. A new sample vector must be
        // added here too, or its values are lost at the merge.
        for (auto [to, from] :
             {std::pair{&connect, &other.connect}, std::pair{&dial, &other.dial}, std::pair{&hangUp, &other.hangUp},
              std::pair{&tab, &other.tab}, std::pair{&late, &other.late}})
            to->insert(to->end(), from->begin(), from->end());
        // The text kept is that of the first worker with an error to merge, which need not be the
        // earliest failure in time.
        if (firstError.isEmpty())
            firstError = other.firstError;
        errors += other.errors;
    }
    // Counts each failure but keeps one text, so a server that is down yields one message and a
    // count, not a flood.
    void fail(const QString& text)
    {
        ++errors;
        if (firstError.isEmpty())
            firstError = text;
    }
};

// Shared by main and the workers. The settings at the top are written before the threads exist and
// only read afterwards; the fields from the mutex down change under it while workers run. The
// phases go in one order: connected, started, finished, released.
struct Run
{
    DataTestBackend::Database database;
    int workstations = 0;
    int threads = 1;
    int minuteMs = 60000;
    int minutes = 1;

    // Every workstation's connection is up before the clock starts.
    std::mutex mutex;
    // One condition variable serves main and the workers, who wait for different things. Each
    // change therefore needs notify_all, and each wait needs its own predicate.
    std::condition_variable changed;
    // Counts threads, not workstations. A thread reports here even if some of its connections
    // failed; those are in its error count.
    int connected = 0;
    bool started = false;
    int finished = 0;
    bool released = false;
    // Must be set before started turns true, as workers copy it as soon as they see the flag.
    Clock::time_point start;
    Times times;
};

// The order of the members matters: the lists are built on the connection, and members are
// destroyed in reverse order, so the lists go first. Holding the connection by pointer keeps its
// address fixed for them.
struct Workstation
{
    QString login;
    std::unique_ptr<TDatabaseConnection> connection;
    std::unique_ptr<THistoryQuery> received;
    std::unique_ptr<THistoryQuery> placed;
    THistoryQuery* list = nullptr; // the list of the call under way
    // Row inserted by the last successful dial; the hang-up writes its end by this key.
    qint64 key = 0;
    // Offset of the dial within the minute, drawn once and the same in each minute of the run.
    int phaseMs = 0;
};

// A call moves from Dial to HangUp to Tab, then to the next minute's Dial. Each step queues its
// successor, so a workstation has at most one event waiting and its steps cannot overtake each
// other.
enum class Step
{
    Dial,
    HangUp,
    Tab
};

// The workstation is an index into the thread's own vector, not the number across the whole run.
// Minutes count from 0.
struct Event
{
    Clock::time_point due;
    int workstation;
    Step step;
    int minute;
    // Lets std::greater put the earliest due time on top; with its default order priority_queue
    // would serve the latest first.
    bool operator>(const Event& other) const { return due > other.due; }
};

// One thread's share of the workstations: their connections live and die in it, as Qt's SQL connections must.
void worker(Run& run, int first, int count, unsigned seed)
{
    // Each thread has its own generator with a fixed seed, so the phases repeat from run to run
    // and no lock is needed.
    std::mt19937 random(seed);
    Times times;
    // Sized once and not resized, so the references taken to its elements stay valid.
    std::vector<Workstation> stations(count);
    for (int i = 0; i < count; ++i) {
        Workstation& ws = stations[i];
        ws.login = login(first + i);
        ws.connection = std::make_unique<TDatabaseConnection>(run.database.settings);
        ws.received = std::make_unique<THistoryQuery>(*ws.connection, HistoryTable::Received);
        ws.placed = std::make_unique<THistoryQuery>(*ws.connection, HistoryTable::Placed);
        ws.phaseMs = std::uniform_int_distribution<int>(0, run.minuteMs - 1)(random);
        QString error;
        // Building the objects above is left out of the connect time, which covers connectTo
        // alone. A failed attempt gives an error and no sample, and the workstation still takes
        // part, since each step calls ensureConnected again.
        const Clock::time_point begun = Clock::now();
        if (ws.connection->connectTo(run.database.server, run.database.settings.password, &error))
            times.connect.push_back(msSince(begun));
        else
            times.fail(QStringLiteral("connect: ") + error);
    }
    Clock::time_point start;
    {
        // Reporting and waiting share one lock; wait releases it while it blocks, so the other
        // threads and main can get in.
        std::unique_lock<std::mutex> lock(run.mutex);
        ++run.connected;
        run.changed.notify_all();
        run.changed.wait(lock, [&] { return run.started; });
        start = run.start;
    }

    const auto minute = std::chrono::milliseconds(run.minuteMs);
    std::priority_queue<Event, std::vector<Event>, std::greater<>> queue;
    for (int i = 0; i < count; ++i)
        queue.push({start + std::chrono::milliseconds(stations[i].phaseMs), i, Step::Dial, 0});
    while (!queue.empty()) {
        const Event event = queue.top();
        queue.pop();
        // Returns at once when the due time has passed. A thread serves its workstations one after
        // another, so a slow statement delays the others it holds.
        std::this_thread::sleep_until(event.due);
        // How long after its due time an event began. High values mean that the threads could not
        // keep up and the load offered was lower than planned.
        times.late.push_back(
            std::max(0.0, std::chrono::duration<double, std::milli>(Clock::now() - event.due).count()));
        Workstation& ws = stations[event.workstation];
        QString error;
        const Clock::time_point begun = Clock::now();
        switch (event.step) {
        case Step::Dial: {
            // As the window's AppendHistoryRow: the insert gives the key, the list reopens on the new row.
            ws.list = random() % 2 ? ws.placed.get() : ws.received.get();
            // Eight random digits, padded with zeros, after a fixed prefix: 42 gives 11900000042.
            const QString number = QStringLiteral("119%1").arg(random() % 100000000, 8, 10, QLatin1Char('0'));
            // Stays empty when the connection fails as well as when the insert does, so one test
            // below covers both.
            std::optional<qint64> key;
            if (ws.connection->ensureConnected(&error))
                key = ws.list->appendCall(ws.login, QDateTime::currentDateTime(), number, &error);
            // Without a row there is no end to write, so no hang-up is queued and the workstation
            // stays idle for the rest of the run.
            if (!key) {
                times.fail(QStringLiteral("dial: ") + error);
                break;
            }
            ws.key = *key;
            ws.list->setLogin(ws.login);
            // The reopened list must contain the row just inserted. If it does not, an error is
            // counted, but the time is still taken and the hang-up still queued, because the row
            // itself exists.
            if (!ws.list->open(&error) || !ws.list->locate(ws.key))
                times.fail(QStringLiteral("list after dial: ") + error);
            times.dial.push_back(msSince(begun));
            // Counted from the planned dial, not from now, so lateness does not stretch the call.
            // With a minute of 6000 ms the hang-up is due 3000 ms after the dial was due.
            queue.push({event.due + minute / 2, event.workstation, Step::HangUp, event.minute});
            break;
        }
        case Step::HangUp:
            // As WriteHistoryEnd.
            if (!ws.connection->ensureConnected(&error) ||
                !ws.list->writeEnd(ws.key, QDateTime::currentDateTime(), &error))
                times.fail(QStringLiteral("hang-up: ") + error);
            else
                times.hangUp.push_back(msSince(begun));
            // Due immediately, yet sent through the queue, so that overdue events of other
            // workstations go first. The tab is opened even if writing the end failed.
            queue.push({Clock::now(), event.workstation, Step::Tab, event.minute});
            break;
        case Step::Tab:
            // As the history tab's show: close, the operator's login, open.
            if (!ws.connection->ensureConnected(&error)) {
                times.fail(QStringLiteral("tab: ") + error);
            } else {
                ws.list->close();
                ws.list->setLogin(ws.login);
                // The fill gave each login a full tab in both tables and dials only add to it, so
                // any other row count is an error even when the query itself succeeded.
                if (!ws.list->open(&error) || ws.list->rows().size() != THistoryQuery::MaxRows)
                    times.fail(QStringLiteral("tab: %1 rows %2").arg(ws.list->rows().size()).arg(error));
                else
                    times.tab.push_back(msSince(begun));
            }
            // Computed from the start of the run, so delays do not add up from call to call. With
            // a 6000 ms minute and a phase of 1500, the dial of minute 1 is due at 7500 ms.
            if (event.minute + 1 < run.minutes)
                queue.push({start + minute * (event.minute + 1) + std::chrono::milliseconds(ws.phaseMs),
                            event.workstation, Step::Dial, event.minute + 1});
            break;
        }
    }
    // The sessions stay up until the server's memory has been read.
    std::unique_lock<std::mutex> lock(run.mutex);
    // Merged before finished is raised, under the same lock, so main sees complete totals once the
    // count reaches the number of threads.
    run.times.add(times);
    ++run.finished;
    run.changed.notify_all();
    // Returning destroys the vector of workstations and with it the connections, in the thread
    // that opened them.
    run.changed.wait(lock, [&] { return run.released; });
}

// The fixture's superuser over its socket folder: fills, statistics, and the server's own counters.
QSqlDatabase adminConnection(const QMap<QString, QString>& state)
{
    // The name must match the one main passes to removeDatabase at the end.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
    // The host is a folder path, which libpq takes as the place of a Unix socket rather than a
    // network name.
    db.setHostName(state.value(QStringLiteral("work")));
    db.setPort(state.value(QStringLiteral("port")).toInt());
    db.setUserName(QStringLiteral("postgres"));
    db.setDatabaseName(TDatabaseConnection::DatabaseName);
    if (!db.open())
        die(db.lastError().text());
    return db;
}

// Returns the values of the first record only. Statements without a result, such as the fill's
// INSERT and VACUUM, give an empty list. A failed statement ends the program, so callers need no
// check.
QList<QVariant> row(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        die(statement + QLatin1Char('\n') + query.lastError().text());
    QList<QVariant> values;
    if (query.next()) {
        for (int i = 0; i < query.record().count(); ++i)
            values.append(query.value(i));
    }
    return values;
}

void fillPostgreSql(QSqlDatabase& admin, int workstations)
{
    for (const char* table : {"LIGACOES_RECEBIDAS", "LIGACOES_REALIZADAS"}) {
        // The cross join gives each login one call per minute back from now, each 40 seconds long:
        // subtracting r minutes and -40 seconds lands 40 seconds after the start. With 200
        // workstations that is 40000 rows per table.
        row(admin,
            QStringLiteral("INSERT INTO %1 (DATA_HORA, LOGIN, NUMERO, FIM)\n"
                           "SELECT date_trunc('milliseconds', localtimestamp) - make_interval(mins => r),\n"
                           "       'ws' || lpad(w::text, 4, '0'), '119' || lpad((w * 1000 + r)::text, 8, '0'),\n"
                           "       date_trunc('milliseconds', localtimestamp) - make_interval(mins => r, secs => -40)\n"
                           "FROM generate_series(1, %2) AS w, generate_series(1, %3) AS r")
                .arg(QLatin1String(table))
                .arg(workstations)
                .arg(StoredCallsPerLogin));
        // Runs outside a transaction, as PostgreSQL requires of VACUUM, and gives the planner
        // statistics on the new rows before anything is measured.
        row(admin, QStringLiteral("VACUUM ANALYZE %1").arg(QLatin1String(table)));
    }
}

void fillSqlite(const DataTestBackend::Database& database, int workstations)
{
    const QString name = QStringLiteral("bench-fill");
    {
        // The inner block ends the life of the handle and its queries before closeDirect gets the
        // connection name.
        QSqlDatabase db = DataTestBackend::openDirect(database, name);
        // One transaction for both tables; otherwise SQLite would commit each of the many inserts
        // on its own, which is far slower.
        db.transaction();
        const QDateTime now = QDateTime::currentDateTime();
        for (const char* table : {"LIGACOES_RECEBIDAS", "LIGACOES_REALIZADAS"}) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("INSERT INTO %1 (DATA_HORA, LOGIN, NUMERO, FIM) VALUES (?, ?, ?, ?)")
                              .arg(QLatin1String(table)));
            for (int w = 0; w < workstations; ++w) {
                for (int r = 1; r <= StoredCallsPerLogin; ++r) {
                    // Same shape as the PostgreSQL fill: call r began r minutes ago and, below,
                    // ends 40 seconds later.
                    const QDateTime at = now.addSecs(-60 * r);
                    query.addBindValue(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
                    query.addBindValue(login(w));
                    // As r stays under 1000, each login gets its own range of numbers: w 3 and r 7
                    // give 11900003007.
                    query.addBindValue(QStringLiteral("119%1").arg(w * 1000 + r, 8, 10, QLatin1Char('0')));
                    query.addBindValue(at.addSecs(40).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
                    if (!query.exec())
                        die(query.lastError().text());
                }
            }
        }
        db.commit();
    }
    DataTestBackend::closeDirect(name);
}

// Two decimals below 10 and one from there on: 3.14159 prints as 3.14 and 12.34 as 12.3.
QString ms(double value)
{
    return QString::number(value, 'f', value < 10 ? 2 : 1);
}

} // namespace

// Fills the database, starts the workers, waits until all have connected, starts the clock, takes
// the closing counters while sessions are still open, then releases the workers and prints. Exits
// with 0 after a run without errors, 1 after one with errors and 2 for bad options.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption label(QStringLiteral("label"), QStringLiteral("Backend name in the table."),
                                   QStringLiteral("text"));
    const QCommandLineOption pgState(QStringLiteral("pg-state"), QStringLiteral("PostgreSQL fixture state file."),
                                     QStringLiteral("file"));
    const QCommandLineOption sqliteFolder(QStringLiteral("sqlite-folder"), QStringLiteral("Folder for contatos.db."),
                                          QStringLiteral("dir"));
    const QCommandLineOption workstations(QStringLiteral("workstations"), QStringLiteral("Workstations."),
                                          QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Threads that share them."),
                                     QStringLiteral("n"), QStringLiteral("16"));
    // The default squeezes a minute into 6 seconds, ten times the call rate of real time.
    const QCommandLineOption minuteMs(QStringLiteral("minute-ms"), QStringLiteral("Length of a minute."),
                                      QStringLiteral("ms"), QStringLiteral("6000"));
    const QCommandLineOption minutes(QStringLiteral("minutes"), QStringLiteral("Minutes run."), QStringLiteral("n"),
                                     QStringLiteral("10"));
    parser.addOptions({label, pgState, sqliteFolder, workstations, threads, minuteMs, minutes});
    parser.addHelpOption();
    parser.process(app);

    Run run;
    run.workstations = parser.value(workstations).toInt();
    run.threads = std::clamp(parser.value(threads).toInt(), 1, run.workstations);
    run.minuteMs = parser.value(minuteMs).toInt();
    run.minutes = parser.value(minutes).toInt();
    const bool postgres = parser.isSet(pgState);
    // The equality is true when both backends are given and when neither is. A number that cannot
    // be parsed reads as 0 and is caught here too. Two milliseconds is the shortest minute whose
    // half, the length of a call, is not zero.
    if (postgres == parser.isSet(sqliteFolder) || run.workstations < 1 || run.minuteMs < 2 || run.minutes < 1)
        parser.showHelp(2);

    QMap<QString, QString> state;
    QSqlDatabase admin;
    if (postgres) {
        qputenv("VONTEL_TEST_BACKEND", "postgresql");
        qputenv("VONTEL_TEST_PG_STATE", parser.value(pgState).toUtf8());
        run.database = DataTestBackend::prepare(QStringLiteral("bench-db-scale"));
        QFile file(parser.value(pgState));
        if (!file.open(QIODevice::ReadOnly))
            die(QStringLiteral("cannot read ") + file.fileName());
        for (const QByteArray& line : file.readAll().split('\n')) {
            // Splits at the first equals sign, so a value may contain more of them. Blank lines
            // and lines without a key are skipped.
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                state.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        admin = adminConnection(state);
        fillPostgreSql(admin, run.workstations);
    } else {
        qputenv("VONTEL_TEST_BACKEND", "sqlite");
        run.database = DataTestBackend::prepare(parser.value(sqliteFolder));
        fillSqlite(run.database, run.workstations);
    }
    const QString dataFolder = state.value(QStringLiteral("work")) + QStringLiteral("/data");

    // Taken after the fill and before the first workstation connects. It is the baseline for the
    // CPU per connect and the memory per workstation; the admin session is already in it.
    const ServerLoad::Sample beforeConnect = postgres ? ServerLoad::sample(dataFolder) : ServerLoad::Sample();
    std::vector<std::thread> pool;
    // The remainder goes one each to the first threads: 200 workstations over 16 threads give 12
    // and a rest of 8, so eight threads take 13 and eight take 12.
    const int share = run.workstations / run.threads;
    const int extra = run.workstations % run.threads;
    for (int t = 0, first = 0; t < run.threads; ++t) {
        const int count = share + (t < extra ? 1 : 0);
        pool.emplace_back(worker, std::ref(run), first, count, 1000u + t);
        first += count;
    }
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        run.changed.wait(lock, [&] { return run.connected == run.threads; });
    }

    // Counters at the start of the clock; the connections are all up by now.
    const ServerLoad::Sample atStart = postgres ? ServerLoad::sample(dataFolder) : ServerLoad::Sample();
    QList<QVariant> sessions, xactStart;
    if (postgres) {
        sessions = row(admin, QStringLiteral("SELECT count(*) FILTER (WHERE application_name = 'VONTEL'),\n"
                                             "       count(*) FILTER (WHERE backend_type = 'client backend'),\n"
                                             "       current_setting('max_connections')\n"
                                             "FROM pg_stat_activity"));
        xactStart = row(admin, QStringLiteral("SELECT xact_commit + xact_rollback FROM pg_stat_database "
                                              "WHERE datname = current_database()"));
    }
    const double ownStart = ServerLoad::ownCpuSeconds();
    const Clock::time_point started = Clock::now();
    {
        const std::lock_guard<std::mutex> lock(run.mutex);
        // The start lies slightly ahead so that all workers are awake before the first dial is
        // due; otherwise their wake-up would show as lateness.
        run.start = started + std::chrono::milliseconds(200);
        run.started = true;
    }
    run.changed.notify_all();

    // The server's memory is read while every session is still up and has worked.
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        run.changed.wait(lock, [&] { return run.finished == run.threads; });
    }
    // Measured from the planned start, so the 200 ms lead does not lower the rates.
    const double seconds = std::chrono::duration<double>(Clock::now() - run.start).count();
    const double ownCpu = ServerLoad::ownCpuSeconds() - ownStart;
    // Must come before released is set, since closing the sessions would take their memory out of
    // the sample.
    const ServerLoad::Sample atEnd = postgres ? ServerLoad::sample(dataFolder) : ServerLoad::Sample();
    {
        const std::lock_guard<std::mutex> lock(run.mutex);
        run.released = true;
    }
    run.changed.notify_all();
    // The workers hold a reference to run, so they must end before it goes out of scope.
    for (std::thread& thread : pool)
        thread.join();
    const double xacts = postgres
                             ? row(admin, QStringLiteral("SELECT xact_commit + xact_rollback FROM pg_stat_database "
                                                         "WHERE datname = current_database()"))
                                       .value(0)
                                       .toDouble() -
                                   xactStart.value(0).toDouble()
                             : 0;

    const Times& t = run.times;
    if (t.errors)
        std::fprintf(stderr, "%s: %d errors, the first: %s\n", qPrintable(parser.value(label)), t.errors,
                     qPrintable(t.firstError));
    // Only calls whose end was written count; a dial that failed or a hang-up with an error is
    // left out of the rate.
    const double calls = static_cast<double>(t.hangUp.size());
    // Per call: insert and reload at dial, the end at hang-up, the tab's reload.
    const double statements = 2.0 * t.dial.size() + t.hangUp.size() + t.tab.size();
    const QString none = QStringLiteral("–");
    // The times come in pairs, median and 95th percentile, for dial, hang-up and tab. The last
    // pair is lateness, where percentile 100 is the worst case.
    std::printf("A| %s | %d | %.1f | %.1f | %.0f | %s | %s | %s | %s | %s | %s | %s | %s | %s | %d |\n",
                qPrintable(parser.value(label)), run.workstations, run.minuteMs / 1000.0, calls / seconds,
                statements / seconds, qPrintable(postgres ? QString::number(xacts / seconds, 'f', 0) : none),
                qPrintable(ms(percentile(t.dial, 50))), qPrintable(ms(percentile(t.dial, 95))),
                qPrintable(ms(percentile(t.hangUp, 50))), qPrintable(ms(percentile(t.hangUp, 95))),
                qPrintable(ms(percentile(t.tab, 50))), qPrintable(ms(percentile(t.tab, 95))),
                qPrintable(ms(percentile(t.late, 95))), qPrintable(ms(percentile(t.late, 100))), t.errors);
    if (postgres) {
        // Server CPU spent while the workstations connected, shared among the successful connects:
        // 0.9 s over 200 gives 4.5 ms. The lower bound of 1 avoids dividing by zero.
        const double connectCpuMs =
            (atStart.cpuSeconds - beforeConnect.cpuSeconds) * 1000 / std::max<size_t>(t.connect.size(), 1);
        const double serverCpu = atEnd.cpuSeconds - atStart.cpuSeconds;
        // CPU shares are percentages of one core, so they can exceed 100: 3 s of CPU in a 60 s run
        // is 5.
        std::printf("B| %s | %d | %s / %s / %s | %d | %s | %s | %s | %.1f | %.2f | %.0f | %.2f | %.1f |\n",
                    qPrintable(parser.value(label)), run.workstations, qPrintable(sessions.value(0).toString()),
                    qPrintable(sessions.value(1).toString()), qPrintable(sessions.value(2).toString()), atEnd.processes,
                    qPrintable(ms(percentile(t.connect, 50))), qPrintable(ms(percentile(t.connect, 95))),
                    qPrintable(ms(connectCpuMs)), serverCpu * 100 / seconds, serverCpu * 1000 / std::max(calls, 1.0),
                    atEnd.pssMiB, (atEnd.pssMiB - beforeConnect.pssMiB) / run.workstations, ownCpu * 100 / seconds);
    } else {
        // Keeps the same twelve columns as the PostgreSQL row, with a dash where there is no
        // server process to measure.
        std::printf("B| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %.1f |\n",
                    qPrintable(parser.value(label)), run.workstations, qPrintable(none), qPrintable(none),
                    qPrintable(ms(percentile(t.connect, 50))), qPrintable(ms(percentile(t.connect, 95))),
                    qPrintable(none), qPrintable(none), qPrintable(none), qPrintable(none), qPrintable(none),
                    ownCpu * 100 / seconds);
    }
    std::fflush(stdout);
    if (postgres) {
        // The order matters: Qt complains if a connection is removed while a handle still refers
        // to it, so the handle is closed and emptied first.
        admin.close();
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    }
    return t.errors ? 1 : 0;
}
