/*
 * Writes sine files and measures recordings. read() and readStereo() turn a file into Samples,
 * span() cuts a part out, and toneAmplitude(), rms() and secondsHearing() work on the values in
 * memory. Times in seconds become sample indexes through sampleRate, so a failed read, with no
 * values and rate 0, measures as 0.
 */
#include "ToneTools.h"

#include "core/WavFile.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace ToneTools {

bool writeTone(const QString& path, double frequency, double seconds, int sampleRate, int amplitude)
{
    const int count = int(seconds * sampleRate);
    QByteArray data = WavFile::pcmHeader(1, sampleRate, 16, quint32(count * 2));
    // The samples follow the 44-byte header: one second at 8000 Hz takes 16000 bytes after it.
    data.resize(44 + count * 2);
    char* p = data.data();
    for (int i = 0; i < count; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * i / sampleRate);
        // The amplitude must stay within 32767 for the value to fit 16 bits.
        qToLittleEndian<qint16>(qint16(std::lround(v)), p + 44 + i * 2);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

Samples read(const QString& path)
{
    Samples out;
    const WavFile::Info info = WavFile::read(path);
    if (!info.isPcm16()) {
        out.error = info.valid ? QStringLiteral("not 16-bit PCM") : info.error;
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(info.dataOffset)) {
        out.error = file.errorString();
        return out;
    }
    const QByteArray bytes = file.read(info.dataBytes);
    // A frame holds one sample per channel, 4 bytes in stereo. Reading at the start of each frame
    // picks the first channel, and an incomplete frame at the end is dropped.
    const int frame = info.channels * 2;
    out.sampleRate = info.sampleRate;
    out.values.reserve(bytes.size() / frame);
    for (int i = 0; i + frame <= bytes.size(); i += frame)
        out.values.append(qFromLittleEndian<qint16>(bytes.constData() + i));
    return out;
}

double toneAmplitude(const Samples& samples, double frequency, double fromSeconds)
{
    const int from = int(fromSeconds * samples.sampleRate);
    const int n = samples.values.size() - from;
    // Nothing left after the skipped start gives 0, and the division by n below is never reached
    // with n at 0.
    if (n <= 0 || samples.sampleRate <= 0)
        return 0;
    // Goertzel: the DFT bin at `frequency`, without a whole FFT.
    const double w = 2.0 * M_PI * frequency / samples.sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = from; i < samples.values.size(); ++i) {
        const double s0 = samples.values.at(i) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Over whole cycles a sine of amplitude 8000 gives a bin of magnitude 8000 * n / 2, which 2 /
    // n scales back to 8000. Rounding can push the power just below zero, hence the floor.
    return 2.0 * std::sqrt(qMax(0.0, power)) / n;
}

double rms(const Samples& samples, double fromSeconds)
{
    const int from = int(fromSeconds * samples.sampleRate);
    double sum = 0;
    int n = 0;
    for (int i = from; i < samples.values.size(); ++i, ++n)
        sum += double(samples.values.at(i)) * samples.values.at(i);
    return n > 0 ? std::sqrt(sum / n) : 0;
}

double secondsHearing(const Samples& samples, const QVector<double>& frequencies, double threshold, double window)
{
    const int size = int(window * samples.sampleRate);
    if (size <= 0)
        return 0;
    int heard = 0;
    // Stretches do not overlap, and a shorter rest at the end is left out. At 8000 Hz a window of
    // 0.1 is 800 samples, so 7 stretches with every tone present give 0.7 seconds.
    for (int from = 0; from + size <= samples.values.size(); from += size) {
        Samples stretch;
        stretch.sampleRate = samples.sampleRate;
        stretch.values = samples.values.mid(from, size);
        bool all = true;
        for (double frequency : frequencies)
            all = all && toneAmplitude(stretch, frequency, 0) > threshold;
        heard += all ? 1 : 0;
    }
    return heard * window;
}

Samples span(const Samples& samples, double fromSeconds, double toSeconds)
{
    Samples out;
    out.sampleRate = samples.sampleRate;
    out.error = samples.error;
    const int size = int(samples.values.size());
    const int first = qBound(0, int(fromSeconds * samples.sampleRate), size);
    // The end is held between first and size, so a range that is reversed or past the recording
    // comes out empty or shortened.
    const int last = toSeconds < 0 ? size : qBound(first, int(toSeconds * samples.sampleRate), size);
    out.values = samples.values.mid(first, last - first);
    return out;
}

Stereo readStereo(const QString& path)
{
    Stereo out;
    const WavFile::Info info = WavFile::read(path);
    QFile file(path);
    // Any failure returns before channels is set, which is how a caller tells it from an empty
    // recording.
    if (!info.isPcm16() || !file.open(QIODevice::ReadOnly) || !file.seek(info.dataOffset))
        return out;
    out.channels = info.channels;
    out.left.sampleRate = out.right.sampleRate = info.sampleRate;
    const QByteArray data = file.read(info.dataBytes);
    const qsizetype count = data.size() / 2;
    for (qsizetype i = 0; i + info.channels - 1 < count; i += info.channels) {
        out.left.values.append(qFromLittleEndian<qint16>(data.constData() + 2 * i));
        // The last channel lies channels - 1 samples after the first; in a mono file that is the
        // same sample.
        out.right.values.append(qFromLittleEndian<qint16>(data.constData() + 2 * (i + info.channels - 1)));
    }
    return out;
}

} // namespace ToneTools
