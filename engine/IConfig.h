#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The engine's configuration as the rest of the program sees it. Texts are QString, integers and flags int,
// indexed properties are methods taking a zero-based index. Errors (a file that cannot be written, say) are
// thrown as VontelError so that a failed store reaches the operator.
class IConfig
{
public:
    virtual ~IConfig() = default;

    // Gives 0 when nothing was loaded: neither the operator's file nor the administrator's machine-wide one.
    virtual int Load(const QString& fileName) = 0;
    virtual void Store(const QString& fileName) = 0;
    // What the operator must be told of the last Load and Store, in Portuguese: settings reset because the file
    // could not be read (and where the old file was kept), values ignored as too long. Empty when all was well.
    virtual QStringList LoadNotices() const = 0;

    // Whether the administrator fixed the setting of this key ("RegDomain", as in the file) for every operator of
    // the machine: it keeps the administrator's value, and the settings dialog shows its control disabled.
    virtual bool IsLocked(const QString& key) const
    {
        Q_UNUSED(key);
        return false;
    }

    // HTTPS provisioning, taken from the administrator's machine file alone: the INI file of settings fetched after
    // start-up and every ProvisioningHours, and the CAs (PEM) its server is checked against (empty: the system's).
    // An empty URL: no provisioning.
    virtual QString ProvisioningUrl() const { return {}; }
    virtual int ProvisioningHours() const { return 12; }
    virtual QString ProvisioningCaFile() const { return {}; }
    // Where the last provisioned file that was applied is kept (beside the operator's file, read by Load as the layer
    // beneath the machine file); empty before the first Load.
    virtual QString ProvisionedCopyFile() const { return {}; }
    // A provisioned file as downloaded. Empty when it can be applied, with *usable the file to keep (the keys the
    // server may not set left out, each one line in *notices); otherwise why it cannot, in Portuguese, and nothing
    // of it may be applied. No text names a value.
    virtual QString CheckProvisioned(const QByteArray& content, QByteArray* usable, QStringList* notices) const
    {
        Q_UNUSED(content);
        Q_UNUSED(usable);
        Q_UNUSED(notices);
        return QStringLiteral("configuração remota não suportada");
    }

    // The longest text a setting may hold; longer ones are not taken from the file and not typed in the dialog.
    static constexpr int MaxTextLength = 255;
    static constexpr int MaxCodecOrderLength = 2000;

    virtual int ListenPort() const = 0;
    virtual void SetListenPort(int port) = 0;

    // Native window handles the engine draws video into.
    virtual quintptr RemoteVideoWindow() const = 0;
    virtual void SetRemoteVideoWindow(quintptr handle) = 0;
    virtual quintptr LocalVideoWindow() const = 0;
    virtual void SetLocalVideoWindow(quintptr handle) = 0;

    // Non-zero: the engine answers every incoming call itself, at once, on the line it arrives on (the lowest
    // free one); the events are those of a call the operator answered.
    virtual int AutoAnswerEnabled() const = 0;
    virtual void SetAutoAnswerEnabled(int enabled) = 0;

    // Non-zero: the operator is away. Incoming calls are refused at once with 486 Busy Here (or forwarded), without
    // ringing, and reported as missed; away wins over AutoAnswerEnabled.
    virtual int DoNotDisturb() const = 0;
    virtual void SetDoNotDisturb(int enabled) = 0;
    // Where incoming calls are redirected (302) instead of refused or left ringing, and when: "always", "busy" (no
    // free line, or away) or "noanswer" (after ForwardAfterSeconds of ringing, 5 to 110). Empty: no forwarding.
    virtual QString ForwardAddress() const = 0;
    virtual void SetForwardAddress(const QString& value) = 0;
    virtual QString ForwardWhen() const = 0;
    virtual void SetForwardWhen(const QString& value) = 0;
    virtual int ForwardAfterSeconds() const = 0;
    virtual void SetForwardAfterSeconds(int seconds) = 0;

    // A WAV file the held party hears, looping, while a call is held (by the hold button or a line switch); empty:
    // silence.
    virtual QString HoldMusicFile() const = 0;
    virtual void SetHoldMusicFile(const QString& value) = 0;

    // Recordings in stereo (2: the operator on the left, the far end on the right) or mono (1, the default: both
    // mixed).
    virtual int RecordingChannels() const = 0;
    virtual void SetRecordingChannels(int channels) = 0;

