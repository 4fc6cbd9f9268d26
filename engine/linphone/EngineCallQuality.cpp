/*
 * Samples the audio statistics of running calls and reports them per line. The core's timer turns
 * call sample, which paces itself with two clocks: on the shorter one it adds our own loss
 * readings to the line's OwnLoss, on the longer one measure folds those sums and the call's other
 * statistics into a CallQuality, which is posted to the engine context and emitted as measured.
 */
#include "engine/linphone/EngineCallQuality.h"

#include "engine/linphone/EngineContext.h"
#include "engine/linphone/LineTable.h"

#include <linphone++/linphone.hh>

#include <algorithm>
#include <cmath>

namespace {

// liblinphone gives -1 (or NaN) for what it has not measured yet.
double known(float value, double scale = 1.0)
{
    // -1 stays unscaled and lies below every real reading, so std::max in measure picks the known
    // side when only one is known: 0.02 s against NaN gives 20 ms.
    return std::isfinite(value) && value >= 0.0f ? double(value) * scale : -1.0;
}

bool running(const std::shared_ptr<linphone::Call>& call)
{
    return call && call->getState() == linphone::Call::State::StreamsRunning;
}

} // namespace

EngineCallQuality::EngineCallQuality(EngineContext& engine, QObject* parent) : QObject(parent), m_engine(engine) {}

CallQuality EngineCallQuality::measure(const std::shared_ptr<linphone::Call>& call, const OwnLoss& own)
{
    CallQuality quality;
    const auto stats = call->getAudioStats();
    if (!stats)
        return quality;
    // Both directions: the far end's receiver reports tell what the customer loses of the operator's voice (over
    // its report interval, about 5 s), our own readings what the operator loses of the customer's.
    const int readings = own.count[0] + own.count[1];
    const double ownLoss = readings > 0 ? (own.sum[0] + own.sum[1]) / readings : -1.0;
    quality.lossPercent = std::max(known(stats->getReceiverLossRate()), ownLoss);
    // Interarrival jitters and the round trip come in seconds.
    quality.jitterMs = std::max(known(stats->getReceiverInterarrivalJitter(), 1000.0),
                                known(stats->getSenderInterarrivalJitter(), 1000.0));
    quality.roundTripMs = known(stats->getRoundTripDelay(), 1000.0);
    quality.rating = known(call->getCurrentQuality());
    quality.jitterBufferMs = known(stats->getJitterBufferSizeMs());
    return quality;
}

void EngineCallQuality::sample(const LineTable& lines)
{
    if (!m_sinceReport.isValid()) {
        m_sinceReport.start();
        m_sinceReading.start();
    }
    const bool reading = m_sinceReading.elapsed() >= ReadingMs;
    const bool report = m_sinceReport.elapsed() >= IntervalMs;
    if (!reading && !report)
        return;
    if (reading)
        m_sinceReading.restart();
    if (report)
        m_sinceReport.restart();
    for (int lineId = 1; lineId <= LineTable::LineCount; ++lineId) {
        OwnLoss& own = m_own[size_t(lineId - 1)];
        const auto call = lines.establishedCall(lineId);
        if (!running(call)) {
            // A line without running media loses its sums and its clock, so a resumed call waits
            // out FirstReadingMs again.
            own = OwnLoss();
            continue;
        }
        if (own.call.lock() != call) {
            own = OwnLoss();
            own.call = call;
            own.running.start();
        }
        if (reading && own.running.elapsed() >= FirstReadingMs) {
            if (const auto stats = call->getAudioStats()) {
                const double loss = known(stats->getLocalLossRate());
                if (loss >= 0) {
                    own.sum[1] += loss;
                    ++own.count[1];
                }
            }
        }
        if (report) {
            const CallQuality quality = measure(call, own);
            // measure has to run before this shift, while both intervals are in place: 6 over 2
            // readings earlier and 9 over 3 now give 15 / 5 = 3 %. Then the current interval
            // becomes the earlier one.
            own.sum[0] = own.sum[1];
            own.count[0] = own.count[1];
            own.sum[1] = 0;
            own.count[1] = 0;
            m_engine.post([this, lineId, quality] { emit measured(lineId, quality); });
        }
    }
}
