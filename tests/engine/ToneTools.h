#pragma once

#include <QString>
#include <QVector>

// Test tones and what a test measures in a recording: 16-bit PCM WAV files only.
namespace ToneTools {

// A mono 16-bit sine of `frequency` Hz; amplitude in sample units.
bool writeTone(const QString& path, double frequency, double seconds, int sampleRate = 8000, int amplitude = 8000);

struct Samples
{
    QVector<qint16> values; // the first channel
    int sampleRate = 0;
    QString error;
};
Samples read(const QString& path);

// The amplitude (in sample units) of the component at `frequency`, over the samples from `fromSeconds` on.
double toneAmplitude(const Samples& samples, double frequency, double fromSeconds = 0.5);
double rms(const Samples& samples, double fromSeconds = 0.5);
// How long every one of `frequencies` is heard at once: the seconds of `window`-long stretches in which each
// one's amplitude stands above `threshold`.
double secondsHearing(const Samples& samples, const QVector<double>& frequencies, double threshold, double window = 0.1);

// The samples from `fromSeconds` to `toSeconds` (to the end when negative).
Samples span(const Samples& samples, double fromSeconds, double toSeconds = -1);

// A recording's first and last channels (the same one for a mono file); channels 0 when it could not be read.
struct Stereo
{
    Samples left, right;
    int channels = 0;
};
Stereo readStereo(const QString& path);

} // namespace ToneTools
