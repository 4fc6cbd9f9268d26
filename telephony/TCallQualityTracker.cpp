/*
 * Judges each line's call from periodic measures and turns the verdicts into status-log lines and
 * button updates. Limits read from the configuration are passed by the caller into each measure,
 * which updates the line's verdict, its running sums and the timing of a poor spell. The end of
 * the call turns the sums into averages and resets the line's state. Line numbers start at 1 and
 * are checked on every access, and a negative figure means it is not known.
 */
#include "telephony/TCallQualityTracker.h"

#include "core/VontelError.h"
#include "engine/IConfig.h"
#include "engine/IKestPhone.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

QString number(double value)
{
    // Whole figures read as such; a loss of 5.4 % must not read as the 5 % limit.
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const double rounded = std::round(value * 10.0) / 10.0;
    // After rounding to tenths, a value that isn't whole is at least 0.1 from the nearest integer,
    // so 0.05 separates the two cases despite binary error: 4.96 becomes 5.0 and reads "5", while
    // 5.44 reads "5,4".
    if (std::abs(rounded - std::round(rounded)) < 0.05)
        return brazil.toString(qlonglong(std::llround(rounded)));
    return brazil.toString(rounded, 'f', 1);
}

QString milliseconds(double value)
{
    return QString::number(std::llround(value)) + QStringLiteral(" ms");
}

// Unknown figures touch neither sum nor count, so each average covers only the measures that had
// that figure.
void add(double value, double& sum, int& count)
{
    if (value < 0)
        return;
    sum += value;
    ++count;
}

} // namespace

TCallQualityTracker::TCallQualityTracker(int lineCount, QObject* parent) : QObject(parent), m_lines(size_t(lineCount))
{
    m_steady.start();
    m_clock = [this] { return m_steady.elapsed(); };
}

int TCallQualityTracker::checkedLimit(const char* key, int value, int fallback, int maximum)
{
    // Zero is accepted because it switches that one limit off.
    if (value >= 0 && value <= maximum)
        return value;
    const QString name = QLatin1String(key);
    // Remembered by setting name, not by value: a second bad value for the same setting also falls
    // back, but silently.
    if (!m_noticed.contains(name)) {
        m_noticed.insert(name);
        emit statusLine(QStringLiteral("Configuração %1 inválida (%2): deve estar entre 0 e %3; usado %4")
                            .arg(name)
                            .arg(value)
                            .arg(maximum)
                            .arg(fallback));
    }
    return fallback;
}

TCallQualityTracker::Limits TCallQualityTracker::limitsFrom(const IConfig& config)
{
    Limits limits;
    limits.lossPercent =
        checkedLimit("QualityLossPercent", config.QualityLossPercent(), IConfig::DefaultQualityLossPercent, 100);
    limits.jitterMs = checkedLimit("QualityJitterMs", config.QualityJitterMs(), IConfig::DefaultQualityJitterMs, 60000);
    limits.roundTripMs =
        checkedLimit("QualityRoundTripMs", config.QualityRoundTripMs(), IConfig::DefaultQualityRoundTripMs, 60000);
    return limits;
}

bool TCallQualityTracker::isPoor(const CallQuality& quality, const Limits& limits)
{
    // The comparison is strict: with a limit of 5, a loss of 5.0 is still good and 5.1 is poor. An
    // unknown, negative figure can never exceed a limit.
    auto over = [](double value, int limit) { return limit > 0 && value > double(limit); };
    return over(quality.lossPercent, limits.lossPercent) || over(quality.jitterMs, limits.jitterMs) ||
           over(quality.roundTripMs, limits.roundTripMs);
}

const TLineQuality& TCallQualityTracker::line(int LineId) const
{
    if (LineId < 1 || LineId > int(m_lines.size()))
        throw VontelError(QStringLiteral("Linha inexistente: %1").arg(LineId));
    return m_lines[size_t(LineId - 1)];
}

TLineQuality& TCallQualityTracker::lineAt(int LineId)
{
    // Called only for its range check, which throws before the index below is used.
    line(LineId);
    return m_lines[size_t(LineId - 1)];
}

void TCallQualityTracker::CallEstablished(int LineId)
{
    lineAt(LineId).establishedAt = m_clock();
}

