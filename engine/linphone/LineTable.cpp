/*
 * Keeps the calls by line and finds them again by pointer, connection number or age. Lines are
 * numbered from 1 outside and stored from 0, so 0 is free to mean "no line". An entry counts as
 * occupied when it has a call; a line on which a call is still being placed is marked by
 * m_pendingOutgoingLine instead.
 */
#include "engine/linphone/LineTable.h"

LineTable::Line& LineTable::take(int lineId, const std::shared_ptr<linphone::Call>& call, bool outgoing)
{
    Line& l = line(lineId);
    // Flags and tags of the previous call must not reach the new one. The two counters live
    // outside the line and clear() leaves them alone, so an old connection number does not find a
    // later call.
    l = Line();
    l.call = call;
    l.outgoing = outgoing;
    l.connectionId = m_nextConnectionId++;
    l.sequence = m_nextSequence++;
    return l;
}

int LineTable::lineOf(const linphone::Call* call) const
{
    // Needs a real call: null would match the first empty line.
    for (int i = 0; i < LineCount; ++i) {
        if (m_lines[size_t(i)].call.get() == call)
            return i + 1;
    }
    return 0;
}

int LineTable::lowestFreeLine() const
{
    for (int i = 0; i < LineCount; ++i) {
        if (!m_lines[size_t(i)].call && !(m_pendingOutgoingLine == i + 1))
            return i + 1;
    }
    return 0;
}

int LineTable::lineOfConnection(int connectionId) const
{
    for (int i = 0; i < LineCount; ++i) {
        if (m_lines[size_t(i)].call && m_lines[size_t(i)].connectionId == connectionId)
            return i + 1;
    }
    return 0;
}

int LineTable::newestLine() const
{
    int newest = 0;
    for (int i = 1; i <= LineCount; ++i) {
        if (line(i).call && (newest == 0 || line(i).sequence > line(newest).sequence))
            newest = i;
    }
    return newest;
}

std::shared_ptr<linphone::Call> LineTable::call(int lineId) const
{
    return valid(lineId) ? line(lineId).call : nullptr;
}

std::shared_ptr<linphone::Call> LineTable::establishedCall(int lineId) const
{
    return valid(lineId) && line(lineId).established ? line(lineId).call : nullptr;
}

std::vector<std::shared_ptr<linphone::Call>> LineTable::calls() const
{
    std::vector<std::shared_ptr<linphone::Call>> result;
    for (const Line& l : m_lines) {
        if (l.call)
            result.push_back(l.call);
    }
    return result;
}

bool LineTable::hasCalls() const
{
    for (const Line& l : m_lines) {
        if (l.call)
            return true;
    }
    return false;
}
