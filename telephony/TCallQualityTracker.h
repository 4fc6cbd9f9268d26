#pragma once

#include "engine/CallQuality.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <limits>
#include <vector>

class IConfig;

// What the engine measured of a line's call: the latest figures, whether they count as poor, and what the status
// log was told. Updated from the engine's measures, which come every 2 s.
struct TLineQuality
{
    // No figures yet: the line looks as it always did.
    bool measured = false;
    bool poor = false;
    CallQuality last;
    // When the current poor spell began (clock ms): where its first poor measure started measuring, at the measure
    // before it. -1 outside a spell.
    qint64 poorSince = -1;
    // Good measures since the last poor one: a spell ends at the second.
    int goodInRow = 0;
    // When the previous measure came, and when the call was established (clock ms).
    qint64 lastAt = std::numeric_limits<qint64>::min();
    qint64 establishedAt = std::numeric_limits<qint64>::min();
    // The log said the call is poor and has not said it recovered.
    bool warned = false;
    // For the call's summary: sums and counts of the figures that were known.
    int samples = 0;
    double lossSum = 0, jitterSum = 0, roundTripSum = 0, ratingSum = 0;
    int lossCount = 0, jitterCount = 0, roundTripCount = 0, ratingCount = 0;
};

// Each line's call quality from the engine's measures, against the limits of the configuration
// (QualityLossPercent, QualityJitterMs, QualityRoundTripMs). A call poor for 5 s gets one status-log line, its
// recovery another, and its end a summary. These lines never pass through the call-completion hook.
//
// A single good measure does not end a poor spell: a link that loses 8 % of its packets still has 2 s windows under
// 5 %, which would start the 5 s afresh and tell the operator late, or say the call recovered and then was poor again.
// Two good measures in a row end it.
class TCallQualityTracker final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 WarnAfterMs = 5000;
    static constexpr int RecoverAfterMeasures = 2;

    struct Limits
    {
        int lossPercent = 0;
        int jitterMs = 0;
        int roundTripMs = 0;
        // All three 0: the operator wants no quality marks at all.
        bool enabled() const { return lossPercent > 0 || jitterMs > 0 || roundTripMs > 0; }
    };

    explicit TCallQualityTracker(int lineCount, QObject* parent = nullptr);

    // Milliseconds of a steady clock; tests give their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // The configuration's limits; a value out of range keeps its default and the operator is told once.
    Limits limitsFrom(const IConfig& config);
    static bool isPoor(const CallQuality& quality, const Limits& limits);

    // A line outside 1..lineCount is an error.
    const TLineQuality& line(int LineId) const;
    // The line's call was established: no measure of it covers more than the time since.
    void CallEstablished(int LineId);
    void Measured(int LineId, const CallQuality& quality, const Limits& limits);
    // The line's call ended: its summary, then the line looks as before.
    void CallEnded(int LineId);

    // "perda 6 %, jitter 12 ms, atraso 180 ms": the figures known.
    static QString figuresText(const CallQuality& quality);
    // What the line button's tooltip says; empty while nothing was measured.
    static QString toolTipText(const TLineQuality& line);

signals:
    void qualityChanged(int LineId);
    void statusLine(const QString& text);

private:
    TLineQuality& lineAt(int LineId);
    int checkedLimit(const char* key, int value, int fallback, int maximum);

    std::vector<TLineQuality> m_lines;
    QElapsedTimer m_steady;
    std::function<qint64()> m_clock;
    // Settings the operator was told about already.
    QSet<QString> m_noticed;
};
