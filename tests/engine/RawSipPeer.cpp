/*
 * Plays the far end of SIP calls, driven by incoming datagrams. readDatagrams() stores each one
 * and has parse() split it; final responses go to m_finals for finalResponse() to search, and
 * requests go to handleRequest(), which answers through respond(). A new INVITE leaves a Dialog
 * under its Call-ID, and notifyRefer() builds its NOTIFY from that, so a REFER brings one only
 * within a call taken earlier and not yet ended. bind() has to succeed first, because the Via and
 * Contact headers name m_port as the place to reach this peer.
 */
#include "RawSipPeer.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>

RawSipPeer::RawSipPeer(const QString& user, int port, int rtpPort, QObject* parent)
    : QObject(parent), m_user(user), m_port(port), m_rtpPort(rtpPort)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &RawSipPeer::readDatagrams);
}

bool RawSipPeer::bind()
{
    return m_socket.bind(QHostAddress::LocalHost, quint16(m_port));
}

QString RawSipPeer::uri() const
{
    return QStringLiteral("sip:%1@127.0.0.1:%2").arg(m_user).arg(m_port);
}

void RawSipPeer::send(const QByteArray& request, int toPort)
{
    m_socket.writeDatagram(request, QHostAddress::LocalHost, quint16(toPort));
}

int RawSipPeer::finalResponse(const QByteArray& callId, const QByteArray& method) const
{
    int status = 0;
    // No early exit, so the newest entry wins: after a 401 and then a 202 for the same Call-ID and
    // method the result is 202.
    for (const auto& final : m_finals) {
        if (final.first == callId && final.second.first == method)
            status = final.second.second;
    }
    return status;
}

int RawSipPeer::requests(const QByteArray& method) const
{
    int n = 0;
    // The space after the method keeps a longer word with the same beginning from matching.
    // Retransmitted requests count again.
    for (const QByteArray& message : m_received)
        n += message.startsWith(method + ' ') ? 1 : 0;
    return n;
}

QByteArray RawSipPeer::Message::header(const QByteArray& name) const
{
    const QList<QByteArray> values = all(name);
    return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> RawSipPeer::Message::all(const QByteArray& name) const
{
    // The compact forms liblinphone may use.
    static const QMap<QByteArray, QByteArray> compact{{"via", "v"},           {"from", "f"},    {"to", "t"},
                                                      {"call-id", "i"},       {"contact", "m"}, {"content-type", "c"},
                                                      {"content-length", "l"}};
    const QByteArray wanted = name.toLower();
    QList<QByteArray> values;
    // A name without a compact form looks up an empty value, which matches nothing since parse()
    // keeps no header with an empty name. Values stay in message order, which respond() needs for
    // Via.
    for (const auto& header : headers) {
        if (header.first == wanted || header.first == compact.value(wanted))
            values.append(header.second);
    }
    return values;
}

RawSipPeer::Message RawSipPeer::parse(const QByteArray& datagram)
{
    Message message;
    // Without a blank line the whole datagram is taken as headers and the body stays empty.
    const int end = datagram.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? datagram : datagram.left(end);
    message.body = end < 0 ? QByteArray() : datagram.mid(end + 4);
    const QList<QByteArray> lines = head.split('\n');
    message.startLine = lines.value(0).trimmed();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            message.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return message;
}

QByteArray RawSipPeer::sdp() const
{
    // Offers PCMU as payload type 0 and DTMF events as 101. The session id and version are
    // constant, so a re-INVITE gets the same description as the first answer.
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
           QByteArray::number(m_rtpPort) +
           " RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n";
}

void RawSipPeer::readDatagrams()
{
    // One readyRead may stand for several datagrams, so the queue is emptied here.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const QByteArray data = datagram.data();
        if (data.trimmed().isEmpty())
            continue; // keep-alives
        m_received.append(data);
        const Message message = parse(data);
        if (message.startLine.startsWith("SIP/2.0 ")) {
            // In "SIP/2.0 486 Busy Here" the status is the three characters from index 8.
            const int status = message.startLine.mid(8, 3).toInt();
            const QList<QByteArray> cseq = message.header("CSeq").split(' ');
            // Provisional 1xx responses are kept in m_received only, so finalResponse() stays 0
            // while a request is still ringing or in progress. The method is the second word of
            // CSeq, as in "2 REFER".
            if (status >= 200)
                m_finals.append({message.header("Call-ID"), {cseq.value(1).trimmed(), status}});
            continue;
        }
        handleRequest(message, message.startLine.split(' ').value(0), datagram.senderPort());
    }
}

