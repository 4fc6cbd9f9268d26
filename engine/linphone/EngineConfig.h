#pragma once

#include "engine/IConfig.h"
#include "engine/linphone/SecuritySettings.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

// The engine's configuration, kept in its own INI file: one "Name=value" line per property, named after the
// property. Beneath the operator's file lies the administrator's machine-wide file (MachineConfigFile), beneath that
// the last provisioned file fetched from the administrator's server, beneath that the engine's defaults; the
// machine file's locks win over every layer. The operator's file holds only what differs from the layers beneath
// it, so a value the administrator changes later reaches every operator who never changed that setting. It knows
// nothing of liblinphone: the engine hands it the codec and device lists it offers and reads the values back when it
// applies them.
class EngineConfig final : public IConfig
{
public:
    EngineConfig();

    int Load(const QString& fileName) override;
    QStringList LoadNotices() const override { return m_notices; }
    void Store(const QString& fileName) override;
    bool IsLocked(const QString& key) const override { return m_locked.contains(key); }

    QString ProvisioningUrl() const override { return m_provisioningUrl; }
    int ProvisioningHours() const override { return m_provisioningHours; }
    QString ProvisioningCaFile() const override { return m_provisioningCaFile; }
    QString ProvisionedCopyFile() const override { return m_provisionedFile; }
    QString CheckProvisioned(const QByteArray& content, QByteArray* usable, QStringList* notices) const override;
    static constexpr int DefaultProvisioningHours = 12;
    // A week: a timer counts milliseconds in an int.
    static constexpr int MaxProvisioningHours = 24 * 7;
    static constexpr const char* ProvisionedFileName = "vontel-provisionado.ini";

    int ListenPort() const override { return m_listenPort; }
    void SetListenPort(int port) override { m_listenPort = port; }
    quintptr RemoteVideoWindow() const override { return m_remoteVideoWindow; }
    void SetRemoteVideoWindow(quintptr handle) override { setVideoWindow(&m_remoteVideoWindow, handle); }
    quintptr LocalVideoWindow() const override { return m_localVideoWindow; }
    void SetLocalVideoWindow(quintptr handle) override { setVideoWindow(&m_localVideoWindow, handle); }
    // Told at once when the window hands over or takes back a video panel (the engine draws where it can be seen).
    void setVideoWindowsChanged(std::function<void()> changed) { m_videoWindowsChanged = std::move(changed); }
    int AutoAnswerEnabled() const override { return m_autoAnswerEnabled; }
    void SetAutoAnswerEnabled(int enabled) override { m_autoAnswerEnabled = enabled; }
    int DoNotDisturb() const override { return m_doNotDisturb; }
    void SetDoNotDisturb(int enabled) override { m_doNotDisturb = enabled; }
    QString ForwardAddress() const override { return m_forwardAddress; }
    void SetForwardAddress(const QString& value) override { m_forwardAddress = value; }
    QString ForwardWhen() const override { return m_forwardWhen; }
    void SetForwardWhen(const QString& value) override { m_forwardWhen = value; }
    int ForwardAfterSeconds() const override { return m_forwardAfterSeconds; }
    void SetForwardAfterSeconds(int seconds) override { m_forwardAfterSeconds = seconds; }
    QString HoldMusicFile() const override { return m_holdMusicFile; }
    void SetHoldMusicFile(const QString& value) override { m_holdMusicFile = value; }
    int RecordingChannels() const override { return m_recordingChannels; }
    void SetRecordingChannels(int channels) override { m_recordingChannels = channels; }
    QString ScreenPopUrl() const override { return m_screenPopUrl; }
    void SetScreenPopUrl(const QString& value) override { m_screenPopUrl = value; }
    QString ScreenPopCommand() const override { return m_screenPopCommand; }
    void SetScreenPopCommand(const QString& value) override { m_screenPopCommand = value; }
    QString ScreenPopWhen() const override { return m_screenPopWhen; }
    void SetScreenPopWhen(const QString& value) override { m_screenPopWhen = value; }
    int QualityLossPercent() const override { return m_qualityLossPercent; }
    void SetQualityLossPercent(int percent) override { m_qualityLossPercent = percent; }
    int QualityJitterMs() const override { return m_qualityJitterMs; }
    void SetQualityJitterMs(int ms) override { m_qualityJitterMs = ms; }
    int QualityRoundTripMs() const override { return m_qualityRoundTripMs; }
    void SetQualityRoundTripMs(int ms) override { m_qualityRoundTripMs = ms; }
    static constexpr const char* DefaultScreenPopWhen = "answer";
    static constexpr const char* DefaultForwardWhen = "always";
    static constexpr int DefaultForwardAfterSeconds = 20;

