#include "data/StatementWatchdog.h"

#include <QSqlDriver>
#include <QSqlResult>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>

namespace {

std::atomic<int> g_seconds{15};
std::atomic<int> g_fired{0};

// The client libraries are loaded by Qt's driver plugins, and only when that backend is in use: their functions
// are looked up in the process rather than linked, so the program needs neither library to start.
template <typename Fn> Fn loadedFunction(const char* library, const char* name)
{
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    return handle ? reinterpret_cast<Fn>(::dlsym(handle, name)) : nullptr;
}

void* pointerIn(const QVariant& handle)
{
    return handle.isValid() && handle.data() ? *static_cast<void* const*>(handle.constData()) : nullptr;
}

// What breaks this statement off, decided before it runs; empty when the backend has no way.
std::function<void()> breaker(const QSqlQuery& query)
{
    const QSqlDriver* driver = query.driver();
    if (!driver)
        return {};
    // The handles' QVariant type names are the drivers' own ("pg_conn*", "void*"): the driver's class says which.
    const QByteArray kind = driver->metaObject()->className();
    const QVariant connection = driver->handle();
    if (kind == "QPSQLDriver") {
        using PQsocketFn = int (*)(const void*);
        const auto socketOf = loadedFunction<PQsocketFn>("libpq.so.5", "PQsocket");
        void* conn = pointerIn(connection);
        const int fd = socketOf && conn ? socketOf(conn) : -1;
        if (fd < 0)
            return {};
        return [fd] { ::shutdown(fd, SHUT_RDWR); };
    }
    if (kind == "QODBCDriver") {
        using SQLCancelFn = short (*)(void*);
        const auto cancel = loadedFunction<SQLCancelFn>("libodbc.so.2", "SQLCancel");
        if (!cancel)
            return {};
        // The statement handle exists once the query is prepared: it is read when the time is up.
        return [cancel, &query] {
            if (void* statement = query.result() ? pointerIn(query.result()->handle()) : nullptr)
                cancel(statement);
        };
    }
    return {};
}

} // namespace

StatementWatchdog::StatementWatchdog(const QSqlQuery& query, int seconds)
{
    std::function<void()> breakOff = breaker(query);
    if (!breakOff || seconds <= 0)
        return;
    m_thread = std::thread([this, breakOff, seconds] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
            ++g_fired;
            breakOff();
        }
    });
}

StatementWatchdog::~StatementWatchdog()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

int StatementWatchdog::defaultSeconds() { return g_seconds; }

void StatementWatchdog::setDefaultSeconds(int seconds) { g_seconds = seconds; }

int StatementWatchdog::firedCount() { return g_fired; }
