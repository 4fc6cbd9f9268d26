#pragma once

#include <QObject>

#include <linphone++/linphone.hh>

// Re-emits the liblinphone callbacks the engine uses as Qt signals, and nothing else. The signals are
// connected directly: they run on the GUI thread, inside liblinphone's call, possibly inside one of our
// own API calls, so their receivers only record what happened.
class LinphoneListener final : public QObject, public linphone::CoreListener, public linphone::ChatMessageListener
{
    Q_OBJECT

public:
    using QObject::QObject;

    void onCallStateChanged(const std::shared_ptr<linphone::Core>& core, const std::shared_ptr<linphone::Call>& call,
                            linphone::Call::State state, const std::string& message) override;
    void onDtmfReceived(const std::shared_ptr<linphone::Core>& core, const std::shared_ptr<linphone::Call>& call,
                        int dtmf) override;
    void onCallEncryptionChanged(const std::shared_ptr<linphone::Core>& core,
                                 const std::shared_ptr<linphone::Call>& call, bool on,
                                 const std::string& authenticationToken) override;
    void onMessageReceived(const std::shared_ptr<linphone::Core>& core, const std::shared_ptr<linphone::ChatRoom>& room,
                           const std::shared_ptr<linphone::ChatMessage>& message) override;
    void onTransferStateChanged(const std::shared_ptr<linphone::Core>& core,
                                const std::shared_ptr<linphone::Call>& transferred,
                                linphone::Call::State state) override;
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>& core,
                                           const std::shared_ptr<linphone::Account>& account,
                                           linphone::RegistrationState state, const std::string& message) override;
    void onAuthenticationRequested(const std::shared_ptr<linphone::Core>& core,
                                   const std::shared_ptr<linphone::AuthInfo>& authInfo,
                                   linphone::AuthMethod method) override;

    void onMsgStateChanged(const std::shared_ptr<linphone::ChatMessage>& message,
                           linphone::ChatMessage::State state) override;
    std::shared_ptr<linphone::Buffer> onFileTransferSend(const std::shared_ptr<linphone::ChatMessage>& message,
                                                         const std::shared_ptr<linphone::Content>& content,
                                                         size_t offset, size_t size) override;

signals:
    void callStateChanged(const std::shared_ptr<linphone::Call>& call, linphone::Call::State state);
    void dtmfReceived(const std::shared_ptr<linphone::Call>& call, int dtmf);
    // ZRTP and DTLS-SRTP come up after the media; the authentication token is not passed on.
    void callEncryptionChanged(const std::shared_ptr<linphone::Call>& call, bool on);
    void messageReceived(const std::shared_ptr<linphone::ChatMessage>& message);
    void transferStateChanged(const std::shared_ptr<linphone::Call>& call, linphone::Call::State state);
    void registrationStateChanged(linphone::RegistrationState state, const QString& message);
    // A digest challenge no stored credentials answer: its realm, algorithm and the user name asked for.
    void authenticationRequested(const QString& realm, const QString& algorithm, const QString& username);
    void messageStateChanged(const std::shared_ptr<linphone::ChatMessage>& message, linphone::ChatMessage::State state);
};
