#pragma once

#include <QString>

// The checksum file beside a finished recording: "<name>.wav.sha256", one line in the form `sha256sum -c` reads (the
// hash, two spaces, the WAV's name without its folder). It tells a damaged or truncated copy from a whole one; it is
// no seal against deliberate change, since whoever can change the WAV can write a new line too.
namespace RecordingChecksum {

// "<wav>.sha256".
QString fileFor(const QString& wavPath);

// Writes the checksum of a WAV that will not change any more, readable by those who may read the WAV. False, with the
// reason, when it cannot be written.
bool write(const QString& wavPath, QString* error = nullptr);

// The recording moved from `from` to `to`: the line names the WAV, so a checksum it had is written again under the new
// name.
bool moved(const QString& from, const QString& to, QString* error = nullptr);

// True when the file beside `wavPath` names it and holds its hash.
bool matches(const QString& wavPath);

} // namespace RecordingChecksum
