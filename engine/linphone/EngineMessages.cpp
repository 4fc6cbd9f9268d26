#include "engine/linphone/EngineMessages.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/LinphoneListener.h"
#include "engine/linphone/SipAddress.h"

#include <linphone++/linphone.hh>

EngineMessages::EngineMessages(EngineContext& engine, QObject* parent) : QObject(parent), m_engine(engine) {}

void EngineMessages::forgetSent()
{
    m_sent.clear();
}

// Text messages are SIP MESSAGE requests in basic (one-to-one, unencrypted) chat rooms. The body is always
// UTF-8 text/plain: with bSendUnicode 0 every character outside Latin-1 is first replaced by '?', so a
// receiver limited to Latin-1 shows the rest of the text as it was typed.
void EngineMessages::SendTextMessage(const QString& address, const QString& message, int bSendUnicode)
{
    auto fail = [this, address](const QString& reason) {
        m_engine.post([this, address, reason] { emit sentStatus(address, reason, 0); });
    };
    auto core = m_engine.core();
    if (!core)
        return fail(QStringLiteral("the engine is not initialized"));
    QString error;
    const QString target = m_engine.normalizedTarget(address, &error);
    if (target.isEmpty())
        return fail(QStringLiteral("invalid address (%1)").arg(error));
    const QString text = bSendUnicode != 0 ? message : SipAddress::toLatin1Only(message);

    auto factory = linphone::Factory::get();
    auto peer = factory->createAddress(target.toStdString());
    auto local = factory->createAddress(m_engine.localIdentity().toStdString());
    auto params = core->createDefaultChatRoomParams();
    params->setBackend(linphone::ChatRoomBackend::Basic);
    params->enableEncryption(false);
    params->enableGroup(false);
    const std::list<std::shared_ptr<linphone::Address>> participants{peer};
    auto room = local ? core->createChatRoom(params, local, participants) : nullptr;
    if (!room)
        return fail(QStringLiteral("no chat room for %1").arg(target));
    auto chatMessage = room->createMessageFromUtf8(text.toStdString());
    chatMessage->addListener(m_engine.listener());
    m_sent[chatMessage.get()] = {chatMessage, address};

    // liblinphone drops the port of a chat room's peer and sends to the default port. A message straight to
    // a peer's address and port therefore goes through a short-lived account whose outbound proxy is that
    // peer: liblinphone picks it by the peer's domain while the request is built, and it is removed again
    // before anything else (a call to the same host) could pick it.
    std::shared_ptr<linphone::Account> direct;
    auto previousDefault = core->getDefaultAccount();
    if (peer->getPort() > 0 && m_engine.config().ProxyDomain().trimmed().isEmpty()) {
        auto accountParams = core->createAccountParams();
        auto identity = factory->createAddress(
            QStringLiteral("sip:%1@%2")
                .arg(QString::fromStdString(local->getUsername()), QString::fromStdString(peer->getDomain()))
                .toStdString());
        auto hop = factory->createAddress(QStringLiteral("sip:%1:%2;transport=%3")
                                              .arg(QString::fromStdString(peer->getDomain()))
                                              .arg(peer->getPort())
                                              .arg(m_engine.config().Security().sipTransport.toLower())
                                              .toStdString());
        if (identity && hop && accountParams->setIdentityAddress(identity) == 0 &&
            accountParams->setServerAddress(hop) == 0) {
            accountParams->enableRegister(false);
            accountParams->enableOutboundProxy(true);
            direct = core->createAccount(accountParams);
            if (direct && core->addAccount(direct) != 0)
                direct.reset();
        }
    }
    chatMessage->send();
    if (direct) {
        core->removeAccount(direct);
        core->setDefaultAccount(previousDefault);
    }
}

void EngineMessages::onMessageState(const std::shared_ptr<linphone::ChatMessage>& message, int stateValue)
{
    using MessageState = linphone::ChatMessage::State;
    const auto state = MessageState(stateValue);
    auto sent = m_sent.find(message.get());
    if (sent == m_sent.end())
        return;
    const QString address = sent->second.second;
    if (state == MessageState::Delivered || state == MessageState::DeliveredToUser ||
        state == MessageState::Displayed) {
        m_engine.post([this, address] { emit sentStatus(address, QStringLiteral("Delivered"), 1); });
    } else if (state == MessageState::NotDelivered) {
        auto info = message->getErrorInfo();
        const int code = info ? info->getProtocolCode() : 0;
        const QString reason = code > 0 ? QStringLiteral("%1 %2").arg(code).arg(SipAddress::reasonPhrase(code))
                                        : QStringLiteral("not delivered");
        m_engine.post([this, address, reason] { emit sentStatus(address, reason, 0); });
    } else {
        return;
    }
    m_sent.erase(sent);
}

void EngineMessages::onMessageReceived(const std::shared_ptr<linphone::ChatMessage>& message)
{
    if (!message || message->isOutgoing())
        return;
    const QString from = m_engine.addressText(message->getFromAddress());
    const QString text = QString::fromStdString(message->getUtf8Text());
    m_engine.post([this, from, text] { emit received(from, text); });
}
