#pragma once

#include <QString>

// What a local PostgreSQL costs, read from /proc: the postmaster named by its data folder and every process it
// started. Backends come and go; those that ended are in the postmaster's waited-for children's times.
namespace ServerLoad {

struct Sample
{
    double cpuSeconds = 0;
    int processes = 0;
    // Proportional set size: shared buffers count once across the processes, not once per backend.
    double pssMiB = 0;
};

// An empty sample (processes 0) when the postmaster cannot be found.
Sample sample(const QString& dataFolder);

// This process's user and system CPU seconds.
double ownCpuSeconds();

} // namespace ServerLoad
