/*
 * Copies UDP packets off a non-blocking raw socket whenever the notifier fires, and keeps the
 * payloads that pass the port and RTP checks. plainToneShare() later decodes them as u-law and
 * measures the tone, so the event loop has to run during the call for anything to be collected.
 */
#include "RtpCapture.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The code is stored inverted: 0xFF becomes 0 and decodes to 132 - 132 = 0, while 0x00 becomes
// 0xFF and decodes to 132 - (252 << 7) = -32124.
qint16 ulawToLinear(quint8 u)
{
    u = quint8(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return qint16((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

} // namespace

RtpCapture::RtpCapture(const QList<QPair<int, int>>& ports) : m_ports(ports)
{
    // Opening fails without the privilege; m_fd then stays negative, isOpen() is false and nothing
    // is captured.
    m_fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
    if (m_fd < 0)
        return;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &RtpCapture::read);
}

RtpCapture::~RtpCapture()
{
    // The notifier goes first so that it never watches a closed descriptor.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void RtpCapture::read()
{
    unsigned char packet[65536];
    for (;;) {
        const ssize_t size = ::recv(m_fd, packet, sizeof packet, 0);
        if (size <= 0)
            return;
        // A raw IPv4 socket delivers the IP header too. Its length is counted in 4-byte words, so
        // 5 means 20 bytes.
        const int ipHeader = (packet[0] & 0x0F) * 4;
        if (size < ipHeader + 8 + 12)
            continue;
        const unsigned char* udp = packet + ipHeader;
        const int port = (udp[2] << 8) | udp[3];
        if (std::none_of(m_ports.begin(), m_ports.end(),
                         [port](const QPair<int, int>& range) { return port >= range.first && port <= range.second; }))
            continue;
        const unsigned char* rtp = udp + 8;
        const int rtpSize = int(size) - ipHeader - 8;
        // RTP version 2, payload type 0; RTCP (types 200-204) and DTMF events are left out.
        if ((rtp[0] & 0xC0) != 0x80 || (rtp[1] & 0x7F) != 0)
            continue;
        // Each contributing source listed adds 4 bytes to the fixed 12.
        const int header = 12 + 4 * (rtp[0] & 0x0F);
        if (rtpSize <= header)
            continue;
        ++m_packets;
        m_payloads.append(QByteArray(reinterpret_cast<const char*>(rtp + header), rtpSize - header));
    }
}

double RtpCapture::plainToneShare(double frequency) const
{
    // No packets also gives 0, like noise, so packets() has to be checked as well.
    if (m_payloads.isEmpty())
        return 0;
    double sum = 0;
    for (const QByteArray& payload : m_payloads) {
        // Goertzel over the packet's samples (an SRTP packet's trailing tag is noise like the rest).
        const double w = 2 * M_PI * frequency / 8000;
        double s1 = 0, s2 = 0, power = 0;
        for (const char byte : payload) {
            const double x = ulawToLinear(quint8(byte));
            power += x * x;
            const double s0 = x + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double n = payload.size();
        const double amplitude = 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2)) / n;
        // A sine of amplitude A has power A²/2, set here against the packet's mean power. A silent
        // packet counts as 0 and lowers the average.
        sum += power > 0 ? (amplitude * amplitude / 2) / (power / n) : 0;
    }
    return sum / m_payloads.size();
}
