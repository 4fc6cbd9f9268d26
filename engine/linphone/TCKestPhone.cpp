#include "engine/linphone/TCKestPhone.h"

#include "core/Logging.h"
#include "core/Version.h"
#include "core/VontelError.h"
#include "core/WavFile.h"
#include "engine/linphone/CallAddresses.h"
#include "engine/linphone/LinphoneGuards.h"
#include "engine/linphone/LinphoneListener.h"
#include "engine/linphone/SipAddress.h"
#include "engine/linphone/SipSourceFilter.h"
#include "engine/linphone/VideoContext.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>

#include <linphone++/linphone.hh>

namespace {

// What the engine sends when it has no sound card and no file to play: one second of 8 kHz silence.
bool writeSilence(const QString& path)
{
    if (QFile::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 samples = 8000;
    file.write(WavFile::pcmHeader(1, 8000, 16, samples * 2));
    file.write(QByteArray(int(samples * 2), '\0'));
    return file.error() == QFileDevice::NoError;
}

// The calling tone of Brazilian exchanges: 425 Hz, one second on and four off (the core pauses 2 s between plays).
bool writeRingback(const QString& path)
{
    if (WavFile::read(path).isPcm16())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const int rate = 8000;
    QByteArray samples(rate * 3 * 2, '\0');
    auto* pcm = reinterpret_cast<qint16*>(samples.data());
    for (int i = 0; i < rate; ++i) {
        // A 10 ms fade at each end keeps the tone from clicking.
        const double fade = std::min(1.0, std::min(i, rate - 1 - i) / 80.0);
        pcm[i] = qint16(std::lround(0.25 * 32767.0 * fade * std::sin(2.0 * M_PI * 425.0 * i / rate)));
    }
    file.write(WavFile::pcmHeader(1, rate, 16, quint32(samples.size())));
    file.write(samples);
    return file.error() == QFileDevice::NoError;
}

} // namespace

TCKestPhone::TCKestPhone(const TCKestPhoneOptions& options, QObject* parent)
    : IKestPhone(parent), m_options(options),
      m_loop([this](bool fromTimer) { return onTick(fromTimer); }, [this] { return needsFastPace(); })
{
    connect(&m_messages, &EngineMessages::received, this, &IKestPhone::OnTextMessageReceived);
    connect(&m_messages, &EngineMessages::sentStatus, this, &IKestPhone::OnTextMessageSentStatus);
    connect(&m_account, &EngineAccount::registered, this, &IKestPhone::OnRegistered);
    connect(&m_account, &EngineAccount::registrationChanged, &m_requestFilter,
            &EngineRequestFilter::sourceFilterRegistered);
    connect(&m_account, &EngineAccount::registrationFailed, this, [this] { m_transport.reportTlsFailure(); });
    connect(&m_lines, &EngineLines::lineSwitched, this, &IKestPhone::OnLineSwiched);
    connect(&m_lines, &EngineLines::incomingCall, this, &IKestPhone::OnIncomingCall);
    connect(&m_lines, &EngineLines::replacingCall, this, &IKestPhone::OnReplacingCall);
    connect(&m_lines, &EngineLines::establishedConnection, this, &IKestPhone::OnEstablishedConnection);
    connect(&m_lines, &EngineLines::remoteAlerting, this, &IKestPhone::OnRemoteAlerting);
    connect(&m_lines, &EngineLines::callEstablished, this, &IKestPhone::OnEstablishedCall);
    connect(&m_lines, &EngineLines::holdChanged, this, &IKestPhone::OnHoldCall);
    connect(&m_lines, &EngineLines::toneReceived, this, &IKestPhone::OnToneReceived);
    connect(&m_lines, &EngineLines::clearedConnection, this, &IKestPhone::OnClearedConnection);
    connect(&m_lines, &EngineLines::clearedCall, this, &IKestPhone::OnClearedCall);
    connect(&m_lines, &EngineLines::missedCall, this, &IKestPhone::OnMissedCall);
    connect(&m_playback, &EnginePlayback::playFinished, this, &IKestPhone::OnPlayFinished);
    connect(&m_volumes, &EngineVolumes::volumeUpdated, this, &IKestPhone::OnVolumeUpdated);
    connect(&m_quality, &EngineCallQuality::measured, this, &IKestPhone::OnCallQuality);
    QDir().mkpath(m_options.stateFolder);
    QFile::setPermissions(m_options.stateFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_silenceFile = m_options.stateFolder + QStringLiteral("/silence.wav");
    m_ringbackFile = m_options.stateFolder + QStringLiteral("/ringback.wav");
    // Devices or the sound server came or went, and no call is up: the next call talks through what there is now.
    connect(&m_sound, &EngineSoundDevices::reloaded, this, [this] {
        if (!m_core)
            return;
        applyAudioMode(m_core);
        m_audioSettings.applyCodecs();
        m_sound.applyDevices();
    });
    // Recordings of calls a killed program left behind go to their names before any new call is recorded.
    m_recordings.recoverOrphanedRecordings();
    // A panel shown for a moment between two turns of an idle loop must still be seen: the display filter a video
    // call starts with depends on it.
    m_config.setVideoWindowsChanged([this] {
        m_video.noteVideoWindows();
        if (m_core && !m_server.serving())
            m_video.followVideoWindows();
    });
    m_loop.start();
}

TCKestPhone::~TCKestPhone()
{
    ServeWhileBlocked(false);
    m_loop.stop();
    destroyCore();
}

QString TCKestPhone::bindAddress() const
{
    if (!m_options.bindAddress.isEmpty())
        return m_options.bindAddress;
    // The settings dialog's network interface, when it names an address of this machine.
    const QHostAddress configured(m_config.ActiveNetworkInterface().trimmed());
    return configured.isNull() ? QString() : configured.toString();
}

QString TCKestPhone::localIdentity() const
{
    QString user = m_config.RegUser().trimmed();
    if (user.isEmpty() || user.contains(QLatin1Char('@')) || user.contains(QLatin1Char(' ')))
        user = QStringLiteral("vontel");
    QString host = m_config.RegDomain().trimmed();
    if (host.isEmpty())
        host = bindAddress().isEmpty() ? QStringLiteral("127.0.0.1") : bindAddress();
    return QStringLiteral("sip:%1@%2").arg(user, host);
}

void TCKestPhone::createCore()
{
    const QString address = bindAddress();
    const int port = m_config.ListenPort();
    if (port <= 0 || port > 65535)
        throw VontelError(QStringLiteral("Porta SIP inválida: %1").arg(port));
    const int listening = m_transport.sipPort();
    if (!m_transport.transportPortFree(address, listening))
        throw VontelError(QStringLiteral("A porta SIP %1 já está em uso").arg(listening));

    const std::string folder = QDir(m_options.stateFolder).absolutePath().toStdString() + "/";
    // liblinphone's log goes to the state folder only (not the console), at warning level: no SIP message
    // and so no credential is written.
    linphone::Core::setLogCollectionPath(folder);
    linphone::Core::setLogCollectionPrefix("linphone");
    linphone::Core::setLogCollectionMaxFileSize(2 * 1024 * 1024);
    linphone::Core::enableLogCollection(linphone::LogCollectionState::EnabledWithoutPreviousLogHandler);
    linphone::LoggingService::get()->setLogLevel(linphone::LogLevel::Warning);

    auto factory = linphone::Factory::get();
    factory->setDataDir(folder);
    factory->setConfigDir(folder);
    factory->setDownloadDir(folder);
    // The only plugin Debian ships is a Qt 5 OpenGL video display: loading it would bring a second Qt into this
    // Qt 6 process and slow every start. An empty folder of our own loads none; video uses the built-in filters.
    const QString plugins = QDir(m_options.stateFolder).absoluteFilePath(QStringLiteral("msplugins"));
    QDir().mkpath(plugins);
    factory->setMspluginsDir(plugins.toStdString());

    // A configuration in memory: liblinphone writes no rc file, and every database is in memory or off.
    // The port is in the configuration from the start: the core opens its transports before setTransports (when
    // IPv6 is turned off), and would otherwise take 5060 for a moment, from another phone on this machine.
    QString rc = QStringLiteral("[sip]\nuse_ipv6=0\nstore_auth_info=0\n%1"
                                "inc_timeout=%2\nin_call_timeout=0\ndeliver_imdn=0\n")
                     .arg(m_transport.transportRc(listening))
                     .arg(m_options.ringLimitSeconds);
    if (!address.isEmpty())
        rc += QStringLiteral("bind_address=%1\nguess_hostname=0\n").arg(address);
    rc += QStringLiteral("[rtp]\ntext_rtp_port=-1\n");
    if (!address.isEmpty())
        rc += QStringLiteral("bind_address=%1\n").arg(address);
    rc += QStringLiteral("[video]\nenabled=1\ncapture=1\ndisplay=1\nsize=cif\n"
                         "[lime]\nenabled=0\n"
                         "[misc]\nconference_server_enabled=0\nmax_calls=12\n"
                         "[storage]\nbackend=sqlite3\nuri=:memory:\ncall_logs_db_uri=null\nfriends_db_uri=null\n"
                         "zrtp_secrets_db_uri=null\n");
    auto config = factory->createConfigFromString(rc.toStdString());
    // The core's SIP stack answers to the source filter from its creation on.
    const SipSourceFilter::Binding binding(m_requestFilter.sipFilter());
    auto core = factory->createCoreWithConfig(config, nullptr);
    if (!core)
        throw VontelError(QStringLiteral("O motor SIP não pôde ser criado"));
    // use_ipv6=0 alone still let the audio be offered on a global IPv6 address when no interface is chosen, which
    // an IPv4 peer refuses with 488.
    core->enableIpv6(false);

    m_listener = std::make_shared<LinphoneListener>();
    core->addListener(m_listener);
    // Direct: while the GUI thread waits on the database the core runs on the serving thread, and its callbacks
    // must be handled there and then, as liblinphone expects, not queued to a thread that is busy.
    connect(
        m_listener.get(), &LinphoneListener::callStateChanged, this,
        [this](const std::shared_ptr<linphone::Call>& call, linphone::Call::State state) {
            m_lines.onCallState(call, int(state));
        },
        Qt::DirectConnection);
    // What a call sends follows its state: the hold music while it is held, the engine's input file again (without
    // a sound card) once it runs.
    connect(
        m_listener.get(), &LinphoneListener::callStateChanged, this,
        [this](const std::shared_ptr<linphone::Call>& call, linphone::Call::State state) {
            m_playback.callStateChanged(call, int(state));
            m_holdMusic.callStateChanged(call, int(state));
            if (state == linphone::Call::State::StreamsRunning)
                m_volumes.applyToCall(call);
        },
        Qt::DirectConnection);
    connect(m_listener.get(), &LinphoneListener::dtmfReceived, &m_lines, &EngineLines::onDtmf, Qt::DirectConnection);
    connect(
        m_listener.get(), &LinphoneListener::transferStateChanged, this,
        [this](const std::shared_ptr<linphone::Call>& call, linphone::Call::State state) {
            m_lines.onTransferState(call, int(state));
        },
        Qt::DirectConnection);
    connect(m_listener.get(), &LinphoneListener::callEncryptionChanged, &m_lines, &EngineLines::onEncryptionChanged,
            Qt::DirectConnection);
    connect(m_listener.get(), &LinphoneListener::messageReceived, &m_messages, &EngineMessages::onMessageReceived,
            Qt::DirectConnection);
    connect(
        m_listener.get(), &LinphoneListener::messageStateChanged, &m_messages,
        [this](const std::shared_ptr<linphone::ChatMessage>& message, linphone::ChatMessage::State state) {
            m_messages.onMessageState(message, int(state));
        },
        Qt::DirectConnection);
    connect(
        m_listener.get(), &LinphoneListener::registrationStateChanged, this,
        [this](linphone::RegistrationState state, const QString& message) {
            m_account.onRegistration(int(state), message);
        },
        Qt::DirectConnection);
    // Direct as well: the credentials must be in the core before it gives up on the pending request.
    connect(m_listener.get(), &LinphoneListener::authenticationRequested, &m_account,
            &EngineAccount::onAuthenticationRequested, Qt::DirectConnection);
    // A registration or a message under way has transactions the core retransmits: the loop keeps its quicker pace.
    connect(m_listener.get(), &LinphoneListener::registrationStateChanged, &m_loop, &CoreLoop::expectTraffic,
            Qt::DirectConnection);
    connect(m_listener.get(), &LinphoneListener::messageStateChanged, &m_loop, &CoreLoop::expectTraffic,
            Qt::DirectConnection);

    core->setAudioPortRange(m_options.audioPortMin, m_options.audioPortMax);
    core->setUseRfc2833ForDtmf(true);
    core->setUseInfoForDtmf(false);
    core->setVideoPortRange(m_options.videoPortMin, m_options.videoPortMax);
    // Which calls carry video is decided per call (see setVideoParams) and by the policy set with the camera.
    m_video.prepareCore(core);
    core->setMaxCalls(12);
    core->setIncTimeout(m_options.ringLimitSeconds);

    // Files or the sound server: decided on the devices this core found.
    m_sound.prepare();
    applyAudioMode(core);

    m_transport.applySecurity(core);
    m_transport.configureTransports(core, listening);

    if (core->start() != 0)
        throw VontelError(QStringLiteral("O motor SIP não pôde ser iniciado"));
    m_core = core;
    if (m_transport.usedSipPort() != listening) {
        m_core.reset();
        core->stop();
        throw VontelError(QStringLiteral("A porta SIP %1 já está em uso").arg(listening));
    }
    m_appliedPort = port;
    m_appliedSipPort = listening;
    m_appliedTransport = m_transport.transportKey();
    // Over TCP or TLS messages come on connections of their own, not on the bound socket: the loop then keeps the
    // quick pace instead of watching.
    m_loopWatchesSip = m_config.Security().sipTransport == QLatin1String("UDP");
    m_loop.watchPort(m_loopWatchesSip ? listening : 0);
    m_appliedAddress = address;
    m_appliedInterface = m_config.ActiveNetworkInterface();
    if (!linphoneGuardsActive())
        notify(QStringLiteral("Warning: the engine's guards against malformed SIP are not in effect; a malformed "
                              "incoming call can stop the program"));
    applyToCore();
    applyVolumes();
}

void TCKestPhone::applyAudioMode(const std::shared_ptr<linphone::Core>& core)
{
    m_playback.setInputFile(QString());
    if (m_sound.chooseMode(core) == EngineSoundDevices::Mode::Files) {
        // Without sound the engine talks through files; it never reports that as an error. The core's play file is
        // what held calls hear (the hold music, applyToCore), so the playback opens the input on each call itself.
        QString play = m_options.playFile;
        if (play.isEmpty() && writeSilence(m_silenceFile))
            play = m_silenceFile;
        m_playback.setInputFile(play);
        core->setRecordFile("");
        // Nobody hears a ringback or a call-end beep without sound, and each would run a media thread that the next
        // call's 200 OK then waits to join (up to a 10 ms tick) before its ACK goes out.
        core->setRingback("");
        core->getConfig()->setInt("sound", "tone_indications", 0);
        return;
    }
    // The program rings itself, on the device the operator chose for the ring: the core never rings, and a call that
    // comes while another is up gets no beep of the core's in the operator's ear on top of that ring. liblinphone's
    // own ring and calling-tone files are missing from Debian's paths anyway.
    core->enableNativeRinging(true);
    core->setRing("");
    // Nor does it beep every two seconds into the operator's ear while a call is held.
    if (writeSilence(m_silenceFile)) {
        core->setTone(linphone::ToneID::CallWaiting, m_silenceFile.toStdString());
        core->setTone(linphone::ToneID::CallOnHold, m_silenceFile.toStdString());
    }
    core->setRingback(writeRingback(m_ringbackFile) ? m_ringbackFile.toStdString() : std::string());
    core->getConfig()->setInt("sound", "tone_indications", 1);
}

void TCKestPhone::destroyCore(const QString& why)
{
    if (!m_core)
        return;
    // Whatever was playing stops with the core.
    m_playback.stopAll(!why.isEmpty());
    // Every call ends as one ended here: each is reported (from its End state, or after the core when none comes)
    // and its recordings are finished under their names.
    m_lines.endingAll(why);
    m_core->terminateAllCalls();
    m_core->stop();
    if (m_listener) {
        m_core->removeListener(m_listener);
        // The parts too: a message still in flight holds the listener, and nothing it says is heard any more.
        m_listener->disconnect();
    }
    m_account.forget();
    m_loop.watchPort(0);
    m_sound.coreGone();
    m_core.reset();
    m_listener.reset();
    m_lines.clearAll(why);
    m_messages.forgetSent();
}

void TCKestPhone::applyToCore()
{
    const QString agent = m_config.UserAgent().trimmed();
    m_core->setUserAgent(agent.isEmpty() ? "VONTEL" : agent.toStdString(), VontelVersion);
    m_core->setStunServer(m_config.StunServer().trimmed().toStdString());
    m_core->enableEchoCancellation(m_config.EchoCancelationEnabled() != 0);

    QString contact = localIdentity();
    const QString display = m_config.CallerId().trimmed();
    auto identity = linphone::Factory::get()->createAddress(contact.toStdString());
    if (identity) {
        if (!display.isEmpty())
            identity->setDisplayName(display.toStdString());
        // Bound to one address, liblinphone does not guess the contact: it is that address and our port, also
        // for the contact a registration gives the registrar (without the port, requests come back to 5060).
        if (!bindAddress().isEmpty()) {
            identity->setDomain(bindAddress().toStdString());
            identity->setPort(m_appliedSipPort);
        }
        m_core->setPrimaryContact(identity->asString() + m_transport.transportParameter().toStdString());
    }

    m_audioSettings.applyCodecs();
    m_audioSettings.applyDevices();
    m_sound.applyDevices();
    m_encryption.applyMediaEncryption();
    m_video.applyVideo();
    m_account.applyAccount();
    m_forwarding.applyForwarding();
    m_requestFilter.applySourceFilter();
    m_holdMusic.apply();
    m_recordings.setChannels(m_config.RecordingChannels());
}

void TCKestPhone::ApplyConfig()
{
    if (!m_core) {
        createCore();
        return;
    }
    if (m_config.ListenPort() == m_appliedPort && bindAddress() == m_appliedAddress &&
        m_transport.transportKey() == m_appliedTransport) {
        applyToCore();
        return;
    }
    // A new port or network interface needs a fresh core (a socket on the old address would disagree with the
    // contact advertised); calls in progress end. A port another program holds is refused before anything is torn
    // down, so the phone goes on as it was, with its calls.
    const int port = m_config.ListenPort();
    if (port <= 0 || port > 65535)
        throw VontelError(QStringLiteral("Porta SIP inválida: %1").arg(port));
    if (m_transport.sipPort() != m_appliedSipPort &&
        !m_transport.transportPortFree(bindAddress(), m_transport.sipPort()))
        throw VontelError(QStringLiteral("A porta SIP %1 já está em uso").arg(m_transport.sipPort()));
    destroyCore(port != m_appliedPort                              ? QStringLiteral("SIP port changed")
                : m_transport.transportKey() != m_appliedTransport ? QStringLiteral("SIP transport changed")
                                                                   : QStringLiteral("network interface changed"));
    try {
        createCore();
    } catch (...) {
        // Back on the socket it ran on; the refused settings stay unapplied and the error goes to the operator.
        const QString wantedInterface = m_config.ActiveNetworkInterface();
        m_config.SetListenPort(m_appliedPort);
        m_config.SetActiveNetworkInterface(m_appliedInterface);
        try {
            createCore();
        } catch (...) {
            qCCritical(lcEngine) << "no core on the previous settings either:" << currentExceptionText();
        }
        m_config.SetListenPort(port);
        m_config.SetActiveNetworkInterface(wantedInterface);
        throw;
    }
}

void TCKestPhone::Initialize()
{
    const bool restart = m_initialized;
    try {
        if (restart) {
            // A restart: calls end and the SIP stack starts afresh with the current configuration.
            destroyCore(QStringLiteral("engine restart"));
        }
        if (!m_core)
            createCore();
    } catch (const VontelError& error) {
        post([this, text = error.text()] { emit OnPhoneNotify(QStringLiteral("Initialization failed: ") + text); });
        throw;
    }
    m_initialized = true;
    const QString where = localAddress();
    post([this, where] { emit OnInitialized(QStringLiteral("Initialized: SIP on %1").arg(where)); });
    // The engine keeps its current line across a restart; the window, which may have followed other events,
    // is told which one it is.
    if (restart) {
        const int lineId = m_lines.currentLine();
        post([this, lineId] { emit OnLineSwiched(lineId); });
    }
}

void TCKestPhone::ServeWhileBlocked(bool blocked)
{
    if (blocked) {
        m_server.start(m_core);
        return;
    }
    if (!m_server.serving())
        return;
    m_server.stop();
    // Whatever the serving thread queued is emitted now.
    m_loop.wake();
}

void TCKestPhone::post(std::function<void()> event)
{
    m_events.push_back(std::move(event));
    m_loop.wake();
}

void TCKestPhone::notify(const QString& text)
{
    post([this, text] { emit OnPhoneNotify(text); });
}

void TCKestPhone::flushEvents()
{
    m_flushScheduled = false;
    // A handler's nested event loop may flush again: each event leaves the queue before it is emitted, so
    // the order holds and nothing is emitted twice.
    while (!m_events.empty()) {
        auto event = std::move(m_events.front());
        m_events.pop_front();
        event();
    }
}

QString TCKestPhone::localAddress() const
{
    const QString address = bindAddress().isEmpty() ? QStringLiteral("0.0.0.0") : bindAddress();
    const int port = m_core ? m_transport.usedSipPort() : m_transport.sipPort();
    return QStringLiteral("%1:%2").arg(address).arg(port);
}

QString TCKestPhone::RetrieveExternalAddress()
{
    // What the STUN server sees of this machine, with our SIP port; else the local address.
    const QString mapped = m_audioSettings.stunMappedAddress();
    if (mapped.isEmpty())
        return localAddress();
    const int port = m_core ? m_transport.usedSipPort() : m_transport.sipPort();
    return QStringLiteral("%1:%2").arg(mapped).arg(port);
}

QString TCKestPhone::RetrieveVersion()
{
    return QStringLiteral("VONTEL SIP engine 1.0 (liblinphone %1)")
        .arg(QString::fromStdString(linphone::Core::getVersion()));
}

QString TCKestPhone::addressText(const std::shared_ptr<const linphone::Address>& address) const
{
    return CallAddresses::reportedAddress(address);
}

QString TCKestPhone::normalizedTarget(const QString& text, QString* error) const
{
    const QString uri = SipAddress::normalize(text, m_config.RegDomain(), error);
    if (uri.isEmpty())
        return uri;
    auto address = linphone::Factory::get()->createAddress(uri.toStdString());
    if (!address) {
        *error = QStringLiteral("not a valid SIP address");
        return QString();
    }
    // A peer dialled by its address is reached over the configured transport, never UDP behind the operator's back.
    if (!m_transport.transportParameter().isEmpty() && !uri.contains(QLatin1String("transport="), Qt::CaseInsensitive))
        return uri + m_transport.transportParameter();
    return uri;
}

int TCKestPhone::PlayFile(const QString& FilePath)
{
    return m_playback.PlayFile(currentLine(), m_lines.table().establishedCall(currentLine()), FilePath, false);
}

int TCKestPhone::PlayFile(int LineId, const QString& FilePath)
{
    if (!m_lines.validLine(LineId, "PlayFile"))
        return 0;
    return m_playback.PlayFile(LineId, m_lines.table().establishedCall(LineId), FilePath, false);
}

int TCKestPhone::PlayFileLocally(const QString& FilePath)
{
    return m_playback.PlayFile(currentLine(), nullptr, FilePath, true);
}

void TCKestPhone::StartRecording(int LineId, const QString& FilePath)
{
    if (!m_lines.validLine(LineId, "StartRecording"))
        return;
    const auto call = m_lines.table().call(LineId);
    if (!call)
        return notify(QStringLiteral("StartRecording: no call on line %1").arg(LineId));
    m_recordings.StartRecording(LineId, call, FilePath);
}

void TCKestPhone::StopRecording(int LineId)
{
    if (m_lines.validLine(LineId, "StopRecording"))
        m_recordings.StopRecording(LineId, m_lines.table().call(LineId));
}

void TCKestPhone::SetRecordingMasked(int LineId, bool masked)
{
    if (!m_lines.validLine(LineId, "SetRecordingMasked"))
        return;
    const auto call = m_lines.table().call(LineId);
    if (!call)
        return notify(QStringLiteral("SetRecordingMasked: no call on line %1").arg(LineId));
    m_recordings.setMasked(LineId, call, masked);
}

void TCKestPhone::applyVolumes()
{
    m_volumes.applyVolumes();
    m_playback.setMicrophoneMuted(m_volumes.recordMuted());
    if (!m_core)
        return;
    for (const auto& call : m_core->getCalls())
        m_playback.feedInput(call);
}

QString TCKestPhone::callCodec(int lineId) const
{
    const auto call = m_lines.table().call(lineId);
    auto params = call ? call->getCurrentParams() : nullptr;
    auto payload = params ? params->getUsedAudioPayloadType() : nullptr;
    if (!payload)
        return QString();
    return QString::fromStdString(payload->getMimeType()) + QLatin1Char('/') + QString::number(payload->getClockRate());
}

TCKestPhone::CallVideo TCKestPhone::callVideo(int lineId) const
{
    return EngineVideo::callVideo(m_lines.table().call(lineId));
}

bool TCKestPhone::onTick(bool fromTimer)
{
    // The serving thread has the core while the GUI thread waits on the database; a nested event loop meanwhile
    // must not iterate it as well.
    if (m_server.serving())
        return false;
    if (m_core) {
        // Work that a received message starts (a 200 OK waiting behind a 180) is left by liblinphone for its next
        // iteration: a second one in the same turn does it at once.
        m_core->iterate();
        m_core->iterate();
        const auto current = calls();
        m_sound.follow();
        m_holdMusic.followHeldCalls(current);
        m_playback.followRunningCalls(current);
        for (int lineId = 1; lineId <= LineCount; ++lineId) {
            if (m_recordings.shapesRecorder(lineId))
                m_recordings.followRecorder(lineId, m_lines.table().call(lineId));
        }
        releaseVideoDrawingContext();
        if (fromTimer) {
            m_recordings.sweepEndedRecordings();
            m_lines.forwardUnanswered();
            m_lines.followTransfer();
            m_volumes.reportLevels(m_lines.table().establishedCall(currentLine()));
            m_quality.sample(m_lines.table());
        }
        m_requestFilter.reportRefusals();
        m_video.followVideoWindows();
    }
    // Events are emitted from a queued call, not from here: a handler may run a modal dialog during which the
    // core must keep iterating.
    if (!m_events.empty() && !m_flushScheduled) {
        m_flushScheduled = true;
        QMetaObject::invokeMethod(this, &TCKestPhone::flushEvents, Qt::QueuedConnection);
    }
    return true;
}

bool TCKestPhone::needsFastPace() const
{
    if (!m_loopWatchesSip)
        return true;
    if (!m_events.empty() || m_recordings.closing() || m_playback.playing() || m_account.probing() ||
        m_volumes.reporting())
        return true;
    if (m_core && m_core->getCallsNb() > 0)
        return true;
    return m_lines.table().hasCalls();
}
