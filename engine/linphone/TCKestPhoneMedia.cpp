#include "engine/linphone/TCKestPhone.h"

#include "core/WavFile.h"
#include "engine/linphone/LinphonePlayerListener.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linphone++/linphone.hh>

#include <cmath>

// Recording, playback, volumes and levels.
//
// Recording: every call records into its own file in the state folder (liblinphone fixes the record file when
// the call is placed or answered). StartRecording reserves the operator's file name at once with an empty WAV,
// so a folder that cannot be written is reported when the recording starts. The call's recorder runs while any
// of the call's recordings runs and appends to that one file, so each recording is the part of it from where
// it started: cut out when it stops, or at the call's end (the file itself when it is the whole call).

namespace {

using State = linphone::Call::State;

QString withWav(const QString& path)
{
    return path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".wav");
}

// "name.wav", else "name-2.wav", "name-3.wav"...: an earlier recording is never overwritten.
QString freeName(const QString& wanted)
{
    if (!QFileInfo::exists(wanted))
        return wanted;
    const QString stem = wanted.left(wanted.size() - 4);
    const QString suffix = wanted.right(4);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool isUp(const std::shared_ptr<linphone::Call>& call)
{
    const State s = call->getState();
    return s == State::Connected || s == State::StreamsRunning || s == State::Updating ||
           s == State::UpdatedByRemote || s == State::PausedByRemote || s == State::Paused ||
           s == State::Pausing || s == State::Resuming;
}

// 0..100 with 50 as the unchanged level; 0 is silence.
float gainDb(int volume)
{
    if (volume <= 0)
        return -120.0f;
    return float(20.0 * std::log10(double(volume) / 50.0));
}

// liblinphone measures in dBm0 (0 is full scale); the window shows 0..32767.
int levelOf(float db)
{
    if (!std::isfinite(db) || db <= -100.0f)
        return 0;
    return qBound(0, int(std::lround(32767.0 * std::pow(10.0, double(db) / 20.0))), 32767);
}

} // namespace

void TCKestPhone::StartRecording(const QString& FilePath)
{
    StartRecording(m_currentLine, FilePath);
}

void TCKestPhone::StartRecording(int LineId, const QString& FilePath)
{
    if (!validLine(LineId, "StartRecording"))
        return;
    Line& l = line(LineId);
    if (!l.call)
        return notify(QStringLiteral("StartRecording: no call on line %1").arg(LineId));
    if (FilePath.trimmed().isEmpty())
        return notify(QStringLiteral("StartRecording: no file name"));
    const QString wanted = QFileInfo(withWav(FilePath)).absoluteFilePath();
    QString target = wanted;
    // As freeName, and a name another recording of this engine still holds for itself is not free either.
    auto taken = [this](const QString& name) {
        for (const Line& other : m_lines) {
            for (const Take& take : other.takes) {
                if (take.target == name)
                    return true;
            }
        }
        return false;
    };
    for (int n = 2; taken(target) || QFileInfo::exists(target); ++n)
        target = QStringLiteral("%1-%2%3").arg(wanted.left(wanted.size() - 4)).arg(n).arg(wanted.right(4));
    if (target != wanted)
        notify(QStringLiteral("Recording: %1 already exists; this recording goes to %2").arg(wanted, target));
    QString error;
    if (!WavFile::writeEmpty(target, 8000, &error)) {
        // Still recorded, into the state folder, and said so: a call centre's recordings are legal records.
        notify(QStringLiteral("Recording failed: %1 cannot be written (%2); the call is recorded in %3 instead")
                   .arg(target, error, QDir(m_options.stateFolder).absolutePath()));
    }
    // The call's recorder appends: what it holds now is where this recording begins.
    l.takes.push_back({target, recordedBytes(l.recordingFile)});
    writeManifest(l);
    startRecorder(l);
}

void TCKestPhone::startRecorder(Line& l)
{
    // A call without media yet (a recording asked for at dial) starts its recorder when its streams run; a held
    // call has them and is recorded (the silence of the hold included).
    if (!l.call || l.takes.empty() || l.recorderOn)
        return;
    const State s = l.call->getState();
    if (s == State::StreamsRunning || s == State::Paused || s == State::PausedByRemote) {
        l.recorderOn = true;
        l.call->startRecording();
    }
}