    // Screen-pop: a page (http or https) opened, or a program run, with the call's details when a call rings or when
    // it is answered (ScreenPopWhen "ring" or "answer"). Empty templates: nothing is opened or run.
    virtual QString ScreenPopUrl() const = 0;
    virtual void SetScreenPopUrl(const QString& value) = 0;
    virtual QString ScreenPopCommand() const = 0;
    virtual void SetScreenPopCommand(const QString& value) = 0;
    virtual QString ScreenPopWhen() const = 0;
    virtual void SetScreenPopWhen(const QString& value) = 0;

    // When a call's audio counts as poor: any one measure above its limit (lost packets in percent, jitter and
    // round trip in milliseconds). 0 leaves that measure unchecked; all three 0 turns the quality marks off.
    static constexpr int DefaultQualityLossPercent = 5;
    static constexpr int DefaultQualityJitterMs = 60;
    static constexpr int DefaultQualityRoundTripMs = 400;
    virtual int QualityLossPercent() const = 0;
    virtual void SetQualityLossPercent(int percent) = 0;
    virtual int QualityJitterMs() const = 0;
    virtual void SetQualityJitterMs(int ms) = 0;
    virtual int QualityRoundTripMs() const = 0;
    virtual void SetQualityRoundTripMs(int ms) = 0;

    // The login that keys the operator's call history.
    virtual QString OperatorLogin() const = 0;

    virtual QString StunServer() const = 0;
    virtual void SetStunServer(const QString& value) = 0;
    virtual QString UserAgent() const = 0;
    virtual void SetUserAgent(const QString& value) = 0;
    virtual QString CallerId() const = 0;
    virtual void SetCallerId(const QString& value) = 0;

    virtual QString RegDomain() const = 0;
    virtual void SetRegDomain(const QString& value) = 0;
    virtual QString RegUser() const = 0;
    virtual void SetRegUser(const QString& value) = 0;
    virtual QString RegPass() const = 0;
    virtual void SetRegPass(const QString& value) = 0;
    virtual QString RegAuthId() const = 0;
    virtual void SetRegAuthId(const QString& value) = 0;
    virtual int RegExpire() const = 0;
    virtual void SetRegExpire(int seconds) = 0;

    virtual QString ProxyDomain() const = 0;
    virtual void SetProxyDomain(const QString& value) = 0;
    virtual QString ProxyUser() const = 0;
    virtual void SetProxyUser(const QString& value) = 0;
    virtual QString ProxyPass() const = 0;
    virtual void SetProxyPass(const QString& value) = 0;

    virtual int EchoCancelationEnabled() const = 0;
    virtual void SetEchoCancelationEnabled(int enabled) = 0;
    virtual int NoiseReductionEnabled() const = 0;
    virtual void SetNoiseReductionEnabled(int enabled) = 0;
    virtual int AutoGainControlEnabled() const = 0;
    virtual void SetAutoGainControlEnabled(int enabled) = 0;

    // Codecs in priority order.
    virtual int CodecCount() const = 0;
    virtual QString CodecName(int index) const = 0;
    virtual int CodecSelected(int index) const = 0;
    // Enables exactly the codecs named in "A|B|", in that order, and disables the rest.
    virtual void SetCodecOrder(const QString& order, int reserved) = 0;

    virtual int PlaybackDeviceCount() const = 0;
    virtual QString PlaybackDevice(int index) const = 0;
    virtual QString ActivePlaybackDevice() const = 0;
    virtual void SetActivePlaybackDevice(const QString& name) = 0;
    // The output the incoming-call ring plays on, by the name the desktop shows (as ActivePlaybackDevice); empty:
    // the calls' own output. Set in the file only: the settings dialog has no room for it.
    virtual QString RingDevice() const = 0;
    virtual void SetRingDevice(const QString& name) = 0;

    virtual int RecordDeviceCount() const = 0;
    virtual QString RecordDevice(int index) const = 0;
    virtual QString ActiveRecordDevice() const = 0;
    virtual void SetActiveRecordDevice(const QString& name) = 0;

    virtual int NetworkInterfaceCount() const = 0;
    virtual QString NetworkInterface(int index) const = 0;
    virtual QString ActiveNetworkInterface() const = 0;
    virtual void SetActiveNetworkInterface(const QString& name) = 0;

    virtual int VideoDeviceCount() const = 0;
    virtual QString VideoDevice(int index) const = 0;
    virtual QString ActiveVideoDevice() const = 0;
    virtual void SetActiveVideoDevice(const QString& name) = 0;
};
