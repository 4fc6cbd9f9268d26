/*
 * Keeps settings in one map keyed by property name, so a getter sees what its setter last stored.
 * Codecs, devices, locks and provisioning live in public members that a test fills directly, which
 * leaves no trace in the log. Setters go through setValue, which logs first and stores second;
 * getters log nothing. Load and Store touch no file and leave the map alone: they record the call
 * and give the scripted outcome. The log belongs to whoever built the object.
 */
#pragma once

#include "engine/IConfig.h"

#include <QStringList>
#include <QVariantMap>

// An in-memory engine configuration. Every setter, Load and Store is written, prefixed "Config.", to the log it
// shares with its engine, so a test can check their order.
class ScriptedConfig final : public IConfig
{
public:
    // The pointer is kept and written through without a null check, so the list must exist and
    // outlive this object.
    explicit ScriptedConfig(QStringList* log) : m_log(log) {}

    // What Load gives; 0 means "nothing loaded".
    int loadResult = 1;
    // Store throws like a configuration that cannot be written.
    bool failStore = false;
    // Keys are the property names without "Set": SetListenPort(5060) stores 5060 under
    // "ListenPort" and logs "Config.SetListenPort(5060)". A test that writes here directly sets a
    // starting value without a log entry.
    QVariantMap values;
    // The codecs the engine is said to offer, in order of preference. SetCodecOrder can only
    // reorder this list: a name that is not here already is dropped.
    QStringList codecs;
    // Runs parallel to codecs, 1 for selected and 0 for not. A test that fills only codecs sees
    // them all as unselected until SetCodecOrder rebuilds both lists to the same length.
    QList<int> codecSelected;
    // What the count and index getters below enumerate. Filling them does not choose an active
    // device.
    QStringList playbackDevices, recordDevices, networkInterfaces, videoDevices;

    // Handed back by LoadNotices as they are; Load neither fills nor clears them.
    QStringList notices;
    // Keys the administrator locked.
    QStringList locked;
    // An exact, case-sensitive match. The setters do not consult it, so a value stored under a
    // locked key still changes and is still logged; honouring the lock is left to the caller.
    bool IsLocked(const QString& key) const override { return locked.contains(key); }
    // Provisioning as a machine file would set it; a downloaded file is taken as it is.
    QString provisioningUrl, provisioningCaFile, provisionedCopyFile;
    QString ProvisioningUrl() const override { return provisioningUrl; }
    QString ProvisioningCaFile() const override { return provisioningCaFile; }
    QString ProvisionedCopyFile() const override { return provisionedCopyFile; }
    // Accepts whatever it is given: the content is copied unchanged into usable, which must not be
    // null, and the notices list is left untouched. No value in the map changes and nothing is
    // logged.
    QString CheckProvisioned(const QByteArray& content, QByteArray* usable, QStringList*) const override
    {
        *usable = content;
        return {};
    }

    // Logs the file name and returns loadResult. Values set before the call are still there after
    // it, so a test prepares what was "loaded" by filling the map itself.
    int Load(const QString& fileName) override;
    QStringList LoadNotices() const override { return notices; }
    void Store(const QString& fileName) override;

