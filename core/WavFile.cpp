/*
 * Reads, repairs, cuts and creates WAV files, with no state kept between calls. A chunk walk finds
 * the format and the place of the audio, and reading, size repair and slicing all start from its
 * result. New headers come from one 44-byte PCM builder, shared by slicing, header restoring and
 * the creation of empty recordings. Restoring first tries the normal read and builds a header only
 * when that finds no usable one.
 */
#include "core/WavFile.h"

#include <QFile>
#include <QtEndian>

namespace {

quint32 le32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint16 le16(const char* p) { return qFromLittleEndian<quint16>(p); }

// Finds the "fmt " and "data" chunks; gives the offset of the data chunk's header in *dataChunk.
WavFile::Info parse(QFile& file, qint64* dataChunk)
{
    WavFile::Info info;
    char riff[12];
    if (file.read(riff, 12) != 12 || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0) {
        info.error = QStringLiteral("not a WAV file");
        return info;
    }
    bool haveFormat = false;
    qint64 pos = 12;
    const qint64 size = file.size();
    while (pos + 8 <= size) {
        char head[8];
        if (!file.seek(pos) || file.read(head, 8) != 8)
            break;
        const quint32 length = le32(head + 4);
        if (memcmp(head, "fmt ", 4) == 0) {
            char fmt[16];
            // Only the first 16 bytes of the format are used; a longer chunk's extra bytes are
            // passed over, because the next position is computed from the chunk's length.
            if (length < 16 || file.read(fmt, 16) != 16)
                break;
            info.format = le16(fmt);
            info.channels = le16(fmt + 2);
            info.sampleRate = int(le32(fmt + 4));
            info.bitsPerSample = le16(fmt + 14);
            haveFormat = true;
        } else if (memcmp(head, "data", 4) == 0) {
            *dataChunk = pos;
            info.dataOffset = pos + 8;
            // A header written before the end of the recording may claim less (or more) than is there.
            info.dataBytes = qMin<qint64>(length, size - info.dataOffset);
            // The walk ends at the first data chunk, so the format chunk has to come before it for
            // the file to be valid.
            info.valid = haveFormat && info.channels > 0 && info.sampleRate > 0 && info.bitsPerSample > 0;
            if (!info.valid)
                info.error = QStringLiteral("WAV file without a usable format");
            return info;
        }
        // Chunks are padded to an even length: one of 5 bytes at offset 12 puts the next header at
        // 12 + 8 + 5 + 1 = 26.
        pos += 8 + length + (length & 1);
    }
    info.error = QStringLiteral("WAV file without audio data");
    return info;
}

} // namespace

qint64 WavFile::Info::durationMs() const
{
    // For 8000 Hz, mono, 16 bits this is 16000 bytes a second, so 48000 bytes last 3000 ms.
    // Without a format the product is 0 and the duration is 0 instead of a division by zero.
    const qint64 bytesPerSecond = qint64(sampleRate) * channels * (bitsPerSample / 8);
    return bytesPerSecond > 0 ? dataBytes * 1000 / bytesPerSecond : 0;
}

WavFile::Info WavFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Info info;
        info.error = file.errorString();
        return info;
    }
    qint64 dataChunk = 0;
    return parse(file, &dataChunk);
}

