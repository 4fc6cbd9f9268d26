/*
 * Turns liblinphone's callbacks about calls, registration, authentication and messages into Qt
 * signals, so that receivers need no listener interface of their own. The methods keep no state
 * between callbacks and leave out the arguments that the signals do not carry, such as the core. A
 * slot connected directly runs inside the library's callback, which returns only once that slot
 * has finished.
 */
#include "engine/linphone/LinphoneListener.h"

void LinphoneListener::onCallStateChanged(const std::shared_ptr<linphone::Core>&,
                                          const std::shared_ptr<linphone::Call>& call, linphone::Call::State state,
                                          const std::string&)
{
    emit callStateChanged(call, state);
}

void LinphoneListener::onDtmfReceived(const std::shared_ptr<linphone::Core>&,
                                      const std::shared_ptr<linphone::Call>& call, int dtmf)
{
    // The digit goes on as the int the library gave; turning it into a character is left to the
    // receiver.
    emit dtmfReceived(call, dtmf);
}

void LinphoneListener::onCallEncryptionChanged(const std::shared_ptr<linphone::Core>&,
                                               const std::shared_ptr<linphone::Call>& call, bool on, const std::string&)
{
    emit callEncryptionChanged(call, on);
}

void LinphoneListener::onMessageReceived(const std::shared_ptr<linphone::Core>&,
                                         const std::shared_ptr<linphone::ChatRoom>&,
                                         const std::shared_ptr<linphone::ChatMessage>& message)
{
    // The chat room is not forwarded, so a receiver that needs it has to ask the message.
    emit messageReceived(message);
}

void LinphoneListener::onTransferStateChanged(const std::shared_ptr<linphone::Core>&,
                                              const std::shared_ptr<linphone::Call>& transferred,
                                              linphone::Call::State state)
{
    // A signal separate from callStateChanged keeps a transfer's progress from being taken for a
    // change in the transferred call's own state.
    emit transferStateChanged(transferred, state);
}

void LinphoneListener::onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>&,
                                                         const std::shared_ptr<linphone::Account>&,
                                                         linphone::RegistrationState state,
                                                         const std::string& message)
{
    // The account is left out: with several accounts, a receiver could not tell from the signal
    // whose state changed.
    emit registrationStateChanged(state, QString::fromStdString(message));
}

void LinphoneListener::onAuthenticationRequested(const std::shared_ptr<linphone::Core>&,
                                                 const std::shared_ptr<linphone::AuthInfo>& authInfo,
                                                 linphone::AuthMethod method)
{
    // The null check must come first, as the getters below dereference authInfo. A request for
    // another method, such as Bearer or Tls, ends here without a signal.
    if (authInfo && method == linphone::AuthMethod::HttpDigest)
        emit authenticationRequested(QString::fromStdString(authInfo->getRealm()),
                                     QString::fromStdString(authInfo->getAlgorithm()),
                                     QString::fromStdString(authInfo->getUsername()));
}

// Belongs to the listener interface of single messages, hence no core argument: it runs for
// messages to which this object was added as listener.
void LinphoneListener::onMsgStateChanged(const std::shared_ptr<linphone::ChatMessage>& message,
                                         linphone::ChatMessage::State state)
{
    emit messageStateChanged(message, state);
}

std::shared_ptr<linphone::Buffer> LinphoneListener::onFileTransferSend(const std::shared_ptr<linphone::ChatMessage>&,
                                                                       const std::shared_ptr<linphone::Content>&,
                                                                       size_t, size_t)
{
    // The engine sends text only.
    return nullptr;
}