void TCallQualityTracker::Measured(int LineId, const CallQuality& quality, const Limits& limits)
{
    TLineQuality& line = lineAt(LineId);
    // With every limit off nothing is stored, so the line stays unmeasured and its end gives no
    // summary.
    if (!limits.enabled())
        return;
    const QString prefix = QStringLiteral("Linha %1: ").arg(LineId);
    line.measured = true;
    line.last = quality;
    line.poor = isPoor(quality, limits);
    ++line.samples;
    add(quality.lossPercent, line.lossSum, line.lossCount);
    add(quality.jitterMs, line.jitterSum, line.jitterCount);
    add(quality.roundTripMs, line.roundTripSum, line.roundTripCount);
    // The rating goes into the summary and tooltip but has no part in the poor verdict.
    add(quality.rating, line.ratingSum, line.ratingCount);

    const qint64 now = m_clock();
    // A measure covers the time since the one before it, which is about one interval (more after a hold, which
    // measures nothing), and never more than the call's own time.
    const qint64 measuredFrom = std::max(
        {line.lastAt, line.establishedAt, now - IKestPhone::QualityIntervalMs - IKestPhone::QualityIntervalMs / 2});
    // Must follow the computation above, which needs the previous measure's time.
    line.lastAt = now;
    if (line.poor) {
        line.goodInRow = 0;
        if (line.poorSince < 0)
            line.poorSince = measuredFrom;
        // With measures every 2 s on a call established at 8000, poor ones at 10000, 12000 and
        // 14000 put the start of the spell at 8000. The elapsed times are 2000, 4000 and 6000, so
        // the third one warns, once per spell.
        if (!line.warned && now - line.poorSince >= WarnAfterMs) {
            line.warned = true;
            emit statusLine(prefix + QStringLiteral("qualidade ruim (") + figuresText(quality) + QLatin1Char(')'));
        }
    } else if (++line.goodInRow >= RecoverAfterMeasures) {
        // Until this point a lone good measure leaves the start of the spell in place, so a poor
        // one after it continues the same spell, although the poor flag itself changes with each
        // measure.
        line.poorSince = -1;
        if (line.warned) {
            line.warned = false;
            emit statusLine(prefix + QStringLiteral("qualidade normalizada"));
        }
    }
    // The figures change with every measure; the tooltip follows them.
    emit qualityChanged(LineId);
}

void TCallQualityTracker::CallEnded(int LineId)
{
    TLineQuality& line = lineAt(LineId);
    if (!line.measured)
        return;
    QStringList parts;
    if (line.lossCount > 0)
        parts.append(QStringLiteral("perda média ") + number(line.lossSum / line.lossCount) + QStringLiteral(" %"));
    if (line.jitterCount > 0)
        parts.append(QStringLiteral("jitter médio ") + milliseconds(line.jitterSum / line.jitterCount));
    if (line.roundTripCount > 0)
        parts.append(QStringLiteral("atraso médio ") + milliseconds(line.roundTripSum / line.roundTripCount));
    if (line.ratingCount > 0)
        parts.append(QStringLiteral("nota média ") + number(line.ratingSum / line.ratingCount) +
                     QStringLiteral(" de 5"));
    // The averages are already in the text, so the sums can go. The reset comes before the signal
    // so that listeners reading the line find it unmeasured.
    line = TLineQuality();
    emit qualityChanged(LineId);
    // Reached when measures came but none carried a known figure.
    if (parts.isEmpty())
        parts.append(QStringLiteral("sem medidas"));
    emit statusLine(QStringLiteral("Linha %1: qualidade da chamada — ").arg(LineId) + parts.join(QStringLiteral(", ")));
}

QString TCallQualityTracker::figuresText(const CallQuality& quality)
{
    QStringList parts;
    if (quality.lossPercent >= 0)
        parts.append(QStringLiteral("perda ") + number(quality.lossPercent) + QStringLiteral(" %"));
    if (quality.jitterMs >= 0)
        parts.append(QStringLiteral("jitter ") + milliseconds(quality.jitterMs));
    if (quality.roundTripMs >= 0)
        parts.append(QStringLiteral("atraso ") + milliseconds(quality.roundTripMs));
    return parts.join(QStringLiteral(", "));
}

QString TCallQualityTracker::toolTipText(const TLineQuality& line)
{
    if (!line.measured)
        return QString();
    QString text = line.poor ? QStringLiteral("Qualidade ruim") : QStringLiteral("Qualidade boa");
    const QString figures = figuresText(line.last);
    if (!figures.isEmpty())
        text += QStringLiteral(": ") + figures;
    // Added here because the shared figures text leaves the rating out.
    if (line.last.rating >= 0)
        text += QStringLiteral(" (nota ") + number(line.last.rating) + QStringLiteral(" de 5)");
    return text;
}
