#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUdpSocket>

// A bare SIP endpoint on one UDP port of 127.0.0.1, for the answers no real phone gives on demand: it takes every call
// (200 OK with an audio answer of its own, also to re-INVITEs), ends dialogs on BYE, and answers a REFER and an INVITE
// that carries Replaces as the test says. Every request and response it received is kept, in order.
class RawSipPeer final : public QObject
{
    Q_OBJECT

public:
    RawSipPeer(const QString& user, int port, int rtpPort, QObject* parent = nullptr);

    bool bind();
    // sip:<user>@127.0.0.1:<port>
    QString uri() const;
    int port() const { return m_port; }

    // The final answer to a REFER. After a 202 it sends one NOTIFY with `referNotifyFragment` as its sipfrag (none when
    // empty), e.g. "SIP/2.0 100 Trying" for a transfer that never finishes.
    int referAnswer = 202;
    QByteArray referNotifyFragment = "SIP/2.0 100 Trying";
    // The final answer to an INVITE carrying Replaces; 200 takes it like any call.
    int replacesAnswer = 200;

    // Sends `request` (a whole message) to 127.0.0.1:toPort from this peer's port.
    void send(const QByteArray& request, int toPort);
    // The status of the newest final response received for a request of this Call-ID and method; 0 when none.
    int finalResponse(const QByteArray& callId, const QByteArray& method) const;
    // The Call-ID of the newest call it took; empty without one.
    QByteArray newestCallId() const { return m_newestCallId; }
    // How many requests of this method it received.
    int requests(const QByteArray& method) const;
    // Every message received, as text.
    QByteArray received() const { return m_received.join("\n----\n"); }

private:
    struct Message
    {
        QByteArray startLine;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray& name) const;
        QList<QByteArray> all(const QByteArray& name) const;
    };
    struct Dialog
    {
        // The far end's From (or To) header as it sent it, and ours with our tag.
        QByteArray remote;
        QByteArray local;
        QByteArray remoteTarget;
        int cseq = 1;
    };

    void readDatagrams();
    void handleRequest(const Message& request, const QByteArray& method, int fromPort);
    void respond(const Message& request, int code, int toPort, const QByteArray& toHeader,
                 const QByteArray& sdp = QByteArray());
    void notifyRefer(const QByteArray& callId, int fallbackPort);
    QByteArray sdp() const;
    static Message parse(const QByteArray& datagram);

    QString m_user;
    int m_port;
    int m_rtpPort;
    QUdpSocket m_socket;
    QList<QByteArray> m_received;
    QList<QPair<QByteArray, QPair<QByteArray, int>>> m_finals; // Call-ID, method, status
    QMap<QByteArray, Dialog> m_dialogs;
    QByteArray m_newestCallId;
    int m_tags = 0;
};