    // The registrar user is the operator's login.
    QString OperatorLogin() const override { return m_regUser; }

    QString StunServer() const override { return m_stunServer; }
    void SetStunServer(const QString& value) override { m_stunServer = value; }
    QString UserAgent() const override { return m_userAgent; }
    void SetUserAgent(const QString& value) override { m_userAgent = value; }
    QString CallerId() const override { return m_callerId; }
    void SetCallerId(const QString& value) override { m_callerId = value; }

    QString RegDomain() const override { return m_regDomain; }
    void SetRegDomain(const QString& value) override { m_regDomain = value; }
    QString RegUser() const override { return m_regUser; }
    void SetRegUser(const QString& value) override { m_regUser = value; }
    QString RegPass() const override { return m_regPass; }
    void SetRegPass(const QString& value) override { m_regPass = value; }
    QString RegAuthId() const override { return m_regAuthId; }
    void SetRegAuthId(const QString& value) override { m_regAuthId = value; }
    int RegExpire() const override { return m_regExpire; }
    void SetRegExpire(int seconds) override { m_regExpire = seconds; }

    QString ProxyDomain() const override { return m_proxyDomain; }
    void SetProxyDomain(const QString& value) override { m_proxyDomain = value; }
    QString ProxyUser() const override { return m_proxyUser; }
    void SetProxyUser(const QString& value) override { m_proxyUser = value; }
    QString ProxyPass() const override { return m_proxyPass; }
    void SetProxyPass(const QString& value) override { m_proxyPass = value; }

    int EchoCancelationEnabled() const override { return m_echoCancelation; }
    void SetEchoCancelationEnabled(int enabled) override { m_echoCancelation = enabled; }
    int NoiseReductionEnabled() const override { return m_noiseReduction; }
    void SetNoiseReductionEnabled(int enabled) override { m_noiseReduction = enabled; }
    int AutoGainControlEnabled() const override { return m_autoGainControl; }
    void SetAutoGainControlEnabled(int enabled) override { m_autoGainControl = enabled; }

    int CodecCount() const override;
    QString CodecName(int index) const override;
    int CodecSelected(int index) const override;
    void SetCodecOrder(const QString& order, int reserved) override;
    // The stored order string ("A|B|"); empty means "the engine's default order, all enabled".
    QString CodecOrder() const { return m_codecOrder; }
    void SetAvailableCodecs(const QStringList& names) { m_availableCodecs = names; }

    int PlaybackDeviceCount() const override { return int(m_playbackDevices.size()); }
    QString PlaybackDevice(int index) const override { return m_playbackDevices.value(index); }
    QString ActivePlaybackDevice() const override { return m_activePlaybackDevice; }
    void SetActivePlaybackDevice(const QString& name) override { m_activePlaybackDevice = name; }
    QString RingDevice() const override { return m_ringDevice; }
    void SetRingDevice(const QString& name) override { m_ringDevice = name; }
    int RecordDeviceCount() const override { return int(m_recordDevices.size()); }
    QString RecordDevice(int index) const override { return m_recordDevices.value(index); }
    QString ActiveRecordDevice() const override { return m_activeRecordDevice; }
    void SetActiveRecordDevice(const QString& name) override { m_activeRecordDevice = name; }
    int NetworkInterfaceCount() const override { return int(m_networkInterfaces.size()); }
    QString NetworkInterface(int index) const override { return m_networkInterfaces.value(index); }
    QString ActiveNetworkInterface() const override { return m_activeNetworkInterface; }
    void SetActiveNetworkInterface(const QString& name) override { m_activeNetworkInterface = name; }
    int VideoDeviceCount() const override { return int(m_videoDevices.size()); }
    QString VideoDevice(int index) const override { return m_videoDevices.value(index); }
    QString ActiveVideoDevice() const override { return m_activeVideoDevice; }
    void SetActiveVideoDevice(const QString& name) override { m_activeVideoDevice = name; }

    void SetPlaybackDevices(const QStringList& names) { m_playbackDevices = names; }
    void SetRecordDevices(const QStringList& names) { m_recordDevices = names; }
    void SetNetworkInterfaces(const QStringList& names) { m_networkInterfaces = names; }
    void SetVideoDevices(const QStringList& names) { m_videoDevices = names; }

