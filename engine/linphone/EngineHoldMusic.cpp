#include "engine/linphone/EngineHoldMusic.h"

#include "core/WavFile.h"
#include "engine/linphone/CallAudioStream.h"
#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linphone++/linphone.hh>

#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/msaudiomixer.h>
#include <mediastreamer2/msfileplayer.h>

using State = linphone::Call::State;

EngineHoldMusic::EngineHoldMusic(EngineContext& engine, const QString& stateFolder)
    : m_engine(engine), m_stateFolder(stateFolder)
{
}

void EngineHoldMusic::apply()
{
    const QString silence = QDir(m_stateFolder).absoluteFilePath(QStringLiteral("hold-silence.wav"));
    if (!WavFile::read(silence).isPcm16()) {
        QFile::remove(silence);
        QFile file(silence);
        const QByteArray second(8000 * 2, '\0');
        if (file.open(QIODevice::WriteOnly)) {
            file.write(WavFile::pcmHeader(1, 8000, 16, quint32(second.size())));
            file.write(second);
        }
    }
    m_silenceFile = WavFile::read(silence).isPcm16() ? silence : QString();
    check();
}

void EngineHoldMusic::check()
{
    const auto core = m_engine.core();
    const QString file = m_engine.config().HoldMusicFile();
    const QString why = file.isEmpty() ? QString() : unplayable(file);
    const bool plays = !file.isEmpty() && why.isEmpty();
    // Empty: liblinphone holds a call in silence. Its own default names a file Debian does not ship.
    if (core)
        core->setPlayFile(plays ? file.toStdString() : std::string());
    if (!why.isEmpty() && file != m_reported) {
        m_reported = file;
        m_engine.notify(why);
    }
}

QString EngineHoldMusic::unplayable(const QString& file)
{
    QFile readable(file);
    if (!QFileInfo(file).isFile() || !readable.open(QIODevice::ReadOnly))
        return QStringLiteral("Música de espera: %1 não pôde ser lida; a chamada retida fica em silêncio").arg(file);
    // mediastreamer chooses its player by the name's ending and plays 16-bit PCM only (any rate, one or two
    // channels: it resamples).
    if (!file.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) || !WavFile::read(file).isPcm16())
        return QStringLiteral("Música de espera: %1 não é um arquivo .wav PCM de 16 bits; a chamada retida fica em "
                              "silêncio")
            .arg(file);
    return QString();
}

void EngineHoldMusic::callStateChanged(const std::shared_ptr<linphone::Call>& call, int state)
{
    switch (State(state)) {
    case State::Pausing:
        // The file is read again before liblinphone plays it: one removed since the configuration was applied
        // leaves the held party in silence, and is reported.
        check();
        break;
    case State::Paused:
        keepOutOfRecording(call);
        break;
    default:
        break;
    }
}

void EngineHoldMusic::followHeldCalls(const std::vector<std::shared_ptr<linphone::Call>>& calls)
{
    for (const auto& call : calls) {
        if (call && call->getState() == State::Paused)
            keepOutOfRecording(call);
    }
}

void EngineHoldMusic::keepOutOfRecording(const std::shared_ptr<linphone::Call>& call)
{
    AudioStream* stream = callAudioStream(call);
    // A held call's microphone input is a file player liblinphone leaves closed (it never opens the microphone for
    // it), and the music comes in beside it through the outbound mixer, whose second output feeds the recorder.
    if (!stream || !stream->soundread || !stream->outbound_mixer ||
        ms_filter_get_id(stream->soundread) != MS_FILE_PLAYER_ID)
        return;
    MSPlayerState input = MSPlayerClosed;
    ms_filter_call_method(stream->soundread, MS_PLAYER_GET_STATE, &input);
    if (input != MSPlayerClosed)
        return; // done for these media already
    // Silence on the microphone input gives the mixer a second input (with a single one it passes that on as it
    // is, whatever the gains). In conference mode it sends each output the other inputs: the music to the held
    // party only, the silence to the recorder only, so the recording goes on through the hold. Without music the
    // held party hears the silence as well.
    if (m_silenceFile.isEmpty() || !QFileInfo::exists(m_silenceFile))
        return;
    audio_stream_play(stream, QFile::encodeName(m_silenceFile).constData());
    int immediately = 0;
    ms_filter_call_method(stream->soundread, MS_FILE_PLAYER_LOOP, &immediately);
    if (stream->av_player.player) {
        int separate = 1;
        ms_filter_call_method(stream->outbound_mixer, MS_AUDIO_MIXER_ENABLE_CONFERENCE_MODE, &separate);
    }
}
