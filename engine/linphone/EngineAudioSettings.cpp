/*
 * Carries the audio settings between the configuration and the core, and asks a STUN server which
 * address this machine is seen from. The codec and device passes work both ways: each publishes to
 * the configuration what this machine offers, then applies the stored choices to the core, which
 * must already exist. The STUN query needs only the configuration and the bind address. It blocks
 * its caller and returns an empty string whenever it cannot obtain an address.
 */
#include "engine/linphone/EngineAudioSettings.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/RecorderBranch.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>

#include <linphone++/linphone.hh>

namespace {

// The clock rate separates payloads that share a MIME name, such as speex/8000 and speex/16000.
// The same string is published as available and matched against the stored order, so a change of
// format would make stored choices unknown.
QString codecName(const std::shared_ptr<linphone::PayloadType>& payload)
{
    return QString::fromStdString(payload->getMimeType()) + QLatin1Char('/') + QString::number(payload->getClockRate());
}

// DTMF events and comfort noise ride along with every codec; they are not the operator's choice.
bool isCodec(const std::shared_ptr<linphone::PayloadType>& payload)
{
    const QString mime = QString::fromStdString(payload->getMimeType());
    return mime.compare(QLatin1String("telephone-event"), Qt::CaseInsensitive) != 0 &&
           mime.compare(QLatin1String("CN"), Qt::CaseInsensitive) != 0;
}

} // namespace

void EngineAudioSettings::applyCodecs()
{
    auto core = m_engine.core();
    EngineConfig& config = m_engine.config();
    auto payloads = core->getAudioPayloadTypes();
    QStringList available;
    for (const auto& payload : payloads) {
        if (isCodec(payload))
            available.append(codecName(payload));
    }
    config.SetAvailableCodecs(available);

    const QStringList chosen = config.CodecOrder().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    bool anyKnown = false;
    for (const QString& name : chosen)
        anyKnown = anyKnown || available.contains(name, Qt::CaseInsensitive);
    // No known codec chosen (a first start, or every name unknown): every codec in the engine's own order,
    // rather than a phone that cannot call at all.
    std::list<std::shared_ptr<linphone::PayloadType>> ordered;
    // The stored order becomes the order of preference. With "opus/48000|PCMA/8000|opus/48000",
    // opus goes first and PCMA second; the repeated name adds nothing because its payload is
    // already in the list.
    for (const QString& name : chosen) {
        for (const auto& payload : payloads) {
            if (isCodec(payload) && codecName(payload).compare(name, Qt::CaseInsensitive) == 0 &&
                std::find(ordered.begin(), ordered.end(), payload) == ordered.end()) {
                payload->enable(true);
                ordered.push_back(payload);
            }
        }
    }
    for (const auto& payload : payloads) {
        if (std::find(ordered.begin(), ordered.end(), payload) != ordered.end())
            continue;
        // Events and comfort noise stay enabled whatever was chosen, while a codec left out is
        // enabled only if no chosen name was known. Disabled payloads are appended too, so the
        // core still receives the complete list.
        payload->enable(!isCodec(payload) || !anyKnown);
        ordered.push_back(payload);
    }
    core->setAudioPayloadTypes(ordered);
    // The call recorder's second branch needs no Opus encoder when no call can use Opus, or when there is no sound
    // card and so no echo canceller for an Opus call to be fitted to.
    bool opus = false;
    for (const auto& payload : ordered)
        opus =
            opus ||
            (payload->enabled() &&
             QString::fromStdString(payload->getMimeType()).compare(QLatin1String("opus"), Qt::CaseInsensitive) == 0);
    setRecorderBranchWithoutOpus(!opus || core->getUseFiles());
}

void EngineAudioSettings::applyDevices()
{
    auto core = m_engine.core();
    EngineConfig& config = m_engine.config();
    QStringList interfaces;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            interfaces.append(address.toString());
    }
    config.SetNetworkInterfaces(interfaces);

    // Audio processing, read by each new call's streams.
    core->enableEchoCancellation(config.EchoCancelationEnabled() != 0);
    auto rc = core->getConfig();
    rc->setInt("sound", "noisegate", config.NoiseReductionEnabled() != 0 ? 1 : 0);
    rc->setInt("sound", "agc", config.AutoGainControlEnabled() != 0 ? 1 : 0);
}

