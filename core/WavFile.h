#pragma once

#include <QString>
#include <QtGlobal>

// Reads and mends the header of a RIFF/WAVE file without loading its samples.
class WavFile
{
public:
    struct Info
    {
        bool valid = false;
        int format = 0; // 1 = PCM
        int channels = 0;
        int sampleRate = 0;
        int bitsPerSample = 0;
        qint64 dataOffset = 0;
        qint64 dataBytes = 0;
        QString error;

        bool isPcm16() const { return valid && format == 1 && bitsPerSample == 16 && channels >= 1; }
        qint64 durationMs() const;
    };

    static Info read(const QString& path);
    // Sets the RIFF and data sizes from the file's real length, so that a recording cut short (a peer that
    // vanished, an engine stopped mid-call) still plays to its end.
    static bool repairSizes(const QString& path, QString* error = nullptr);
    // A valid WAV with no samples: holds a recording's name until the recording is moved into place.
    static bool writeEmpty(const QString& path, int sampleRate, QString* error = nullptr);
    // A recording whose writer died before closing it (its 44-byte header still blank) gets a 16-bit PCM header of
    // the given format, and every recording its sizes from its length. False when it is not such a file.
    static bool restoreHeader(const QString& path, int sampleRate, int channels);
    // A new file (never an existing one) holding the source's samples from data byte `fromByte` to its end,
    // with the source's format; both ends are taken to whole sample frames.
    static bool writeSlice(const QString& source, qint64 fromByte, const QString& target, QString* error = nullptr);
    // The 44-byte header of a PCM file holding `dataBytes` of samples.
    static QByteArray pcmHeader(int channels, int sampleRate, int bitsPerSample, quint32 dataBytes);
};
