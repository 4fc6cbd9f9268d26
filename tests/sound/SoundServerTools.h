#pragma once

#include "ToneTools.h"

#include <QProcess>
#include <QSignalSpy>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// What tests of the sound server use to listen and speak where the operator does: the fixture's server
// (PULSE_SERVER), its sinks' monitors for the operator's ears, the "micfeed" sink for the operator's mouth.
namespace SoundServerTools {

// Records what a sink plays (its monitor), 8 kHz mono, from construction until samples() is called. A client of
// the server's own on a thread: parec holds back what it read when it is stopped.
class MonitorRecorder
{
public:
    explicit MonitorRecorder(const QString& sink);
    ~MonitorRecorder();
    // Stops recording and gives what was heard; an error text in Samples::error when the server refused.
    ToneTools::Samples samples();
    // How many samples arrived so far.
    int received();

private:
    void stop();

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QVector<qint16> m_values;
    QString m_error;
};

// Listens to `sink` for `ms` milliseconds.
ToneTools::Samples listen(const QString& sink, int ms);

// Listens to `sink` half a second at a time until `frequency` is heard most of the time, or `timeoutMs` passed: a far
// end in a process of its own starts sending when it will. What was heard last goes to `last`, when given.
bool heardWithin(const QString& sink, double frequency, int timeoutMs, ToneTools::Samples* last = nullptr);

// Plays a WAV file into a sink (the operator's microphone is fed by "micfeed") until it ends or the speaker goes:
// give it a file longer than the test needs.
class Speaker
{
public:
    Speaker(const QString& sink, const QString& wavFile);
    ~Speaker();

private:
    QProcess m_process;
};

// The server's command line (pactl); its output, or a null string when it failed.
QString pactl(const QStringList& arguments);
// Loads a module and gives its index, -1 on failure.
int loadModule(const QString& name, const QString& arguments);

// The share of 20 ms stretches (from `fromSeconds` on) in which `frequency` stands above `threshold`: robust against
// the phase jumps a jitter buffer or a sound card's clock makes, which a long window would count as loss.
double shareHearing(const ToneTools::Samples& samples, double frequency, double threshold = 1000,
                    double fromSeconds = 0.2);
// The median amplitude of `frequency` over 20 ms stretches: a level, for comparing volumes.
double medianLevel(const ToneTools::Samples& samples, double frequency, double fromSeconds = 0.2);

// The tone's level in each 100 ms, as a line of numbers: what a failing check shows.
QString levelMap(const ToneTools::Samples& samples, double frequency);

// The first argument of every signal a spy caught, as text: the status-log lines an engine said.
QStringList linesOf(const QSignalSpy& spy);

// 20·log10(a / b), floored at -120 dB.
double decibels(double a, double b);

} // namespace SoundServerTools
