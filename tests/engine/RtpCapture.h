#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>

class QSocketNotifier;

// What crosses the loopback interface to some ranges of UDP ports, read from a raw socket (root or CAP_NET_RAW):
// the payloads of the RTP packets with payload type 0 (PCMU) sent to those ports.
class RtpCapture final : public QObject
{
    Q_OBJECT

public:
    // Ranges of ports, first and last included.
    explicit RtpCapture(const QList<QPair<int, int>>& ports);
    ~RtpCapture() override;

    bool isOpen() const { return m_fd >= 0; }
    int packets() const { return m_packets; }
    // The share of each payload's power (decoded as G.711 u-law) that lies at `frequency`, averaged over the
    // packets: close to 1 for a plain call carrying that tone, close to 0 for noise such as encrypted audio.
    double plainToneShare(double frequency) const;

private:
    void read();

    int m_fd = -1;
    QList<QPair<int, int>> m_ports;
    int m_packets = 0;
    QList<QByteArray> m_payloads;
    QSocketNotifier* m_notifier = nullptr;
};
