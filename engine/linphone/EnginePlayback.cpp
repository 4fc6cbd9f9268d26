#include "engine/linphone/EnginePlayback.h"

#include "core/WavFile.h"
#include "engine/linphone/CallStates.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/LinphonePlayerListener.h"

#include <QDir>
#include <QFile>

#include <linphone++/linphone.hh>

namespace {

QString finishedText(int lineId)
{
    return lineId != 0 ? QStringLiteral("Play Finalizada na Linha: %1").arg(lineId) : QStringLiteral("Play Finalizada");
}

} // namespace

EnginePlayback::EnginePlayback(EngineContext& engine, const QString& stateFolder, QObject* parent)
    : QObject(parent), m_engine(engine), m_stateFolder(stateFolder)
{
}

EnginePlayback::~EnginePlayback() = default;

int EnginePlayback::PlayFile(int lineId, const std::shared_ptr<linphone::Call>& call, const QString& FilePath,
                             bool speakerOnly)
{
    const auto core = m_engine.core();
    if (!core)
        return 0;
    const WavFile::Info info = WavFile::read(FilePath);
    if (!info.isPcm16()) {
        m_engine.notify(
            QStringLiteral("PlayFile: %1 cannot be played (%2)")
                .arg(FilePath, info.valid ? QStringLiteral("only 16-bit PCM WAV files are played") : info.error));
        return 0;
    }
    stopPlayer();
    // A replayed recording is for the operator's ears only: it never reaches the caller on the line.
    const bool intoCall = !speakerOnly && call && CallStates::isUp(call);
    if (intoCall) {
        // The operator's file takes the place of a muted call's silence while it plays.
        auto mute = m_mutePlayers.find(call.get());
        if (mute != m_mutePlayers.end()) {
            mute->second.first->removeListener(m_playerListener);
            mute->second.first->close();
            m_mutePlayers.erase(mute);
        }
    }
    std::shared_ptr<linphone::Player> player;
    if (intoCall) {
        // The call's player replaces what the microphone sends while the file plays.
        player = call->getPlayer();
    } else {
        // No call on the line: the local speaker (replaying a recording from the history).
        player = core->createLocalPlayer("", "", nullptr);
    }
    if (!player) {
        m_engine.notify(QStringLiteral("PlayFile: no player available"));
        return 0;
    }
    ensurePlayerListener();
    player->addListener(m_playerListener);
    if (player->open(FilePath.toStdString()) != 0 || player->start() != 0) {
        player->removeListener(m_playerListener);
        player->close();
        m_engine.notify(QStringLiteral("PlayFile: %1 could not be played").arg(FilePath));
        return 0;
    }
    m_player = player;
    m_playerLine = intoCall ? lineId : 0;
    m_playerCall = m_playerLine != 0 ? call : nullptr;
    return 1;
}

void EnginePlayback::StopPlayback()
{
    stopPlayer();
}

void EnginePlayback::stopPlayer()
{
    if (!m_player)
        return;
    auto player = std::move(m_player);
    auto call = std::move(m_playerCall);
    player->removeListener(m_playerListener);
    player->close();
    m_playerLine = 0;
    if (call)
        applyMute(call, true);
}

void EnginePlayback::stopAll(bool report)
{
    if (m_player && report)
        m_engine.post([this, text = finishedText(m_playerLine)] { emit playFinished(text); });
    stopPlayer();
    m_mutePlayers.clear();
}

void EnginePlayback::onPlayerEof(const std::shared_ptr<linphone::Player>& player)
{
    for (auto& mute : m_mutePlayers) {
        if (mute.second.first.get() == player.get()) {
            player->close();
            if (player->open(mute.second.second.toStdString()) == 0)
                player->start();
            return;
        }
    }
    if (!m_player || player.get() != m_player.get())
        return;
    const int lineId = m_playerLine;
    stopPlayer();
    m_engine.post([this, text = finishedText(lineId)] { emit playFinished(text); });
}

void EnginePlayback::callEnded(const std::shared_ptr<linphone::Call>& call)
{
    // The window puts its Play button back.
    m_mutePlayers.erase(call.get());
    if (!m_player || m_playerCall != call)
        return;
    m_playerCall.reset();
    const int lineId = m_playerLine;
    stopPlayer();
    m_engine.post([this, lineId] { emit playFinished(QStringLiteral("Play Finalizada na Linha: %1").arg(lineId)); });
}

QString EnginePlayback::muteFile()
{
    const QString path = QDir(m_stateFolder).absoluteFilePath(QStringLiteral("mute.wav"));
    if (!WavFile::read(path).isPcm16()) {
        QFile::remove(path);
        WavFile::writeEmpty(path, 8000);
        QFile file(path);
        if (file.open(QIODevice::Append))
            file.write(QByteArray(10 * 8000 * 2, '\0'));
        file.close();
        WavFile::repairSizes(path);
    }
    return path;
}

void EnginePlayback::applyMute(const std::shared_ptr<linphone::Call>& call, bool playerUsed)
{
    const auto core = m_engine.core();
    if (!core || !core->getUseFiles() || (m_player && m_playerCall == call))
        return;
    auto current = m_mutePlayers.find(call.get());
    if (!CallStates::isUp(call)) {
        if (current != m_mutePlayers.end())
            m_mutePlayers.erase(current);
        return;
    }
    const bool silent = m_microphoneMuted && call->getState() != linphone::Call::State::Paused;
    if (!silent && current == m_mutePlayers.end() && !playerUsed)
        return; // the engine's own input still feeds the call
    const QString source = silent ? muteFile() : QString::fromStdString(core->getPlayFile());
    if (current != m_mutePlayers.end() && current->second.second == source)
        return;
    auto player = call->getPlayer();
    if (!player)
        return;
    ensurePlayerListener();
    player->removeListener(m_playerListener);
    player->addListener(m_playerListener);
    player->close();
    if (player->open(source.toStdString()) == 0 && player->start() == 0)
        m_mutePlayers[call.get()] = {player, source};
    else
        m_engine.notify(QStringLiteral("RecordMuted: the microphone could not be %1")
                            .arg(silent ? QStringLiteral("muted") : QStringLiteral("restored")));
}

void EnginePlayback::ensurePlayerListener()
{
    if (m_playerListener)
        return;
    m_playerListener = std::make_shared<LinphonePlayerListener>();
    connect(
        m_playerListener.get(), &LinphonePlayerListener::eofReached, this,
        [this](const std::shared_ptr<linphone::Player>& ended) { onPlayerEof(ended); }, Qt::DirectConnection);
}