void TCKestPhone::StopRecording()
{
    StopRecording(m_currentLine);
}

void TCKestPhone::StopRecording(int LineId)
{
    if (!validLine(LineId, "StopRecording"))
        return;
    Line& l = line(LineId);
    if (!l.call || l.takes.empty())
        return;
    const Take take = l.takes.back();
    l.takes.pop_back();
    // Closing the recorder writes out what it still buffers and a header that gives the format; it goes on
    // (appending) when older recordings of the call still run.
    if (l.recorderOn)
        l.call->stopRecording();
    deliverRecording(l.recordingFile, take.fromByte, false, take.target);
    writeManifest(l);
    if (l.takes.empty())
        l.recorderOn = false;
    else if (l.recorderOn)
        l.call->startRecording();
}

void TCKestPhone::mediaStreamsRunning(int lineId)
{
    Line& l = line(lineId);
    startRecorder(l);
    if (l.call)
        applyMute(l.call);
}

qint64 TCKestPhone::recordedBytes(const QString& file)
{
    const qint64 size = QFileInfo(file).size();
    // A running recorder's header is still blank; it is always 44 bytes long.
    const WavFile::Info info = WavFile::read(file);
    const qint64 header = info.valid ? info.dataOffset : 44;
    return qMax<qint64>(0, size - header);
}

void TCKestPhone::finishRecording(const Recording& recording)
{
    // The call has ended and its recorder is closed: each recording still running gets its part, the last
    // one the file itself when it holds the whole call.
    for (size_t i = 0; i < recording.takes.size(); ++i) {
        const Take& take = recording.takes[i];
        const bool last = i + 1 == recording.takes.size();
        deliverRecording(recording.file, take.fromByte, last && take.fromByte == 0, take.target);
    }
    if (!recording.file.isEmpty())
        QFile::remove(recording.file);
    removeManifest(recording.file);
}

void TCKestPhone::deliverRecording(const QString& file, qint64 fromByte, bool move, const QString& wanted)
{
    if (file.isEmpty() || !QFile::exists(file))
        return; // nothing was heard: the reserved name keeps a valid, empty WAV
    WavFile::repairSizes(file);
    const WavFile::Info reserved = WavFile::read(wanted);
    // Only our own empty reservation is replaced; anything else at that name stays.
    if (reserved.valid && reserved.dataBytes == 0)
        QFile::remove(wanted);
    const QString target = freeName(wanted);
    QString why;
    if (move) {
        if (QFile::rename(file, target))
            return;
        QFile source(file);
        if (source.copy(target)) {
            source.remove();
            return;
        }
        why = source.errorString();
        QFile::remove(target);
    } else if (WavFile::writeSlice(file, fromByte, target, &why)) {
        return;
    }
    // Kept under the state folder with the operator's file name, and said so.
    const QString kept = freeName(QDir(m_options.stateFolder).absoluteFilePath(QFileInfo(wanted).fileName()));
    if (move)
        QFile::rename(file, kept);
    else
        WavFile::writeSlice(file, fromByte, kept);
    notify(QStringLiteral("Recording could not be saved to %1 (%2); it is kept at %3").arg(wanted, why, kept));
}

int TCKestPhone::PlayFile(const QString& FilePath)
{
    return startPlayback(m_currentLine, FilePath, false);
}

int TCKestPhone::PlayFile(int LineId, const QString& FilePath)
{
    if (!validLine(LineId, "PlayFile"))
        return 0;
    return startPlayback(LineId, FilePath, false);
}

int TCKestPhone::PlayFileLocally(const QString& FilePath)
{
    return startPlayback(m_currentLine, FilePath, true);
}

