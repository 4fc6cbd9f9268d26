#pragma once

#include <QString>

// Every fixed file and folder of the program, below one top folder ("c:\tqz" on Windows, ~/tqz elsewhere).
// Tests inject their own top folder.
class VontelPaths
{
public:
    explicit VontelPaths(const QString& topFolder = defaultTopFolder());

    static QString defaultTopFolder();

    QString topFolder() const { return m_top; }
    QString vontelFolder() const;
    QString entranteFolder() const;
    QString serverNameFile() const;
    QString configFile() const;
    QString ringFile() const;
    QString callerNumberFile() const;
    QString databaseIniFile() const;
    // Base names without extension; the engine stores the recording at base + ".wav".
    QString receivedRecordingBase(qint64 ligacao) const;
    QString placedRecordingBase(qint64 ligacao) const;
    // The history rows opened and not yet closed, for the next start after a killed program.
    QString openRowsFile() const;
    // History rows waiting for the database, and the provisional base name of such a call's recording.
    QString pendingRowsFile() const;
    QString pendingRecordingBase(const QString& id) const;
    // The engine's private state (its own rc file and logs).
    QString engineStateFolder() const;

private:
    QString m_top;
};
