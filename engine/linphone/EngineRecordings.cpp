#include "engine/linphone/EngineRecordings.h"

#include "core/RecordingChecksum.h"
#include "core/WavFile.h"
#include "engine/linphone/CallAudioStream.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/RecorderChannels.h"
#include "engine/linphone/RecorderMask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <linphone++/linphone.hh>

#include <mediastreamer2/mediastream.h>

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

QString manifestOf(const QString& recordingFile)
{
    return recordingFile + QStringLiteral(".takes");
}

} // namespace

EngineRecordings::EngineRecordings(EngineContext& engine, const QString& stateFolder)
    : m_engine(engine), m_stateFolder(stateFolder)
{
}

QString EngineRecordings::assignFile(int lineId, int connectionId)
{
    // StartRecording decides whether the call's file is kept. A file already there is another call's audio (one the
    // recovery could not deliver): it is never reused or deleted.
    const QDir state(m_stateFolder);
    line(lineId).channels = m_channels;
    QString& file = line(lineId).file;
    file = state.absoluteFilePath(QStringLiteral("call-%1.wav").arg(connectionId));
    for (int n = 2; QFileInfo::exists(file) || QFileInfo::exists(manifestOf(file)); ++n)
        file = state.absoluteFilePath(QStringLiteral("call-%1-%2.wav").arg(connectionId).arg(n));
    return file;
}

void EngineRecordings::abandon(int lineId)
{
    QFile::remove(line(lineId).file);
    line(lineId) = Recording();
}

