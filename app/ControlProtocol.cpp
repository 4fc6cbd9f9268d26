/*
 * Translates requests and replies to and from their one-line text, for both ends of the socket.
 * Request::words and parseWords are inverses over one word table, and Reply::line and
 * Reply::fromLine mirror each other, so a change to one needs the same in its partner. The prefix
 * and the newline of a request are not handled here: words leaves them off and parseWords expects
 * them gone.
 */
#include "app/ControlProtocol.h"

#include <QStringList>

namespace ControlProtocol {

namespace {

struct Word
{
    const char* word;
    Request::Command command;
};

// A command without an entry here would give empty words and could not be parsed.
constexpr Word Words[] = {
    {"answer", Request::Command::Answer}, {"refuse", Request::Command::Refuse},    {"hangup", Request::Command::Hangup},
    {"hold", Request::Command::Hold},     {"dnd", Request::Command::DoNotDisturb}, {"status", Request::Command::Status},
    {"mask", Request::Command::Mask},
};

bool takesOnOff(Request::Command command)
{
    return command == Request::Command::DoNotDisturb || command == Request::Command::Mask;
}

// A reply is one line: a reason may not break it.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

QString Request::words() const
{
    for (const Word& word : Words) {
        if (word.command != command)
            continue;
        QString text = QLatin1String(word.word);
        if (takesOnOff(command))
            text += on ? QStringLiteral(" on") : QStringLiteral(" off");
        return text;
    }
    return {};
}

std::optional<Request> parseWords(const QString& words)
{
    // Exactly the words the program's own client writes: single blanks, lower case.
    const QStringList parts = words.split(QLatin1Char(' '));
    // split yields at least one part even for an empty string, so first() is valid. A doubled
    // blank after dnd makes an empty middle part, three in all, and is refused, as is "hold on".
    for (const Word& word : Words) {
        if (parts.first() != QLatin1String(word.word))
            continue;
        Request request;
        request.command = word.command;
        if (!takesOnOff(word.command))
            return parts.size() == 1 ? std::optional<Request>(request) : std::nullopt;
        if (parts.size() != 2 || (parts[1] != QLatin1String("on") && parts[1] != QLatin1String("off")))
            return std::nullopt;
        request.on = parts[1] == QLatin1String("on");
        return request;
    }
    return std::nullopt;
}

QByteArray Reply::line() const
{
    // Without text the line is the bare word, with no trailing blank. fromLine gives an error
    // without a reason a general one.
    QByteArray line = done ? QByteArrayLiteral("ok") : QByteArrayLiteral("erro");
    const QString body = oneLine(text);
    if (!body.isEmpty())
        line += ' ' + body.toUtf8();
    return line + '\n';
}

Reply Reply::fromLine(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    // Only the first blank separates, so the text keeps its own blanks.
    const qsizetype blank = trimmed.indexOf(' ');
    const QByteArray word = blank < 0 ? trimmed : trimmed.left(blank);
    const QString text = blank < 0 ? QString() : QString::fromUtf8(trimmed.mid(blank + 1));
    if (word == "ok")
        return ok(text);
    if (word == "erro")
        return error(text.isEmpty() ? QStringLiteral("o programa recusou o pedido") : text);
    return error(QStringLiteral("resposta não reconhecida do programa"));
}

} // namespace ControlProtocol
