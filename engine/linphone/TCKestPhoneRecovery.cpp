#include "engine/linphone/TCKestPhone.h"

#include "core/WavFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <linphone++/linphone.hh>

// Recordings survive a killed program. While a call is recorded, a small list beside its recording in the state folder
// ("call-….wav.takes") names each recording running on it: where it starts in the call's file and its target.
// liblinphone writes the call's file as the call goes (its header stays blank until it closes), so after a SIGKILL
// or a power loss the audio is all there: the next engine gives its header back from the file's length and hands
// each recording its part under its name, as the end of the call would have.

namespace {

QString manifestOf(const QString& recordingFile)
{
    return recordingFile + QStringLiteral(".takes");
}

} // namespace

void TCKestPhone::writeManifest(const Line& l)
{
    if (l.recordingFile.isEmpty())
        return;
    const QString path = manifestOf(l.recordingFile);
    if (l.takes.empty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The format the recorder writes in, for a header that never got written.
    int rate = 8000;
    int channels = 1;
    if (l.call && l.call->getCurrentParams()) {
        if (auto payload = l.call->getCurrentParams()->getUsedAudioPayloadType()) {
            rate = payload->getClockRate() > 0 ? payload->getClockRate() : rate;
            channels = payload->getChannels() > 0 ? payload->getChannels() : channels;
        }
    }
    file.write(QStringLiteral("format\t%1\t%2\n").arg(rate).arg(channels).toUtf8());
    for (const Take& take : l.takes)
        file.write(QStringLiteral("take\t%1\t%2\n").arg(take.fromByte).arg(take.target).toUtf8());
    file.commit();
}

void TCKestPhone::removeManifest(const QString& recordingFile)
{
    if (!recordingFile.isEmpty())
        QFile::remove(manifestOf(recordingFile));
}

void TCKestPhone::recoverOrphanedRecordings()
{
    const QDir folder(m_options.stateFolder);
    for (const QFileInfo& manifest : folder.entryInfoList({QStringLiteral("call-*.wav.takes")}, QDir::Files)) {
        const QString file = manifest.absoluteFilePath().chopped(6);
        QFile list(manifest.absoluteFilePath());
        if (!list.open(QIODevice::ReadOnly))
            continue;
        int rate = 8000;
        int channels = 1;
        std::vector<Take> takes;
        for (const QByteArray& line : list.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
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
            finishRecording({file, takes, 0});
            notify(QStringLiteral("Recording recovered after the program stopped during a call: %1")
                       .arg(takes.empty() ? file : takes.back().target));
        }
        QFile::remove(manifest.absoluteFilePath());
    }
}