void RawSipPeer::handleRequest(const Message& request, const QByteArray& method, int fromPort)
{
    const QByteArray callId = request.header("Call-ID");
    const QByteArray to = request.header("To");
    // SIP gives an ACK no response.
    if (method == "ACK")
        return;
    // A To without a tag opens a new dialog; one with a tag belongs to a call already taken.
    if (method == "INVITE" && !to.contains(";tag=")) {
        const bool replacing = !request.header("Replaces").isEmpty();
        const QByteArray tagged = to + ";tag=raw" + QByteArray::number(++m_tags);
        // A refused replacement returns before the dialog is stored, so newestCallId() still names
        // the last call really taken.
        if (replacing && replacesAnswer != 200)
            return respond(request, replacesAnswer, fromPort, tagged);
        // The caller's From is the remote side and the tagged To is ours. A request sent by this
        // peer swaps them: local becomes its From, remote its To.
        Dialog& dialog = m_dialogs[callId];
        dialog.remote = request.header("From");
        dialog.local = tagged;
        dialog.remoteTarget = request.header("Contact");
        m_newestCallId = callId;
        return respond(request, 200, fromPort, tagged, sdp());
    }
    // A re-INVITE already carries our tag in To, so the header goes back unchanged.
    if (method == "INVITE")
        return respond(request, 200, fromPort, to, sdp());
    if (method == "BYE") {
        // With the dialog gone, a later REFER for this Call-ID is still answered but brings no
        // NOTIFY.
        m_dialogs.remove(callId);
        return respond(request, 200, fromPort, to);
    }
    if (method == "REFER") {
        // The answer goes out before the NOTIFY, so the far end learns that the REFER was accepted
        // before it hears of progress.
        respond(request, referAnswer, fromPort, to);
        if (referAnswer == 202 && !referNotifyFragment.isEmpty())
            notifyRefer(callId, fromPort);
        return;
    }
    respond(request, 200, fromPort, to);
}

void RawSipPeer::respond(const Message& request, int code, int toPort, const QByteArray& toHeader,
                         const QByteArray& sdp)
{
    static const QMap<int, QByteArray> phrases{{200, "OK"},
                                               {202, "Accepted"},
                                               {403, "Forbidden"},
                                               {481, "Call/Transaction Does Not Exist"},
                                               {486, "Busy Here"},
                                               {488, "Not Acceptable Here"},
                                               {501, "Not Implemented"},
                                               {603, "Decline"}};
    QByteArray response = "SIP/2.0 " + QByteArray::number(code) + ' ' + phrases.value(code, "Unknown") + "\r\n";
    // SIP requires each Via to come back in its original order, as the response is matched and
    // routed by them.
    for (const QByteArray& via : request.all("Via"))
        response += "Via: " + via + "\r\n";
    response += "From: " + request.header("From") + "\r\nTo: " + toHeader +
                "\r\nCall-ID: " + request.header("Call-ID") + "\r\nCSeq: " + request.header("CSeq") + "\r\n";
    // A 2xx to an INVITE must tell the caller where to send its later requests in the dialog.
    if (code < 300)
        response += "Contact: <" + uri().toUtf8() + ">\r\n";
    if (!sdp.isEmpty())
        response += "Content-Type: application/sdp\r\n";
    response += "Content-Length: " + QByteArray::number(sdp.size()) + "\r\n\r\n" + sdp;
    send(response, toPort);
}

void RawSipPeer::notifyRefer(const QByteArray& callId, int fallbackPort)
{
    // Checked before the lookup below, since operator[] would insert an empty dialog for an
    // unknown Call-ID.
    if (!m_dialogs.contains(callId))
        return;
    Dialog& dialog = m_dialogs[callId];
    const QRegularExpression target(QStringLiteral("<?(sips?:[^>;]+)"));
    const QString requestUri = target.match(QString::fromUtf8(dialog.remoteTarget)).captured(1);
    const QRegularExpression portPattern(QStringLiteral(":(\\d+)$"));
    // A URI without a port falls back to the port the REFER came from. The host is not used for
    // sending, as send() goes to 127.0.0.1.
    const int port =
        portPattern.match(requestUri).hasMatch() ? portPattern.match(requestUri).captured(1).toInt() : fallbackPort;
    // The line end is part of the body and of Content-Length: "SIP/2.0 100 Trying" has 18 bytes
    // and is announced as 20.
    const QByteArray fragment = referNotifyFragment + "\r\n";
    // The branch must start with z9hG4bK and be new for each transaction; m_tags supplies the
    // number and is shared with the To tags. The dialog's cseq is raised before use, so the first
    // NOTIFY carries 2.
    const QByteArray notify = "NOTIFY " + requestUri.toUtf8() +
                              " SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP 127.0.0.1:" +
                              QByteArray::number(m_port) + ";branch=z9hG4bKraw" + QByteArray::number(++m_tags) +
                              ";rport\r\n"
                              "Max-Forwards: 70\r\n"
                              "From: " +
                              dialog.local + "\r\nTo: " + dialog.remote + "\r\nCall-ID: " + callId +
                              "\r\nCSeq: " + QByteArray::number(++dialog.cseq) +
                              " NOTIFY\r\n"
                              "Contact: <" +
                              uri().toUtf8() +
                              ">\r\n"
                              "Event: refer\r\n"
                              "Subscription-State: active;expires=60\r\n"
                              "Content-Type: message/sipfrag\r\n"
                              "Content-Length: " +
                              QByteArray::number(fragment.size()) + "\r\n\r\n" + fragment;
    send(notify, port);
}
