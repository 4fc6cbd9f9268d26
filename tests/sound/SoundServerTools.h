#pragma once

#include "ToneTools.h"

#include <QProcess>
#include <QString>

// What tests of the sound server use to listen and speak where the operator does: the fixture's server
// (PULSE_SERVER), its sinks' monitors for the operator's ears, the "micfeed" sink for the operator's mouth.
namespace SoundServerTools {

// Records what a sink plays (its monitor), 8 kHz mono, from construction until samples() is called.
class MonitorRecorder
{
public:
    explicit MonitorRecorder(const QString& sink);
    ~MonitorRecorder();
    // Stops recording and gives what was heard; an error text in Samples::error when parec failed.
    ToneTools::Samples samples();

private:
    QProcess m_process;
    QByteArray m_data;
};

// Listens to `sink` for `ms` milliseconds.
ToneTools::Samples listen(const QString& sink, int ms);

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

// 20·log10(a / b), floored at -120 dB.
double decibels(double a, double b);

} // namespace SoundServerTools
