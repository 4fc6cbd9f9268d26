#include "SoundServerTools.h"

#include <QTest>
#include <QtEndian>

#include <cmath>

namespace SoundServerTools {

MonitorRecorder::MonitorRecorder(const QString& sink)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_data.append(m_process.readAllStandardOutput()); });
    m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"),
                                              QStringLiteral("--raw"), QStringLiteral("--rate=8000"),
                                              QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                              QStringLiteral("--latency-msec=20")});
    m_process.waitForStarted(5000);
}

MonitorRecorder::~MonitorRecorder()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

ToneTools::Samples MonitorRecorder::samples()
{
    ToneTools::Samples out;
    out.sampleRate = 8000;
    if (m_process.state() == QProcess::NotRunning) {
        out.error = QStringLiteral("parec is not running: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
        return out;
    }
    m_process.terminate();
    m_process.waitForFinished(5000);
    m_data.append(m_process.readAllStandardOutput());
    out.values.reserve(m_data.size() / 2);
    for (int i = 0; i + 2 <= m_data.size(); i += 2)
        out.values.append(qFromLittleEndian<qint16>(m_data.constData() + i));
    return out;
}

ToneTools::Samples listen(const QString& sink, int ms)
{
    MonitorRecorder recorder(sink);
    QTest::qWait(ms);
    return recorder.samples();
}

Speaker::Speaker(const QString& sink, const QString& wavFile)
{
    m_process.start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, wavFile});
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
    return out.isNull() ? QStringLiteral("") : out;
}

int loadModule(const QString& name, const QString& arguments)
{
    QStringList args{QStringLiteral("load-module"), name};
    args += arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString out = pactl(args).trimmed();
    bool ok = false;
    const int index = out.toInt(&ok);
    return ok ? index : -1;
}

double decibels(double a, double b)
{
    if (a <= 0 || b <= 0)
        return -120.0;
    return std::max(-120.0, 20.0 * std::log10(a / b));
}

} // namespace SoundServerTools
