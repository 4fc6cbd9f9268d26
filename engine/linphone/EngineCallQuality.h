#pragma once

#include "engine/CallQuality.h"
#include "engine/IKestPhone.h"

#include <QElapsedTimer>
#include <QObject>

#include <array>
#include <memory>

namespace linphone {
class Call;
} // namespace linphone
class EngineContext;
class LineTable;

// The audio quality of each line's call, read from liblinphone's statistics and reported every 2 s as an event.
class EngineCallQuality final : public QObject
{
    Q_OBJECT

public:
    static constexpr int IntervalMs = IKestPhone::QualityIntervalMs;

    explicit EngineCallQuality(EngineContext& engine, QObject* parent = nullptr);

    // From the timer's turns of the core. Every 2 s one report per line whose call has its media running (a held
    // call measures nothing worth telling); in between, readings of our own loss.
    void sample(const LineTable& lines);

signals:
    void measured(int LineId, const CallQuality& quality);

private:
    // liblinphone's own loss rate covers a single second, too few packets to tell 8 % from 3 %: its readings are
    // averaged over this report interval and the one before.
    struct OwnLoss
    {
        std::weak_ptr<linphone::Call> call;
        // Since the call's media first ran here: liblinphone has no rate before its first second.
        QElapsedTimer running;
        double sum[2] = {0, 0};
        int count[2] = {0, 0};
    };
    static constexpr int ReadingMs = 200;
    static constexpr int FirstReadingMs = 1200;

    static CallQuality measure(const std::shared_ptr<linphone::Call>& call, const OwnLoss& own);

    EngineContext& m_engine;
    QElapsedTimer m_sinceReport;
    QElapsedTimer m_sinceReading;
    std::array<OwnLoss, IKestPhone::LineCount> m_own;
};
