#pragma once

#include <linphone++/linphone.hh>

// What a call's state says about it, as the engine's parts ask.
namespace CallStates {

using State = linphone::Call::State;

// Ringing here, not yet answered.
inline bool isRinging(const std::shared_ptr<linphone::Call>& call)
{
    const State s = call->getState();
    return s == State::IncomingReceived || s == State::IncomingEarlyMedia;
}

// Up and not held by this side: one the operator can hold or transfer.
inline bool isActive(const std::shared_ptr<linphone::Call>& call)
{
    const State s = call->getState();
    return s == State::Connected || s == State::StreamsRunning || s == State::Updating || s == State::UpdatedByRemote ||
           s == State::PausedByRemote;
}

// Up, held or not: its media exist.
inline bool isUp(const std::shared_ptr<linphone::Call>& call)
{
    const State s = call->getState();
    return s == State::Connected || s == State::StreamsRunning || s == State::Updating || s == State::UpdatedByRemote ||
           s == State::PausedByRemote || s == State::Paused || s == State::Pausing || s == State::Resuming;
}

} // namespace CallStates
