#include "engine/linphone/EnginePlayback.h"

#include "core/WavFile.h"
#include "engine/linphone/CallAudioStream.h"
#include "engine/linphone/CallStates.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/LinphonePlayerListener.h"

#include <QDir>
#include <QFile>

#include <linphone++/linphone.hh>

#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/msaudiomixer.h>
#include <mediastreamer2/msfileplayer.h>

namespace {

QString finishedText(int lineId)
{
    return lineId != 0 ? QStringLiteral("Play Finalizada na Linha: %1").arg(lineId) : QStringLiteral("Play Finalizada");
}

// The call's player comes in beside what the operator says, on the mixer in front of the encoder (the microphone, or
// the input file without a sound card, is its first input): it adds to it unless that input is left out of the mix.
void takeInputIntoMix(const std::shared_ptr<linphone::Call>& call, bool taken)
{
    AudioStream* stream = callAudioStream(call);
    if (!stream || !stream->outbound_mixer)
        return;
    MSAudioMixerCtl input{};
    input.pin = 0;
    input.param.active = taken ? 1 : 0;
    ms_filter_call_method(stream->outbound_mixer, MS_AUDIO_MIXER_SET_ACTIVE, &input);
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
    std::shared_ptr<linphone::Player> player;
    if (intoCall) {
        // The call's player replaces what the microphone sends while the file plays.
        player = call->getPlayer();
    } else {
        // No call on the line: the local speaker (replaying a recording from the history), the output the calls use.
        // Given no card, liblinphone plays on the first one, whatever the operator chose.
        std::string card;
        if (!core->getUseFiles()) {
            if (const auto output = core->getDefaultOutputAudioDevice())
                card = output->getId();
        }
        player = core->createLocalPlayer(card, "", nullptr);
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
    // The file goes in place of the operator's voice. In the operator's conference that input carries the other
    // parties, who stay.
    if (m_playerCall && !m_playerCall->getConference())
        takeInputIntoMix(m_playerCall, false);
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
    if (call) {
        takeInputIntoMix(call, true);
        feedInput(call);
    }
}

void EnginePlayback::stopAll(bool report)
{
    if (m_player && report)
        m_engine.post([this, text = finishedText(m_playerLine)] { emit playFinished(text); });
    stopPlayer();
    m_fed.clear();
}

void EnginePlayback::onPlayerEof(const std::shared_ptr<linphone::Player>& player)
{
    if (!m_player || player.get() != m_player.get())
        return;
    const int lineId = m_playerLine;
    stopPlayer();
    m_engine.post([this, text = finishedText(lineId)] { emit playFinished(text); });
}

void EnginePlayback::callEnded(const std::shared_ptr<linphone::Call>& call)
{
    m_fed.erase(call.get());
    endCallPlayback(call);
}

void EnginePlayback::callStateChanged(const std::shared_ptr<linphone::Call>& call, int state)
{
    const auto s = linphone::Call::State(state);
    // liblinphone builds a call's media anew when either side holds it: the file the operator played into it is
    // gone with them (it would not come back with the call either).
    if (s == linphone::Call::State::Paused || s == linphone::Call::State::PausedByRemote)
        endCallPlayback(call);
    feedInput(call);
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
    if (!m_muteFile.isEmpty())
        return m_muteFile;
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
    m_muteFile = path;
    return path;
}

void EnginePlayback::feedInput(const std::shared_ptr<linphone::Call>& call)
{
    const auto core = m_engine.core();
    if (!core || m_inputFile.isEmpty() || !core->getUseFiles() || !call)
        return;
    // The operator's file takes the input's place while it plays.
    if (m_player && m_playerCall == call)
        return;
    // A call in the operator's own conference takes no input without a sound card (a far end's conference is an
    // ordinary call here).
    const auto media = call->getCurrentParams();
    if (call->getState() != linphone::Call::State::StreamsRunning || (media && media->getLocalConferenceMode()))
        return;
    AudioStream* stream = callAudioStream(call);
    if (!stream || !stream->soundread || ms_filter_get_id(stream->soundread) != MS_FILE_PLAYER_ID)
        return;
    // liblinphone plays its own play file, the hold music, through the player of every call that talks through
    // files: only the input belongs in a running call.
    if (stream->av_player.player) {
        MSPlayerState music = MSPlayerClosed;
        ms_filter_call_method(stream->av_player.player, MS_PLAYER_GET_STATE, &music);
        if (music != MSPlayerClosed)
            ms_filter_call_method_noarg(stream->av_player.player, MS_PLAYER_CLOSE);
    }
    const QString source = m_microphoneMuted ? muteFile() : m_inputFile;
    MSPlayerState state = MSPlayerClosed;
    ms_filter_call_method(stream->soundread, MS_PLAYER_GET_STATE, &state);
    Fed& fed = m_fed[call.get()];
    if (fed.input == stream->soundread && fed.source == source && (state == MSPlayerPlaying || fed.failed))
        return;
    audio_stream_play(stream, QFile::encodeName(source).constData());
    int immediately = 0;
    ms_filter_call_method(stream->soundread, MS_FILE_PLAYER_LOOP, &immediately);
    ms_filter_call_method(stream->soundread, MS_PLAYER_GET_STATE, &state);
    fed = Fed{stream->soundread, source, state != MSPlayerPlaying};
    // Told once for these media, not at every turn of the core.
    if (fed.failed)
        m_engine.notify(QStringLiteral("RecordMuted: the microphone could not be %1")
                            .arg(m_microphoneMuted ? QStringLiteral("muted") : QStringLiteral("restored")));
}

void EnginePlayback::followRunningCalls(const std::vector<std::shared_ptr<linphone::Call>>& calls)
{
    for (const auto& call : calls)
        feedInput(call);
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