void EngineRecordings::StartRecording(int lineId, const std::shared_ptr<linphone::Call>& call, const QString& FilePath)
{
    if (FilePath.trimmed().isEmpty())
        return m_engine.notify(QStringLiteral("StartRecording: no file name"));
    const QString wanted = QFileInfo(withWav(FilePath)).absoluteFilePath();
    QString target = wanted;
    // As freeName, and a name another recording of this engine still holds for itself is not free either.
    auto taken = [this](const QString& name) {
        for (const Recording& other : m_lines) {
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
        m_engine.notify(QStringLiteral("Recording: %1 already exists; this recording goes to %2").arg(wanted, target));
    QString error;
    if (!WavFile::writeEmpty(target, 8000, &error)) {
        // Still recorded, into the state folder, and said so: a call centre's recordings are legal records.
        m_engine.notify(
            QStringLiteral("Recording failed: %1 cannot be written (%2); the call is recorded in %3 instead")
                .arg(target, error, QDir(m_stateFolder).absolutePath()));
    }
    Recording& r = line(lineId);
    // The call's recorder appends: what it holds now is where this recording begins.
    r.takes.push_back({target, recordedBytes(r.file)});
    writeManifest(r, call);
    startRecorder(lineId, call);
}

void EngineRecordings::startRecorder(int lineId, const std::shared_ptr<linphone::Call>& call)
{
    // A call without media yet (a recording asked for at dial) starts its recorder when its streams run; a held
    // call has them and is recorded (the silence of the hold included).
    Recording& r = line(lineId);
    followRecorder(lineId, call);
    if (!call || r.takes.empty() || r.recorderOn)
        return;
    const State s = call->getState();
    if (s == State::StreamsRunning || s == State::Paused || s == State::PausedByRemote) {
        r.recorderOn = true;
        call->startRecording();
    }
}

void EngineRecordings::StopRecording(int lineId, const std::shared_ptr<linphone::Call>& call)
{
    Recording& r = line(lineId);
    if (!call || r.takes.empty())
        return;
    const Take take = r.takes.back();
    r.takes.pop_back();
    // Closing the recorder writes out what it still buffers and a header that gives the format; it goes on
    // (appending) when older recordings of the call still run.
    if (r.recorderOn)
        call->stopRecording();
    deliverRecording(r.file, take.fromByte, false, take.target);
    writeManifest(r, call);
    if (r.takes.empty()) {
        r.recorderOn = false;
    } else if (r.recorderOn) {
        followRecorder(lineId, call);
        call->startRecording();
    }
}

void EngineRecordings::setMasked(int lineId, const std::shared_ptr<linphone::Call>& call, bool masked)
{
    line(lineId).masked = masked;
    followRecorder(lineId, call);
}

void EngineRecordings::setChannels(int channels)
{
    if (channels != 1 && channels != 2) {
        if (channels != m_reportedChannels)
            m_engine.notify(
                QStringLiteral("Configuração RecordingChannels=%1 ignorada: use 1 (mono) ou 2 (estéreo); as gravações "
                               "ficam em mono")
                    .arg(channels));
        m_reportedChannels = channels;
        channels = 1;
    } else {
        m_reportedChannels = channels;
    }
    m_channels = channels;
}

void EngineRecordings::followRecorder(int lineId, const std::shared_ptr<linphone::Call>& call)
{
    if (!call)
        return;
    const Recording& r = line(lineId);
    AudioStream* stream = callAudioStream(call);
    // Every call has a recorder from its media's start (its record file is set when it is placed or answered).
    if (!stream || !stream->recorder)
        return;
    setRecorderMasked(stream->recorder, r.masked);
    if (r.channels == 2)
        setRecorderStereo(stream->recorder_mixer, stream->recorder);
}

void EngineRecordings::callEnded(int lineId, const std::shared_ptr<linphone::Call>& call)
{
    Recording& r = line(lineId);
    // The recorder closes with the call; whatever it still writes stays silent, and the mask ends with the call.
    followRecorder(lineId, call);
    m_closing[call.get()] = {r.file, r.takes};
    r = Recording();
}

void EngineRecordings::callReleased(const linphone::Call* call)
{
    auto closing = m_closing.find(call);
    if (closing == m_closing.end())
        return;
    finishRecording(closing->second);
    m_closing.erase(closing);
}

void EngineRecordings::finishLine(int lineId)
{
    finishRecording(line(lineId));
    line(lineId) = Recording();
}

void EngineRecordings::finishClosing()
{
    for (const auto& closing : m_closing)
        finishRecording(closing.second);
    m_closing.clear();
}

qint64 EngineRecordings::recordedBytes(const QString& file)
{
    const qint64 size = QFileInfo(file).size();
    // A running recorder's header is still blank; it is always 44 bytes long.
    const WavFile::Info info = WavFile::read(file);
    const qint64 header = info.valid ? info.dataOffset : 44;
    return qMax<qint64>(0, size - header);
}

void EngineRecordings::finishRecording(const Recording& recording)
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

void EngineRecordings::deliverRecording(const QString& file, qint64 fromByte, bool move, const QString& wanted)
{
    if (file.isEmpty() || !QFile::exists(file)) {
        // Nothing was heard: the reserved name keeps a valid, empty WAV, final as any other.
        if (QFileInfo::exists(wanted))
            writeChecksum(wanted);
        return;
    }
    WavFile::repairSizes(file);
    const WavFile::Info reserved = WavFile::read(wanted);
    // Only our own empty reservation is replaced; anything else at that name stays.
    if (reserved.valid && reserved.dataBytes == 0)
        QFile::remove(wanted);
    const QString target = freeName(wanted);
    QString why;
    if (move) {
        if (QFile::rename(file, target))
            return writeChecksum(target);
        QFile source(file);
        if (source.copy(target)) {
            source.remove();
            return writeChecksum(target);
        }
        why = source.errorString();
        QFile::remove(target);
    } else if (WavFile::writeSlice(file, fromByte, target, &why)) {
        return writeChecksum(target);
    }
    // Kept under the state folder with the operator's file name, and said so.
    const QString kept = freeName(QDir(m_stateFolder).absoluteFilePath(QFileInfo(wanted).fileName()));
    if (move ? QFile::rename(file, kept) : WavFile::writeSlice(file, fromByte, kept))
        writeChecksum(kept);
    m_engine.notify(QStringLiteral("Recording could not be saved to %1 (%2); it is kept at %3").arg(wanted, why, kept));
}

void EngineRecordings::writeChecksum(const QString& recording)
{
    QString why;
    if (!RecordingChecksum::write(recording, &why))
        m_engine.notify(
            QStringLiteral("A soma de verificação da gravação %1 não pôde ser gravada (%2)").arg(recording, why));
}

void EngineRecordings::sweepEndedRecordings()
{
    // liblinphone closes a call's recorder when the call ends but does not always release the call soon
    // (or at all while something holds it): an ended call's recording is finished a second later anyway.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_closing.begin(); it != m_closing.end();) {
        if (it->second.waitingSince == 0)
            it->second.waitingSince = now;
        if (now - it->second.waitingSince < 1000) {
            ++it;
            continue;
        }
        finishRecording(it->second);
        it = m_closing.erase(it);
    }
}

void EngineRecordings::writeManifest(const Recording& recording, const std::shared_ptr<linphone::Call>& call)
{
    if (recording.file.isEmpty())
        return;
    const QString path = manifestOf(recording.file);
    if (recording.takes.empty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The format the recorder writes in, for a header that never got written.
    int rate = 8000;
    int channels = recording.channels;
    if (call && call->getCurrentParams()) {
        if (auto payload = call->getCurrentParams()->getUsedAudioPayloadType()) {
            rate = payload->getClockRate() > 0 ? payload->getClockRate() : rate;
            if (recording.channels != 2 && payload->getChannels() > 0)
                channels = payload->getChannels();
        }
    }
    file.write(QStringLiteral("format\t%1\t%2\n").arg(rate).arg(channels).toUtf8());
    for (const Take& take : recording.takes)
        file.write(QStringLiteral("take\t%1\t%2\n").arg(take.fromByte).arg(take.target).toUtf8());
    file.commit();
}

void EngineRecordings::removeManifest(const QString& recordingFile)
{
    if (!recordingFile.isEmpty())
        QFile::remove(manifestOf(recordingFile));
}

void EngineRecordings::recoverOrphanedRecordings()
{
    const QDir folder(m_stateFolder);
    for (const QFileInfo& manifest : folder.entryInfoList({QStringLiteral("call-*.wav.takes")}, QDir::Files)) {
        const QString file = manifest.absoluteFilePath().chopped(6);
        QFile list(manifest.absoluteFilePath());
        if (!list.open(QIODevice::ReadOnly))
            continue;
        int rate = 8000;
        int channels = 1;
        std::vector<Take> takes;
        for (const QByteArray& entry : list.readAll().split('\n')) {
            const QList<QByteArray> fields = entry.split('\t');
            if (fields.size() == 3 && fields.at(0) == "format") {
                rate = qBound(8000, fields.at(1).toInt(), 192000);
                channels = qBound(1, fields.at(2).toInt(), 2);
            } else if (fields.size() == 3 && fields.at(0) == "take" && !fields.at(2).isEmpty()) {
                takes.push_back({QString::fromUtf8(fields.at(2)), qMax<qint64>(0, fields.at(1).toLongLong())});
            }
        }
        list.close();
        if (QFileInfo::exists(file)) {
            WavFile::restoreHeader(file, rate, channels);
            finishRecording({file, takes});
            m_engine.notify(QStringLiteral("Recording recovered after the program stopped during a call: %1")
                                .arg(takes.empty() ? file : takes.back().target));
        }
        QFile::remove(manifest.absoluteFilePath());
    }
}
