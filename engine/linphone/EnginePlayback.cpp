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
    m_mutePlayers.erase(call.get());
    endCallPlayback(call);
}

void EnginePlayback::callStateChanged(const std::shared_ptr<linphone::Call>& call, int state)
{
    const auto s = linphone::Call::State(state);
    // liblinphone builds a call's media anew when either side holds it: the file the operator played into it is
    // gone with them (it would not come back with the call either).
    if (s == linphone::Call::State::Paused || s == linphone::Call::State::PausedByRemote)
        endCallPlayback(call);
    applyMute(call);
}

void EnginePlayback::endCallPlayback(const std::shared_ptr<linphone::Call>& call)
{
    if (!m_player || m_playerCall != call)
        return;
    m_playerCall.reset();
    const int lineId = m_playerLine;
    stopPlayer();
    m_engine.post([this, text = finishedText(lineId)] { emit playFinished(text); });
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
    // The call's player plays into running media only, and liblinphone builds them anew (without the player) when
    // the call comes back from a hold or an update. A call in the operator's own conference takes no input without
    // a sound card (a far end's conference is an ordinary call here).
    const auto media = call->getCurrentParams();
    if (call->getState() != linphone::Call::State::StreamsRunning || (media && media->getLocalConferenceMode())) {
        if (current != m_mutePlayers.end())
            m_mutePlayers.erase(current);
        return;
    }
    const bool silent = m_microphoneMuted;
    // liblinphone plays the core's play file into every call by itself; unless that is the input (held calls hear
    // the hold music, or silence), the call's player brings the input.
    const bool libraryFeedsInput = QString::fromStdString(core->getPlayFile()) == m_inputFile;
    if (!silent && current == m_mutePlayers.end() && !playerUsed && libraryFeedsInput)
        return; // the engine's own input still feeds the call
    const QString source = silent ? muteFile() : m_inputFile;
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