QString EngineAudioSettings::stunMappedAddress() const
{
    const EngineConfig& config = m_engine.config();
    QString server = config.StunServer().trimmed();
    if (server.isEmpty())
        return QString();
    if (server.startsWith(QLatin1String("stun:"), Qt::CaseInsensitive))
        server = server.mid(5);
    quint16 port = 3478;
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    // Only a single colon separates a port: "host:3479" is split, while a bare IPv6 literal has
    // several colons and stays whole with the default port.
    if (colon > 0 && !server.contains(QLatin1Char(']')) && server.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const uint parsed = server.mid(colon + 1).toUInt(&ok);
        if (!ok || parsed == 0 || parsed > 65535)
            return QString();
        port = quint16(parsed);
        server = server.left(colon);
    }
    QHostAddress host(server);
    // A literal address needs no lookup. A name is resolved synchronously, and that time is not
    // covered by the deadline below, which starts later.
    if (host.isNull()) {
        const QHostInfo info = QHostInfo::fromName(server);
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                host = address;
                break;
            }
        }
    }
    if (host.isNull())
        return QString();

    // RFC 5389 binding request: type 0x0001, no attributes, the magic cookie, a random transaction id.
    QByteArray request(20, '\0');
    // Bytes 2 and 3, the length of the attributes, stay zero from the fill; the cookie takes bytes
    // 4 to 7 and the transaction id bytes 8 to 19.
    qToBigEndian<quint16>(0x0001, request.data());
    qToBigEndian<quint32>(0x2112A442, request.data() + 4);
    for (int i = 8; i < 20; ++i)
        request[i] = char(QRandomGenerator::global()->bounded(256));
    QUdpSocket socket;
    const QHostAddress local =
        m_engine.bindAddress().isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(m_engine.bindAddress());
    if (!socket.bind(local, 0))
        return QString();
    // A short wait, twice: the settings dialog opens on the GUI thread.
    const QDeadlineTimer deadline(1500);
    // Both attempts send the same bytes, so a late answer to the first still matches during the
    // second.
    for (int attempt = 0; attempt < 2 && !deadline.hasExpired(); ++attempt) {
        socket.writeDatagram(request, host, port);
        // The first attempt waits for half of the time left, about 750 ms of 1500, and the second
        // for all that remains. The minimum of 1 ms keeps the wait positive at the deadline.
        while (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime() / (2 - attempt))))) {
            while (socket.hasPendingDatagrams()) {
                QByteArray answer(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(answer.data(), answer.size());
                // Anything but a success response (0x0101) carrying our transaction id is dropped,
                // and reading goes on with the next datagram.
                if (answer.size() < 20 || qFromBigEndian<quint16>(answer.constData()) != 0x0101 ||
                    answer.mid(8, 12) != request.mid(8, 12))
                    continue;
                // The length stated in the header is capped by the bytes received, so the walk
                // over the attributes stays inside the datagram.
                const int length = qMin(int(qFromBigEndian<quint16>(answer.constData() + 2)), int(answer.size()) - 20);
                for (int pos = 20; pos + 4 <= 20 + length;) {
                    const quint16 type = qFromBigEndian<quint16>(answer.constData() + pos);
                    const quint16 size = qFromBigEndian<quint16>(answer.constData() + pos + 2);
                    // An attribute claiming more bytes than arrived ends the walk before its value
                    // is read.
                    if (pos + 4 + size > answer.size())
                        break;
                    const char* value = answer.constData() + pos + 4;
                    // XOR-MAPPED-ADDRESS (0x0020) or MAPPED-ADDRESS (0x0001), IPv4.
                    if ((type == 0x0020 || type == 0x0001) && size >= 8 && value[1] == 0x01) {
                        quint32 ip = qFromBigEndian<quint32>(value + 4);
                        // The XOR form hides the address behind the magic cookie, and the same XOR
                        // restores it: 0x2B12A443 becomes 0x0A000001. The first usable attribute
                        // of either type wins.
                        if (type == 0x0020)
                            ip ^= 0x2112A442;
                        return QHostAddress(ip).toString();
                    }
                    // Values are padded to four bytes, but the size field excludes the padding: a
                    // size of 5 advances by 4 + 8 = 12.
                    pos += 4 + ((size + 3) & ~3);
                }
            }
            // Without this check, a stream of unrelated datagrams could hold the loop past the
            // deadline, since each wait would succeed again.
            if (deadline.hasExpired())
                break;
        }
    }
    return QString();
}