bool WavFile::repairSizes(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    qint64 dataChunk = 0;
    const Info info = parse(file, &dataChunk);
    if (!info.valid) {
        if (error)
            *error = info.error;
        return false;
    }
    const qint64 size = file.size();
    // The RIFF size leaves out its own 8-byte header, and the audio is taken to run to the end of
    // the file: 16044 bytes with audio at 44 give 16036 and 16000. Both are capped at what 32 bits
    // hold.
    const quint32 riffSize = quint32(qMin<qint64>(size - 8, 0xffffffffLL));
    const quint32 dataSize = quint32(qMin<qint64>(size - info.dataOffset, 0xffffffffLL));
    uchar buffer[4];
    qToLittleEndian(riffSize, buffer);
    bool ok = file.seek(4) && file.write(reinterpret_cast<const char*>(buffer), 4) == 4;
    qToLittleEndian(dataSize, buffer);
    // The length field follows the chunk's four-letter id, hence the 4. A failed earlier step
    // skips this write.
    ok = ok && file.seek(dataChunk + 4) && file.write(reinterpret_cast<const char*>(buffer), 4) == 4;
    ok = ok && file.flush();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

QByteArray WavFile::pcmHeader(int channels, int sampleRate, int bitsPerSample, quint32 dataBytes)
{
    QByteArray header(44, '\0');
    char* p = header.data();
    const int frame = channels * (bitsPerSample / 8);
    memcpy(p, "RIFF", 4);
    // 36 is what remains of the 44-byte header after this field. Callers keep dataBytes at or
    // below 0xffffffff - 36, or the sum would wrap.
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(quint16(channels), p + 22);
    qToLittleEndian<quint32>(quint32(sampleRate), p + 24);
    qToLittleEndian<quint32>(quint32(sampleRate * frame), p + 28);
    qToLittleEndian<quint16>(quint16(frame), p + 32);
    qToLittleEndian<quint16>(quint16(bitsPerSample), p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return header;
}

bool WavFile::writeSlice(const QString& source, qint64 fromByte, const QString& target, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    qint64 dataChunk = 0;
    const Info info = parse(in, &dataChunk);
    if (!info.isPcm16())
        return fail(info.valid ? QStringLiteral("not 16-bit PCM") : info.error);
    const qint64 frame = qint64(info.channels) * 2;
    // Counts from the file's real size, not the header's claim, and rounds down to whole frames.
    const qint64 available = (in.size() - info.dataOffset) / frame * frame;
    // The start is rounded down to a frame so channels and sample bytes stay aligned: in stereo,
    // byte 1003 becomes 1000. A negative start becomes 0, and one past the end gives a file with
    // no audio.
    const qint64 from = qBound<qint64>(0, fromByte / frame * frame, available);
    const qint64 length = qMin<qint64>(available - from, 0xffffffffLL - 36) / frame * frame;
    QFile out(target);
    // An existing target is refused, so the removal after a failure below can only delete a file
    // created here.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(out.errorString());
    bool ok = out.write(pcmHeader(info.channels, info.sampleRate, 16, quint32(length))) == 44 &&
              in.seek(info.dataOffset + from);
    // In pieces: a recording of a long call does not have to fit in memory.
    for (qint64 left = length; ok && left > 0;) {
        const QByteArray piece = in.read(qMin<qint64>(left, 1 << 20));
        // An empty piece while bytes are still due means the source failed or ended early, and it
        // stops the loop.
        ok = !piece.isEmpty() && out.write(piece) == piece.size();
        left -= piece.size();
    }
    ok = ok && out.flush();
    if (!ok) {
        // The reason is taken before closing and removing, since both can change the file's error
        // state.
        const QString why = out.error() != QFileDevice::NoError ? out.errorString() : in.errorString();
        out.close();
        out.remove();
        return fail(why);
    }
    return true;
}

bool WavFile::restoreHeader(const QString& path, int sampleRate, int channels)
{
    // A file that already has a usable header keeps its own format; the given rate and channels
    // are then ignored.
    if (read(path).valid)
        return repairSizes(path);
    QFile file(path);
    if (file.size() < 44 || !file.open(QIODevice::ReadWrite))
        return false;
    // Only a blank header is replaced: anything else there is not a recording we wrote.
    if (file.peek(44) != QByteArray(44, '\0'))
        return false;
    // A frame the writer did not finish is cut off: the data then holds whole frames of every channel.
    const qint64 frame = qint64(qMax(1, channels)) * 2;
    // With two channels, 1003 bytes after the header hold 250 whole frames, so 1000 are kept and
    // the file is cut to 1044.
    const qint64 whole = qMin<qint64>(file.size() - 44, 0xffffffffLL - 36) / frame * frame;
    if (whole != file.size() - 44 && !file.resize(44 + whole))
        return false;
    // peek left the position at 0, so this overwrites the blank header and leaves the audio after
    // it in place.
    return file.write(pcmHeader(channels, sampleRate, 16, quint32(whole))) == 44 && file.flush();
}

bool WavFile::writeEmpty(const QString& path, int sampleRate, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Owner-only from the start, as the finished recording that replaces it: it names a customer's call.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The header declares zero audio bytes, so the file reads back as a valid recording of 0 ms.
    const QByteArray header = pcmHeader(1, sampleRate, 16, 0);
    const bool ok = file.write(header) == header.size() && file.flush();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
