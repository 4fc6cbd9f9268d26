#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace linphone {
class AccountParams;
} // namespace linphone
class EngineContext;
class QUdpSocket;

// The registrar account: registration with digest credentials, through an optional outbound proxy that may have
// credentials of its own (told apart from the registrar by a question sent before registering), and what the
// registrar answers. Its events reach the engine's interface through its signals.
class EngineAccount final : public QObject
{
    Q_OBJECT

public:
    explicit EngineAccount(EngineContext& engine, QObject* parent = nullptr);
    ~EngineAccount() override;

    // Registers afresh when the account's settings changed since the last time; nothing otherwise.
    void applyAccount();
    // The core goes: a question still waiting is dropped, and the next core registers afresh.
    void forget();
    // The question to the outbound proxy still waits for its answer.
    bool probing() const { return m_proxyProbe != nullptr; }
    // From the core's listener.
    void onRegistration(int state, const QString& message);
    void onAuthenticationRequested(const QString& realm, const QString& algorithm);

signals:
    // The registrar's answer, for the status log.
    void registered(const QString& text);
    // Registered with the registrar, or no longer.
    void registrationChanged(bool registered);
    // The registration failed (before its text is reported).
    void registrationFailed();

private:
    void startProxyProbe(const std::shared_ptr<linphone::AccountParams>& params, const QString& proxy,
                         const QString& user, const QString& domain);
    void cancelProxyProbe();
    void finishProxyProbe(int status, const QString& realm, const QString& algorithm);
    void registerAccount(const std::shared_ptr<linphone::AccountParams>& params);
    void addRealmCredentials(const QString& userId, const QString& password, const QString& realm,
                             const QString& algorithm);

    EngineContext& m_engine;
    // The account settings the core registers with; a change registers afresh.
    QString m_accountKey;
    // With credentials of its own for the outbound proxy, each party's realm once known (from the probe or by
    // elimination), and the realm/algorithm pairs already given credentials bound to that realm.
    bool m_separateProxyAuth = false;
    QString m_proxyRealm;
    QString m_registrarRealm;
    QStringList m_boundRealms;
    // The REGISTER asking the outbound proxy who challenges first, and the account that waits for its answer.
    std::unique_ptr<QUdpSocket> m_proxyProbe;
    std::shared_ptr<linphone::AccountParams> m_pendingAccount;
};
