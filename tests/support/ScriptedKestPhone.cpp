/*
 * Turns each engine call into one line of text in the shared log, then gives the scripted answer.
 * Recording comes before any throw, so a failed attempt is logged like a successful one. No
 * operation here raises an event or places a call.
 */
#include "tests/support/ScriptedKestPhone.h"

#include "core/VontelError.h"

// A plain prefix match over the whole log, configuration entries included. "PlayFile" also counts
// "PlayFileLocally(a.wav)", while "PlayFile(" does not.
int ScriptedKestPhone::count(const QString& prefix) const
{
    int n = 0;
    for (const QString& call : calls)
        n += call.startsWith(prefix) ? 1 : 0;
    return n;
}

QStringList ScriptedKestPhone::operations() const
{
    QStringList result;
    for (const QString& call : calls) {
        if (!call.startsWith(QLatin1String("Config.")))
            result.append(call);
    }
    return result;
}

// Without an argument only the name is logged, as "AnswerCall". An empty string is still a valid
// QVariant, so StartCall with an empty destination is logged as "StartCall()".
void ScriptedKestPhone::record(const char* name, const QVariant& argument)
{
    calls.append(argument.isValid() ? QStringLiteral("%1(%2)").arg(QLatin1String(name), argument.toString())
                                    : QLatin1String(name));
}

void ScriptedKestPhone::record(const char* name, int LineId, const QString& argument)
{
    // The argument is filled in last, so a percent sign in a path is not taken for a placeholder.
    calls.append(QStringLiteral("%1(%2,%3)").arg(QLatin1String(name)).arg(LineId).arg(argument));
}

void ScriptedKestPhone::Initialize()
{
    record("Initialize");
    if (failInitialize)
        throw VontelError(QStringLiteral("Falha ao inicializar"));
}

void ScriptedKestPhone::ApplyConfig()
{
    record("ApplyConfig");
    if (failApplyConfig)
        throw VontelError(QStringLiteral("Falha ao aplicar a configuração"));
}

void ScriptedKestPhone::SendTextMessage(const QString& address, const QString& message, int bSendUnicode)
{
    calls.append(QStringLiteral("SendTextMessage(%1,%2,%3)").arg(address, message).arg(bSendUnicode));
}

// Called after the play operation has been recorded; failPlayFile wins over playFileResult.
int ScriptedKestPhone::playAnswer() const
{
    if (failPlayFile)
        throw VontelError(QStringLiteral("Falha ao tocar o arquivo"));
    return playFileResult;
}

int ScriptedKestPhone::PlayFile(const QString& FilePath)
{
    record("PlayFile", FilePath);
    return playAnswer();
}

int ScriptedKestPhone::PlayFile(int LineId, const QString& FilePath)
{
    record("PlayFile", LineId, FilePath);
    return playAnswer();
}

int ScriptedKestPhone::PlayFileLocally(const QString& FilePath)
{
    record("PlayFileLocally", FilePath);
    return playAnswer();
}

void ScriptedKestPhone::SetPlaybackVolume(int volume)
{
    record("SetPlaybackVolume", volume);
    // Stored as given, without clamping, so PlaybackVolume returns exactly this number.
    playbackVolume = volume;
}

void ScriptedKestPhone::SetRecordVolume(int volume)
{
    record("SetRecordVolume", volume);
    recordVolume = volume;
}

QString ScriptedKestPhone::RetrieveExternalAddress()
{
    record("RetrieveExternalAddress");
    return externalAddress;
}

QString ScriptedKestPhone::RetrieveVersion()
{
    record("RetrieveVersion");
    return version;
}