int TCKestPhone::startPlayback(int lineId, const QString& FilePath, bool speakerOnly)
{
    if (!m_core)
        return 0;
    const WavFile::Info info = WavFile::read(FilePath);
    if (!info.isPcm16()) {
        notify(QStringLiteral("PlayFile: %1 cannot be played (%2)")
                   .arg(FilePath, info.valid ? QStringLiteral("only 16-bit PCM WAV files are played") : info.error));
        return 0;
    }
    stopPlayer();
    Line& l = line(lineId);
    // A replayed recording is for the operator's ears only: it never reaches the caller on the line.
    const bool intoCall = !speakerOnly && l.call && l.established && isUp(l.call);
    if (intoCall) {
        // The operator's file takes the place of a muted call's silence while it plays.
        auto mute = m_mutePlayers.find(l.call.get());
        if (mute != m_mutePlayers.end()) {
            mute->second.first->removeListener(m_playerListener);
            mute->second.first->close();
            m_mutePlayers.erase(mute);
        }
    }
    std::shared_ptr<linphone::Player> player;
    if (intoCall) {
        // The call's player replaces what the microphone sends while the file plays.
        player = l.call->getPlayer();
    } else {
        // No call on the line: the local speaker (replaying a recording from the history).
        player = m_core->createLocalPlayer("", "", nullptr);
    }
    if (!player) {
        notify(QStringLiteral("PlayFile: no player available"));
        return 0;
    }
    ensurePlayerListener();
    player->addListener(m_playerListener);
    if (player->open(FilePath.toStdString()) != 0 || player->start() != 0) {
        player->removeListener(m_playerListener);
        player->close();
        notify(QStringLiteral("PlayFile: %1 could not be played").arg(FilePath));
        return 0;
    }
    m_player = player;
    m_playerLine = intoCall ? lineId : 0;
    m_playerCall = m_playerLine != 0 ? l.call : nullptr;
    return 1;
}

void TCKestPhone::StopPlayback() { stopPlayer(); }

void TCKestPhone::stopPlayer()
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

void TCKestPhone::onPlayerEof(const std::shared_ptr<linphone::Player>& player)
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
    post([this, lineId] {
        emit OnPlayFinished(lineId != 0 ? QStringLiteral("Play Finalizada na Linha: %1").arg(lineId)
                                        : QStringLiteral("Play Finalizada"));
    });
}

void TCKestPhone::playbackCallEnded(const std::shared_ptr<linphone::Call>& call)
{
    // A file played into a call that ends has finished too: the window puts its Play button back.
    m_mutePlayers.erase(call.get());
    if (!m_player || m_playerCall != call)
        return;
    m_playerCall.reset();
    const int lineId = m_playerLine;
    stopPlayer();
    post([this, lineId] { emit OnPlayFinished(QStringLiteral("Play Finalizada na Linha: %1").arg(lineId)); });
}

int TCKestPhone::JoinToCurrentCall(int LineId)
{
    if (!validLine(LineId, "JoinToCurrentCall"))
        return 0;
    auto refuse = [this](const QString& why) {
        notify(why);
        return 0;
    };
    // Calls made without a registration carry a contact of their own (see callParams): without it a party
    // leaving the conference would crash liblinphone 5.1.
    Line& here = line(m_currentLine);
    Line& other = line(LineId);
    if (LineId == m_currentLine)
        return refuse(QStringLiteral("JoinToCurrentCall: line %1 is the current line").arg(LineId));
    if (!here.call || !here.established || !isUp(here.call))
        return refuse(QStringLiteral("JoinToCurrentCall: no established call on line %1").arg(m_currentLine));
    if (!other.call || !other.established || !isUp(other.call))
        return refuse(QStringLiteral("JoinToCurrentCall: no established call on line %1").arg(LineId));

    auto conference = m_core->getConference();
    if (!conference) {
        auto params = m_core->createConferenceParams();
        params->enableVideo(false);
        params->enableLocalParticipant(true);
        conference = m_core->createConferenceWithParams(params);
        if (!conference)
            return refuse(QStringLiteral("JoinToCurrentCall: the conference could not be created"));
    }
    // Calls held by the operator are taken back: everyone in a conference hears everyone.
    for (Line* l : {&here, &other}) {
        l->heldByOperator = false;
        l->heldBySwitch = false;
        // addParticipant reports a failure for a call it still takes in (one it must resume or update first):
        // what counts is whether the call is in the conference afterwards.
        if (!l->call->getConference())
            conference->addParticipant(l->call);
    }
    if (here.call->getConference() != conference || other.call->getConference() != conference)
        return refuse(QStringLiteral("JoinToCurrentCall: the calls of lines %1 and %2 could not join the conference")
                          .arg(m_currentLine)
                          .arg(LineId));
    return 1;
}

void TCKestPhone::SetPlaybackVolume(int volume)
{
    m_playbackVolume = qBound(0, volume, 100);
    applyVolumes();
}

