#pragma once

#include <QSqlQuery>

#include <condition_variable>
#include <mutex>
#include <thread>

// A statement that has not come back after a while is broken off from this side: a server frozen or cut off
// mid-statement never answers, and the server's own time-out cannot run there. PostgreSQL's connection socket is
// shut down (the statement fails, the connection is found dead and reopened later); an ODBC statement is
// cancelled with SQLCancel. Guards one query, its prepare included (PostgreSQL prepares on the server), for as long
// as it lives.
class StatementWatchdog
{
public:
    StatementWatchdog(const QSqlQuery& query, int seconds = defaultSeconds());
    ~StatementWatchdog();
    StatementWatchdog(const StatementWatchdog&) = delete;
    StatementWatchdog& operator=(const StatementWatchdog&) = delete;

    // Beyond the server's own statement time-out, which normally ends a slow statement first.
    static int defaultSeconds();
    // Tests shorten it.
    static void setDefaultSeconds(int seconds);
    // How many statements it has broken off, since the program started.
    static int firedCount();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};