    // As with the other numbers read without a default, 0 means either that nothing was stored or
    // that 0 was. Setters keep the number as given, with no range check.
    int ListenPort() const override { return intValue("ListenPort"); }
    void SetListenPort(int v) override { setValue("ListenPort", v); }
    quintptr RemoteVideoWindow() const override { return values.value("RemoteVideoWindow").toULongLong(); }
    // The handle is widened to qulonglong so that QVariant holds it whole whatever the pointer
    // size; the getter reads it back with toULongLong, since toInt would lose the upper half of a
    // 64-bit handle. Unset reads as 0.
    void SetRemoteVideoWindow(quintptr v) override { setValue("RemoteVideoWindow", qulonglong(v)); }
    quintptr LocalVideoWindow() const override { return values.value("LocalVideoWindow").toULongLong(); }
    void SetLocalVideoWindow(quintptr v) override { setValue("LocalVideoWindow", qulonglong(v)); }
    int AutoAnswerEnabled() const override { return intValue("AutoAnswerEnabled"); }
    void SetAutoAnswerEnabled(int v) override { setValue("AutoAnswerEnabled", v); }
    int DoNotDisturb() const override { return intValue("DoNotDisturb"); }
    void SetDoNotDisturb(int v) override { setValue("DoNotDisturb", v); }
    QString ForwardAddress() const override { return text("ForwardAddress"); }
    void SetForwardAddress(const QString& v) override { setValue("ForwardAddress", v); }
    QString ForwardWhen() const override { return text("ForwardWhen"); }
    void SetForwardWhen(const QString& v) override { setValue("ForwardWhen", v); }
    int ForwardAfterSeconds() const override { return intValue("ForwardAfterSeconds"); }
    void SetForwardAfterSeconds(int v) override { setValue("ForwardAfterSeconds", v); }
    // The three quality limits fall back to the interface's defaults, so a fresh object has usable
    // thresholds instead of zeros.
    int QualityLossPercent() const override { return intValue("QualityLossPercent", DefaultQualityLossPercent); }
    void SetQualityLossPercent(int v) override { setValue("QualityLossPercent", v); }
    int QualityJitterMs() const override { return intValue("QualityJitterMs", DefaultQualityJitterMs); }
    void SetQualityJitterMs(int v) override { setValue("QualityJitterMs", v); }
    int QualityRoundTripMs() const override { return intValue("QualityRoundTripMs", DefaultQualityRoundTripMs); }
    void SetQualityRoundTripMs(int v) override { setValue("QualityRoundTripMs", v); }
    QString HoldMusicFile() const override { return text("HoldMusicFile"); }
    void SetHoldMusicFile(const QString& v) override { setValue("HoldMusicFile", v); }
    int RecordingChannels() const override { return intValue("RecordingChannels"); }
    void SetRecordingChannels(int v) override { setValue("RecordingChannels", v); }
    QString ScreenPopUrl() const override { return text("ScreenPopUrl"); }
    void SetScreenPopUrl(const QString& v) override { setValue("ScreenPopUrl", v); }
    QString ScreenPopCommand() const override { return text("ScreenPopCommand"); }
    void SetScreenPopCommand(const QString& v) override { setValue("ScreenPopCommand", v); }
    QString ScreenPopWhen() const override { return text("ScreenPopWhen"); }
    void SetScreenPopWhen(const QString& v) override { setValue("ScreenPopWhen", v); }
    // Derived from the registration user, with no key of its own: SetRegUser changes both.
    QString OperatorLogin() const override { return RegUser(); }
    QString StunServer() const override { return text("StunServer"); }
    void SetStunServer(const QString& v) override { setValue("StunServer", v); }
    QString UserAgent() const override { return text("UserAgent"); }
    void SetUserAgent(const QString& v) override { setValue("UserAgent", v); }
    QString CallerId() const override { return text("CallerId"); }
    void SetCallerId(const QString& v) override { setValue("CallerId", v); }
    QString RegDomain() const override { return text("RegDomain"); }
    void SetRegDomain(const QString& v) override { setValue("RegDomain", v); }
    QString RegUser() const override { return text("RegUser"); }
    void SetRegUser(const QString& v) override { setValue("RegUser", v); }
    QString RegPass() const override { return text("RegPass"); }
    void SetRegPass(const QString& v) override { setValue("RegPass", v); }
    QString RegAuthId() const override { return text("RegAuthId"); }
    void SetRegAuthId(const QString& v) override { setValue("RegAuthId", v); }
    int RegExpire() const override { return intValue("RegExpire"); }
    void SetRegExpire(int v) override { setValue("RegExpire", v); }
    QString ProxyDomain() const override { return text("ProxyDomain"); }
    void SetProxyDomain(const QString& v) override { setValue("ProxyDomain", v); }
    QString ProxyUser() const override { return text("ProxyUser"); }
    void SetProxyUser(const QString& v) override { setValue("ProxyUser", v); }
    QString ProxyPass() const override { return text("ProxyPass"); }
    void SetProxyPass(const QString& v) override { setValue("ProxyPass", v); }
    int EchoCancelationEnabled() const override { return intValue("EchoCancelationEnabled"); }
    void SetEchoCancelationEnabled(int v) override { setValue("EchoCancelationEnabled", v); }
    int NoiseReductionEnabled() const override { return intValue("NoiseReductionEnabled"); }
    void SetNoiseReductionEnabled(int v) override { setValue("NoiseReductionEnabled", v); }
    int AutoGainControlEnabled() const override { return intValue("AutoGainControlEnabled"); }
    void SetAutoGainControlEnabled(int v) override { setValue("AutoGainControlEnabled", v); }