void TCKestPhone::SetRecordVolume(int volume)
{
    m_recordVolume = qBound(0, volume, 100);
    applyVolumes();
}

void TCKestPhone::SetPlaybackMuted(int muted)
{
    m_playbackMuted = muted != 0;
    applyVolumes();
}

void TCKestPhone::SetRecordMuted(int muted)
{
    m_recordMuted = muted != 0;
    applyVolumes();
}

void TCKestPhone::applyVolumes()
{
    if (!m_core)
        return;
    // Gains act on the streams' volume stages, which also work when the engine talks through files.
    m_core->setPlaybackGainDb(m_playbackMuted ? -120.0f : gainDb(m_playbackVolume));
    m_core->setMicGainDb(m_recordMuted ? -120.0f : gainDb(m_recordVolume));
    for (const auto& call : m_core->getCalls()) {
        call->setMicrophoneMuted(m_recordMuted);
        call->setSpeakerMuted(m_playbackMuted);
        applyMute(call);
    }
}

QString TCKestPhone::muteFile()
{
    const QString path = QDir(m_options.stateFolder).absoluteFilePath(QStringLiteral("mute.wav"));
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

void TCKestPhone::applyMute(const std::shared_ptr<linphone::Call>& call, bool playerUsed)
{
    if (!m_core || !m_core->getUseFiles() || (m_player && m_playerCall == call))
        return;
    auto current = m_mutePlayers.find(call.get());
    if (!isUp(call)) {
        if (current != m_mutePlayers.end())
            m_mutePlayers.erase(current);
        return;
    }
    const bool silent = m_recordMuted && call->getState() != State::Paused;
    if (!silent && current == m_mutePlayers.end() && !playerUsed)
        return; // the engine's own input still feeds the call
    const QString source = silent ? muteFile() : QString::fromStdString(m_core->getPlayFile());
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
        notify(QStringLiteral("RecordMuted: the microphone could not be %1").arg(silent ? QStringLiteral("muted") : QStringLiteral("restored")));
}

void TCKestPhone::ensurePlayerListener()
{
    if (m_playerListener)
        return;
    m_playerListener = std::make_shared<LinphonePlayerListener>();
    connect(
        m_playerListener.get(), &LinphonePlayerListener::eofReached, this,
        [this](const std::shared_ptr<linphone::Player>& ended) { onPlayerEof(ended); }, Qt::DirectConnection);
}

void TCKestPhone::sweepEndedRecordings()
{
    // liblinphone closes a call's recorder when the call ends but does not always release the call soon
    // (or at all while something holds it): an ended call's recording is finished a second later anyway.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_closingRecordings.begin(); it != m_closingRecordings.end();) {
        if (it->second.waitingSince == 0)
            it->second.waitingSince = now;
        if (now - it->second.waitingSince < 1000) {
            ++it;
            continue;
        }
        finishRecording(it->second);
        it = m_closingRecordings.erase(it);
    }
}

void TCKestPhone::reportLevels()
{
    sweepEndedRecordings();
    // About ten times a second while the current line has a call up; once more with zeros when it ends.
    if (++m_levelTick < 5)
        return;
    m_levelTick = 0;
    auto call = currentCall();
    if (call && line(m_currentLine).established && isUp(call)) {
        const int microphone = m_recordMuted ? 0 : levelOf(call->getRecordVolume());
        const int speaker = m_playbackMuted ? 0 : levelOf(call->getPlayVolume());
        m_levelsReported = true;
        post([this, microphone, speaker] {
            emit OnVolumeUpdated(1, microphone);
            emit OnVolumeUpdated(0, speaker);
        });
    } else if (m_levelsReported) {
        m_levelsReported = false;
        post([this] {
            emit OnVolumeUpdated(1, 0);
            emit OnVolumeUpdated(0, 0);
        });
    }
}

QString TCKestPhone::callCodec(int lineId) const
{
    if (lineId < 1 || lineId > LineCount || !m_lines[size_t(lineId - 1)].call)
        return QString();
    auto params = m_lines[size_t(lineId - 1)].call->getCurrentParams();
    auto payload = params ? params->getUsedAudioPayloadType() : nullptr;
    if (!payload)
        return QString();
    return QString::fromStdString(payload->getMimeType()) + QLatin1Char('/') + QString::number(payload->getClockRate());
}
