#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>

namespace linphone {
class ChatMessage;
} // namespace linphone
class EngineContext;

// Text messages: SIP MESSAGE requests in basic (one-to-one, unencrypted) chat rooms, sent and received, and the
// delivery result of each message sent. Its events reach the engine's interface through its signals.
class EngineMessages final : public QObject
{
    Q_OBJECT

public:
    explicit EngineMessages(EngineContext& engine, QObject* parent = nullptr);

    void SendTextMessage(const QString& address, const QString& message, int bSendUnicode);
    // From the core's listener.
    void onMessageReceived(const std::shared_ptr<linphone::ChatMessage>& message);
    void onMessageState(const std::shared_ptr<linphone::ChatMessage>& message, int state);
    // The core goes: no result of a message sent through it will come.
    void forgetSent();

signals:
    void received(const QString& address, const QString& message);
    void sentStatus(const QString& address, const QString& reason, int bSuccess);

private:
    EngineContext& m_engine;
    // Messages sent and not yet delivered or refused, with the address as the operator typed it.
    std::map<const linphone::ChatMessage*, std::pair<std::shared_ptr<linphone::ChatMessage>, QString>> m_sent;
};
