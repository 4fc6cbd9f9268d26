/*
 * Measures CPU time and memory by reading Linux's /proc. A sample starts from the process id in
 * the data folder's postmaster.pid, then scans the process list for its direct children and adds
 * them up. CPU values are running totals, so callers subtract two samples to get the cost of an
 * interval.
 */
#include "bench/dbscale/ServerLoad.h"

#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The fields after the command's closing parenthesis (a command may hold spaces): state is [0], ppid [1],
// utime [11], stime [12], cutime [13], cstime [14].
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // The last parenthesis is the right one, since the command may itself contain some.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    return text.mid(close + 2).split(' ');
}

// Converts the kernel's kB to MiB. A process that has ended or may not be read counts as 0.
double pssMiB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

} // namespace

namespace ServerLoad {

Sample sample(const QString& dataFolder)
{
    Sample result;
    QFile pidFile(dataFolder + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return result;
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const QList<QByteArray> own = statFields(postmaster);
    if (own.size() < 15)
        return result;
    result.cpuSeconds = (own[11].toDouble() + own[12].toDouble() + own[13].toDouble() + own[14].toDouble()) / tick;
    result.processes = 1;
    result.pssMiB = pssMiB(postmaster);
    const QByteArray parent = QByteArray::number(postmaster);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == postmaster)
            continue;
        // A process can end between the listing and this read; its empty field list is then
        // skipped.
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() < 15 || fields[1] != parent)
            continue;
        // Own time only. The postmaster's total above already holds the children it has waited
        // for.
        result.cpuSeconds += (fields[11].toDouble() + fields[12].toDouble()) / tick;
        ++result.processes;
        result.pssMiB += pssMiB(pid);
    }
    return result;
}

double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace ServerLoad