    int CodecCount() const override { return int(codecs.size()); }
    // QList::value does the bounds check, so an index below 0 or past the end gives an empty name
    // here and 0 from CodecSelected. The device getters below behave the same way.
    QString CodecName(int i) const override { return codecs.value(i); }
    int CodecSelected(int i) const override { return codecSelected.value(i); }
    void SetCodecOrder(const QString& order, int reserved) override;

    int PlaybackDeviceCount() const override { return int(playbackDevices.size()); }
    QString PlaybackDevice(int i) const override { return playbackDevices.value(i); }
    // Kept apart from playbackDevices and not checked against it. A test can therefore have an
    // active device that is no longer listed, as when a headset is unplugged.
    QString ActivePlaybackDevice() const override { return text("ActivePlaybackDevice"); }
    void SetActivePlaybackDevice(const QString& v) override { setValue("ActivePlaybackDevice", v); }
    QString RingDevice() const override { return text("RingDevice"); }
    void SetRingDevice(const QString& v) override { setValue("RingDevice", v); }
    int RecordDeviceCount() const override { return int(recordDevices.size()); }
    QString RecordDevice(int i) const override { return recordDevices.value(i); }
    QString ActiveRecordDevice() const override { return text("ActiveRecordDevice"); }
    void SetActiveRecordDevice(const QString& v) override { setValue("ActiveRecordDevice", v); }
    int NetworkInterfaceCount() const override { return int(networkInterfaces.size()); }
    QString NetworkInterface(int i) const override { return networkInterfaces.value(i); }
    QString ActiveNetworkInterface() const override { return text("ActiveNetworkInterface"); }
    void SetActiveNetworkInterface(const QString& v) override { setValue("ActiveNetworkInterface", v); }
    int VideoDeviceCount() const override { return int(videoDevices.size()); }
    QString VideoDevice(int i) const override { return videoDevices.value(i); }
    QString ActiveVideoDevice() const override { return text("ActiveVideoDevice"); }
    void SetActiveVideoDevice(const QString& v) override { setValue("ActiveVideoDevice", v); }

private:
    // The fallback applies only when the key is absent. After SetQualityLossPercent(0) the getter
    // gives 0, not the default. Stored text that is not a number also gives 0.
    int intValue(const char* name, int fallback = 0) const
    {
        return values.value(QLatin1String(name), fallback).toInt();
    }
    // An absent key gives an empty string, the same as a stored empty one.
    QString text(const char* name) const { return values.value(QLatin1String(name)).toString(); }
    // The name must match the one its getter reads, because the two are tied together only by this
    // string; a misspelling would make the getter go on returning its default.
    void setValue(const char* name, const QVariant& value);

    // Not owned. The engine writes its own operations to the same list, which is what makes the
    // order between the two visible.
    QStringList* m_log;
};
