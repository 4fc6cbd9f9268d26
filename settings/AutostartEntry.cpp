/*
 * Builds the strings that start the program with a desktop session and saves the XDG one as a
 * file. writeAutostartEntry() checks the path and the folder, then saves the text from
 * autostartEntryText(), whose Exec value desktopExecValue() has escaped. runValueData() stands
 * apart: it only shapes a string for Windows and writes nothing.
 */
#include "settings/AutostartEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

QString defaultAutostartFolder()
{
    return QStringLiteral("/etc/xdg/autostart");
}

QString autostartEntryFileName()
{
    return QStringLiteral("VONTEL.desktop");
}

QString desktopExecValue(const QString& programPath)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = programPath;
    // Exec reads "%" as the start of a field code, so /opt/50% has to become /opt/50%%.
    argument.replace(QLatin1Char('%'), QLatin1String("%%"));

    bool needsQuotes = false;
    for (const QChar c : std::as_const(argument))
        needsQuotes = needsQuotes || reserved.contains(c);
    if (needsQuotes) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : std::as_const(argument)) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        argument = quoted + QLatin1Char('"');
    }

    // The key-file escapes are undone before the quoting, so they are applied last.
    QString value;
    // Backslashes added by the quoting are doubled here too: /a$b is "/a\$b" after the quoting and
    // "/a\\$b" in the file.
    for (const QChar c : std::as_const(argument)) {
        switch (c.unicode()) {
        case u'\\':
            value += QLatin1String("\\\\");
            break;
        case u'\n':
            value += QLatin1String("\\n");
            break;
        case u'\t':
            value += QLatin1String("\\t");
            break;
        case u'\r':
            value += QLatin1String("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QString autostartEntryText(const QString& programPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=VONTEL\n"
                          "Exec=%1\n")
        .arg(desktopExecValue(programPath));
}

bool writeAutostartEntry(const QString& folder, const QString& programPath, QString* error)
{
    // An empty path counts as relative and is refused here too. Each failure writes through error,
    // so it must not be null.
    if (!QFileInfo(programPath).isAbsolute()) {
        *error = QStringLiteral("the program path is unknown");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    QSaveFile file(QDir(folder).filePath(autostartEntryFileName()));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // The result is not needed here: QSaveFile remembers a failed write, and commit() then returns
    // false and leaves an earlier entry as it was.
    file.write(autostartEntryText(programPath).toUtf8());
    // Every user's session reads a machine-wide entry, whatever the writer's umask.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QString runValueData(const QString& nativeProgramPath)
{
    // C:\My App\a.exe comes back in quotes, C:\a.exe unchanged. A Windows path cannot hold a
    // quote, so nothing inside needs escaping.
    if (nativeProgramPath.contains(QLatin1Char(' ')) || nativeProgramPath.contains(QLatin1Char('\t')))
        return QLatin1Char('"') + nativeProgramPath + QLatin1Char('"');
    return nativeProgramPath;
}
