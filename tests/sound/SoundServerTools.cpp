/*
 * Turns a sink's monitor into numbers a test can check. A recording thread appends samples under a
 * mutex while the test polls their count, and asking for the samples ends that recording for good.
 * listen() wraps one recording, heardWithin() repeats it, and the level functions cut the result
 * into 20 ms stretches and reduce them to a share, a median or a map. Playback and server control
 * run as child processes instead.
 */
#include "SoundServerTools.h"

#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>

namespace SoundServerTools {

MonitorRecorder::MonitorRecorder(const QString& sink)
{
    const QByteArray source = (sink + QStringLiteral(".monitor")).toUtf8();
    // Started in the body, not the initialiser list: m_thread is declared before the flag, mutex
    // and buffers the thread uses.
    m_thread = std::thread([this, source] {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
        // Small fragments: what was played reaches the test within 10 ms.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        // In bytes: 80 samples of 2 bytes, 10 ms at 8 kHz, the same as one chunk below.
        attr.fragsize = 160;
        int error = 0;
        pa_simple* client = pa_simple_new(nullptr, "vontel-test", PA_STREAM_RECORD, source.constData(), "monitor",
                                          &spec, nullptr, &attr, &error);
        if (!client) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_error = QString::fromUtf8(pa_strerror(error));
            return;
        }
        qint16 chunk[80];
        while (!m_stop) {
            // Blocks until the chunk is full, so m_stop is noticed between reads. The mutex is not
            // held here, which keeps received() from waiting on the server.
            if (pa_simple_read(client, chunk, sizeof chunk, &error) < 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_error = QString::fromUtf8(pa_strerror(error));
                break;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            for (qint16 value : chunk)
                m_values.append(value);
        }
        pa_simple_free(client);
    });
}

MonitorRecorder::~MonitorRecorder()
{
    stop();
}

void MonitorRecorder::stop()
{
    m_stop = true;
    // A second call finds nothing to join, so the destructor may follow samples().
    if (m_thread.joinable())
        m_thread.join();
}

int MonitorRecorder::received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_values.size());
}

ToneTools::Samples MonitorRecorder::samples()
{
    // Before the lock: the thread needs the mutex to append its last chunk, and joining it while
    // holding the mutex would deadlock.
    stop();
    ToneTools::Samples out;
    out.sampleRate = 8000;
    std::lock_guard<std::mutex> lock(m_mutex);
    out.values = m_values;
    out.error = m_error;
    return out;
}

ToneTools::Samples listen(const QString& sink, int ms)
{
    // A null sink nobody listens to renders in long blocks: the window starts once the monitor delivers.
    MonitorRecorder recorder(sink);
    const bool delivering = QTest::qWaitFor([&] { return recorder.received() > 0; }, 3000);
    Q_UNUSED(delivering)
    const int from = recorder.received();
    QTest::qWait(ms);
    ToneTools::Samples heard = recorder.samples();
    // Drops what came before the window: with 240 samples at its start and 4240 at the end, 4000
    // remain.
    heard.values.remove(0, qMin(from, int(heard.values.size())));
    return heard;
}

bool heardWithin(const QString& sink, double frequency, int timeoutMs, ToneTools::Samples* last)
{
    QElapsedTimer timer;
    timer.start();
    // Listens at least once, even with a timeout of 0; the clock is read only between rounds, so
    // the last one may overrun it.
    do {
        const ToneTools::Samples heard = listen(sink, 500);
        if (last)
            *last = heard;
        // Of 4000 samples the first 400 are skipped, leaving 22 whole stretches; 18 must carry the
        // tone.
        if (shareHearing(heard, frequency, 1000, 0.05) > 0.8)
            return true;
    } while (timer.elapsed() < timeoutMs);
    return false;
}

Speaker::Speaker(const QString& sink, const QString& wavFile)
{
    // Low latency: a null sink otherwise renders in blocks of up to two seconds, and the voice would reach the
    // microphone that much late.
    m_process.start(QStringLiteral("paplay"),
                    {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"), sink, wavFile});
    m_process.waitForStarted(5000);
}

Speaker::~Speaker()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Success without output must not be null, since callers tell failure by isNull().
    return out.isNull() ? QStringLiteral("") : out;
}

int loadModule(const QString& name, const QString& arguments)
{
    QStringList args{QStringLiteral("load-module"), name};
    // Splits at every blank, quoted or not, so no single argument may contain one.
    args += arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString out = pactl(args).trimmed();
    bool ok = false;
    const int index = out.toInt(&ok);
    return ok ? index : -1;
}

static QVector<double> stretchLevels(const ToneTools::Samples& samples, double frequency, double fromSeconds)
{
    QVector<double> levels;
    const int size = qMax(1, samples.sampleRate / 50);
    // At 8 kHz a stretch is 160 samples; an incomplete last one is dropped. The minimum size of 1
    // keeps the loop advancing at very low rates.
    for (int from = int(fromSeconds * samples.sampleRate); from + size <= samples.values.size(); from += size) {
        ToneTools::Samples stretch;
        stretch.sampleRate = samples.sampleRate;
        stretch.values = samples.values.mid(from, size);
        levels.append(ToneTools::toneAmplitude(stretch, frequency, 0));
    }
    return levels;
}

double shareHearing(const ToneTools::Samples& samples, double frequency, double threshold, double fromSeconds)
{
    const QVector<double> levels = stretchLevels(samples, frequency, fromSeconds);
    // An empty or failed recording counts as not heard.
    if (levels.isEmpty())
        return 0;
    return double(std::count_if(levels.begin(), levels.end(), [threshold](double l) { return l > threshold; })) /
           levels.size();
}

double medianLevel(const ToneTools::Samples& samples, double frequency, double fromSeconds)
{
    QVector<double> levels = stretchLevels(samples, frequency, fromSeconds);
    if (levels.isEmpty())
        return 0;
    std::sort(levels.begin(), levels.end());
    // With an even count this is the upper of the middle two: index 20 of 40.
    return levels.at(levels.size() / 2);
}

QString levelMap(const ToneTools::Samples& samples, double frequency)
{
    QStringList out;
    const QVector<double> levels = stretchLevels(samples, frequency, 0);
    // Five stretches make 100 ms, shown by their peak; a remainder under five is left out.
    for (int i = 0; i + 5 <= levels.size(); i += 5)
        out << QString::number(int(*std::max_element(levels.begin() + i, levels.begin() + i + 5)));
    return out.join(QLatin1Char(' '));
}

QStringList linesOf(const QSignalSpy& spy)
{
    QStringList lines;
    for (const QVariantList& args : spy)
        lines << args.at(0).toString();
    return lines;
}

double decibels(double a, double b)
{
    // Keeps zero out of the division and the logarithm. For scale, 8000 against 250 gives about 30
    // dB.
    if (a <= 0 || b <= 0)
        return -120.0;
    return std::max(-120.0, 20.0 * std::log10(a / b));
}

} // namespace SoundServerTools