    // Administrator keys of the file only (no dialog control): transport, media encryption, source check.
    const SecuritySettings& Security() const { return m_security; }
    void SetSecurity(const SecuritySettings& security) { m_security = security; }

private:
    struct TextKey
    {
        const char* name;
        QString EngineConfig::*member;
    };
    struct IntKey
    {
        const char* name;
        int EngineConfig::*member;
    };
    static const QList<TextKey>& textKeys();
    static const QList<IntKey>& intKeys();
    using Entries = QList<QPair<QString, QString>>;
    // Every stored key with its value as text (not escaped), in file order.
    Entries entries() const;
    QHash<QString, QString> entryMap() const;
    // Puts every stored setting back to the engine's default; the video windows belong to the running window.
    void resetToDefaults();
    // The lines of the administrator's machine-wide file, when there is one root alone can change; its locks are
    // taken at once, so that no layer beneath sets a locked key.
    bool readMachineFile(Entries* lines, QString* fileName);
    // Gives the number of settings taken.
    int assignMachineFile(const Entries& lines, const QString& fileName);
    int loadProvisionedCopy();
    bool takeProvisioningKey(const QString& key, const QString& value);
    // Why the provisioning server may not set this key; empty when it may.
    static QString refusedFromServer(const QString& key);
    void takeLocks(const QString& names, const QString& fileName);
    // The "Name=value" lines of a file, values as written. False, with the reason, when the file cannot be read.
    static bool readEntries(const QString& fileName, Entries* entries, bool* hasSection, QString* why);
    static bool parseEntries(const QByteArray& bytes, Entries* entries, bool* hasSection, QString* why);
    // The codecs in the order the settings dialog shows them: the chosen ones first, in their order.
    QStringList orderedCodecs() const;
    QStringList chosenCodecs() const;
    bool assign(const QString& key, const QString& value);
    // A configuration file is a few hundred bytes; anything this big is not ours.
    static constexpr int MaxFileSize = 1024 * 1024;

    int m_listenPort = 5060;
    void setVideoWindow(quintptr* window, quintptr handle)
    {
        if (*window == handle)
            return;
        *window = handle;
        if (m_videoWindowsChanged)
            m_videoWindowsChanged();
    }

    std::function<void()> m_videoWindowsChanged;
    quintptr m_remoteVideoWindow = 0;
    quintptr m_localVideoWindow = 0;
    int m_autoAnswerEnabled = 0;
    int m_doNotDisturb = 0;
    QString m_forwardAddress;
    QString m_forwardWhen = QLatin1String(DefaultForwardWhen);
    int m_forwardAfterSeconds = DefaultForwardAfterSeconds;
    int m_qualityLossPercent = DefaultQualityLossPercent;
    int m_qualityJitterMs = DefaultQualityJitterMs;
    int m_qualityRoundTripMs = DefaultQualityRoundTripMs;
    QString m_screenPopUrl;
    QString m_screenPopCommand;
    QString m_screenPopWhen = QLatin1String(DefaultScreenPopWhen);
    QString m_holdMusicFile;
    int m_recordingChannels = 1;
    QString m_stunServer;
    QString m_userAgent;
    QString m_callerId;
    QString m_regDomain;
    QString m_regUser;
    QString m_regPass;
    QString m_regAuthId;
    int m_regExpire = 3600;
    QString m_proxyDomain;
    QString m_proxyUser;
    QString m_proxyPass;
    int m_echoCancelation = 1;
    int m_noiseReduction = 0;
    int m_autoGainControl = 0;
    QString m_codecOrder;
    QString m_activePlaybackDevice;
    QString m_ringDevice;
    QString m_activeRecordDevice;
    QString m_activeNetworkInterface;
    QString m_activeVideoDevice;
    SecuritySettings m_security;
    QString m_provisioningUrl;
    int m_provisioningHours = DefaultProvisioningHours;
    QString m_provisioningCaFile;
    QString m_provisionedFile;

    QStringList m_availableCodecs;
    QStringList m_playbackDevices;
    QStringList m_recordDevices;
    QStringList m_networkInterfaces;
    QStringList m_videoDevices;

    // A file that existed but could not be read: it is kept as "<name>.bak" before Store replaces it.
    QString m_unreadableFile;
    QString m_unreadableReason;
    QStringList m_notices;
    // The keys named by the machine file's Locked line: they keep the machine's value and are never stored.
    QStringList m_locked;
    // The values of the layer beneath the operator's file, as entries() gives them; Store writes what differs.
    QHash<QString, QString> m_beneath;
};
