#include "engine/linphone/EngineMediaEncryption.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <linphone++/linphone.hh>

namespace {

linphone::MediaEncryption encryptionOf(const QString& name)
{
    if (name == QLatin1String("SRTP"))
        return linphone::MediaEncryption::SRTP;
    if (name == QLatin1String("DTLS"))
        return linphone::MediaEncryption::DTLS;
    if (name == QLatin1String("ZRTP"))
        return linphone::MediaEncryption::ZRTP;
    return linphone::MediaEncryption::None;
}

QString encryptionName(linphone::MediaEncryption encryption)
{
    switch (encryption) {
    case linphone::MediaEncryption::SRTP:
        return QStringLiteral("SRTP");
    case linphone::MediaEncryption::DTLS:
        return QStringLiteral("DTLS-SRTP");
    case linphone::MediaEncryption::ZRTP:
        return QStringLiteral("ZRTP");
    default:
        return QString();
    }
}

// What the engine writes with keys in it stays its owner's alone.
void ownerOnly(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

EngineMediaEncryption::EngineMediaEncryption(EngineContext& engine, const QString& stateFolder)
    : m_engine(engine), m_stateFolder(stateFolder)
{
}

void EngineMediaEncryption::applyMediaEncryption()
{
    const SecuritySettings& security = m_engine.config().Security();
    const QDir state(m_stateFolder);
    const auto core = m_engine.core();
    linphone::MediaEncryption wanted = encryptionOf(security.mediaEncryption);
    if (wanted != linphone::MediaEncryption::None && !core->mediaEncryptionSupported(wanted)) {
        // The engine cannot do what was asked: SRTP, which it always can, rather than calls in clear.
        m_engine.notify(
            QStringLiteral("Criptografia %1 indisponível neste motor; usando SRTP").arg(security.mediaEncryption));
        wanted = linphone::MediaEncryption::SRTP;
    }
    if (wanted == linphone::MediaEncryption::ZRTP) {
        // ZRTP keeps the secrets it shares with each peer: in the state folder, owner-only from the start.
        const QString secrets = state.absoluteFilePath(QStringLiteral("zrtp-secrets.db"));
        if (!QFile::exists(secrets)) {
            QFile file(secrets);
            file.open(QIODevice::WriteOnly);
        }
        ownerOnly(secrets);
        core->setZrtpSecretsFile(secrets.toStdString());
    }
    if (wanted == linphone::MediaEncryption::DTLS) {
        // The certificate DTLS-SRTP makes for the phone, with its private key.
        const QString certificates = state.absoluteFilePath(QStringLiteral("certificates"));
        QDir().mkpath(certificates);
        QFile::setPermissions(certificates, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        core->setUserCertificatesPath(certificates.toStdString());
    }
    core->setMediaEncryption(wanted);
    core->setMediaEncryptionMandatory(wanted != linphone::MediaEncryption::None &&
                                      security.mediaEncryptionMandatory != 0);
}

void EngineMediaEncryption::reportEncryption(int lineId, const std::shared_ptr<linphone::Call>& call, bool& reported)
{
    if (!call || reported)
        return;
    auto params = call->getCurrentParams();
    const QString name = params ? encryptionName(params->getMediaEncryption()) : QString();
    const QString wanted = m_engine.config().Security().mediaEncryption;
    // ZRTP and DTLS-SRTP agree on their keys over the media once it runs: their outcome comes later.
    if (name.isEmpty() && (wanted == QLatin1String("ZRTP") || wanted == QLatin1String("DTLS")))
        return;
    reported = true;
    if (!name.isEmpty())
        m_engine.notify(QStringLiteral("Chamada criptografada: %1 (Linha %2)").arg(name).arg(lineId));
    else if (m_engine.config().Security().encryptsMedia())
        m_engine.notify(
            QStringLiteral("Chamada sem criptografia: o outro lado não aceitou %1 (Linha %2)").arg(wanted).arg(lineId));
    // Whatever the engine made for the call's keys (DTLS certificates, ZRTP cache) is its owner's alone. Only those
    // two make such files: a call without them skips the walk of the state folder, a third of a millisecond a call.
    if (wanted != QLatin1String("ZRTP") && wanted != QLatin1String("DTLS"))
        return;
    QDirIterator files(m_stateFolder, {QStringLiteral("*.pem"), QStringLiteral("*.db"), QStringLiteral("*.key")},
                       QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        ownerOnly(files.next());
}

void EngineMediaEncryption::onEncryptionChanged(int lineId, const std::shared_ptr<linphone::Call>& call, bool on,
                                                bool& reported)
{
    if (reported)
        return;
    if (on) {
        reportEncryption(lineId, call, reported);
        return;
    }
    reported = true;
    m_engine.notify(QStringLiteral("Chamada sem criptografia: o outro lado não aceitou %1 (Linha %2)")
                        .arg(m_engine.config().Security().mediaEncryption)
                        .arg(lineId));
}
