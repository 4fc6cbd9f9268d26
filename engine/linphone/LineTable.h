#pragma once

#include "engine/IKestPhone.h"

#include <QElapsedTimer>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace linphone {
class Call;
} // namespace linphone

// Which call is on which of the six lines and what the engine knows of each: the connection number each call gets
// and the order the calls came in.
class LineTable final
{
public:
    static constexpr int LineCount = IKestPhone::LineCount;

    struct Line
    {
        std::shared_ptr<linphone::Call> call;
        int connectionId = 0;
        bool outgoing = false;
        bool connectionReported = false;
        bool established = false;
        bool heldByOperator = false;
        bool heldBySwitch = false;
        bool reportedHeld = false;
        bool alerted180 = false;
        bool alerted183 = false;
        bool rejected = false;
        bool hungUpLocally = false;
        // Set when the engine itself ends the call (a restart): why, for the cleared event.
        QString endedLocally;
        // Since an incoming call started ringing.
        QElapsedTimer ringingSince;
        quint64 sequence = 0;
        // The status log was told whether its media is encrypted.
        bool encryptionReported = false;
        // An incoming call's caller, as the incoming-call event gave it.
        QString callerAddress;
        // Forwarding was tried after the call rang unanswered, and liblinphone redirected it.
        bool forwardTried = false;
        bool forwarded = false;
        // The call's dialog tags, from its ACK (a Replaces header naming the call carries them).
        QString localTag;
        QString remoteTag;
        // The call has the engine's call listener (for its ACK).
        bool listened = false;
        // The call ended while a consult transfer of this line was under way: its end is reported with the outcome.
        bool endWaitsForTransfer = false;
    };

    static bool valid(int lineId) { return lineId >= 1 && lineId <= LineCount; }
    // lineId must be valid.
    Line& line(int lineId) { return m_lines[size_t(lineId - 1)]; }
    const Line& line(int lineId) const { return m_lines[size_t(lineId - 1)]; }
    // A new call on the line (null while one is being placed): what the line knew goes, the call gets the next
    // connection number.
    Line& take(int lineId, const std::shared_ptr<linphone::Call>& call, bool outgoing);
    // Every line empty.
    void clear() { m_lines = {}; }

    // The line of the call, the free line a new call takes, the line of a connection, the line of the newest call:
    // 0 when there is none.
    int lineOf(const linphone::Call* call) const;
    int lowestFreeLine() const;
    int lineOfConnection(int connectionId) const;
    int newestLine() const;

    // The line's call, or null (also for a line outside 1..LineCount).
    std::shared_ptr<linphone::Call> call(int lineId) const;
    // The line's call once it has been answered, or null.
    std::shared_ptr<linphone::Call> establishedCall(int lineId) const;
    std::vector<std::shared_ptr<linphone::Call>> calls() const;
    bool hasCalls() const;

    // The line a call is being placed on, until liblinphone reports the call; 0 otherwise.
    int pendingOutgoingLine() const { return m_pendingOutgoingLine; }
    void setPendingOutgoingLine(int lineId) { m_pendingOutgoingLine = lineId; }

    auto begin() { return m_lines.begin(); }
    auto end() { return m_lines.end(); }

private:
    std::array<Line, LineCount> m_lines;
    int m_pendingOutgoingLine = 0;
    int m_nextConnectionId = 1;
    quint64 m_nextSequence = 1;
};
