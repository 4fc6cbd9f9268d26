#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The administrator's keys for encrypted calls and for refusing requests that do not come through the registrar.
// They have no place in the settings dialog: they are kept in vontel.ini beside the dialog's keys, and their
// defaults are the phone as it always was (UDP, plain RTP), except that a registered phone takes calls only from
// its registrar and outbound proxy.
struct SecuritySettings
{
    // "UDP", "TCP" or "TLS": the one transport the phone listens and sends on.
    QString sipTransport = QStringLiteral("UDP");
    // The port of that transport; 0 is the settings dialog's port (ListenPort).
    int sipTransportPort = 0;
    // "None", "SRTP" (keys in the SDP, over TLS), "DTLS" (DTLS-SRTP) or "ZRTP".
    QString mediaEncryption = QStringLiteral("None");
    // 1: a call that cannot be encrypted is refused; 0: it falls back to plain RTP.
    int mediaEncryptionMandatory = 1;
    // The CA certificates (PEM) a TLS server is checked against; empty: the system's.
    QString tlsCaFile;
    // 0 turns the server certificate check off (never the default).
    int tlsVerifyServer = 1;
    // 1: while registered, new INVITE, MESSAGE and REFER requests from any other address are refused (403).
    int acceptOnlyFromRegistrar = 1;

    bool usesTls() const { return sipTransport == QLatin1String("TLS"); }
    bool encryptsMedia() const { return mediaEncryption != QLatin1String("None"); }

    // Takes one key of the file (its value already unescaped). False when the key is not one of these; a known key
    // with a value it cannot take keeps its default and adds a notice for the operator.
    bool assign(const QString& key, const QString& value, QStringList* notices);
    // The keys and values to store, in file order.
    QList<QPair<QString, QString>> entries() const;
};
