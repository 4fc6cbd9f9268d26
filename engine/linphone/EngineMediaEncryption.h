#pragma once

#include <QString>

#include <memory>

namespace linphone {
class Call;
} // namespace linphone
class EngineContext;

// Media encryption (SRTP, DTLS-SRTP or ZRTP) from the configuration, its key files kept in the state folder for the
// owner alone, and the status-log line that says once per call whether its media is encrypted.
class EngineMediaEncryption final
{
public:
    EngineMediaEncryption(EngineContext& engine, const QString& stateFolder);

    void applyMediaEncryption();
    // reported is the call's own flag: set once the line is told.
    void reportEncryption(int lineId, const std::shared_ptr<linphone::Call>& call, bool& reported);
    void onEncryptionChanged(int lineId, const std::shared_ptr<linphone::Call>& call, bool on, bool& reported);

private:
    EngineContext& m_engine;
    QString m_stateFolder;
};
