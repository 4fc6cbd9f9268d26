#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What a screen-pop opens or runs for a call, from the templates of vontel.ini (ScreenPopUrl, ScreenPopCommand).
// Placeholders: %n the caller's digits as the caller-number file holds them, %a the caller's address, %l the line,
// %c the call's history key (empty while there is none), %% a percent sign; any other % stays as it is. Whatever a
// caller sent only ever fills placeholders: it can neither add an argument nor change the program, the scheme or the
// host it goes to.
namespace ScreenPopTemplate {

struct Call
{
    QString digits;
    QString address;
    int line = 0;
    QString historyKey;
};

struct Command
{
    QString program;
    QStringList arguments;
};

// The template split once on blanks (double quotes group, and are removed; nothing else is special), then each
// placeholder filled inside its own word, NUL characters dropped. Nothing with the reason in *error when the
// template is empty, has an unbalanced quote, or its first word is not an absolute path.
std::optional<Command> command(const QString& templ, const Call& call, QString* error = nullptr);

// The template with each placeholder percent-encoded. An invalid URL with the reason in *error when the template's
// scheme is not http or https.
QUrl url(const QString& templ, const Call& call, QString* error = nullptr);

// Checks a template as the settings are read, without a call: empty when it can be used.
QString commandProblem(const QString& templ);
QString urlProblem(const QString& templ);

} // namespace ScreenPopTemplate
