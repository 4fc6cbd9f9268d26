#include "core/ScreenPopTemplate.h"

#include <QDir>

namespace {

using ScreenPopTemplate::Call;

// Fills the placeholders of one piece of a template; `encode` gives each value as it must appear there.
template <typename Encode> QString expand(const QString& text, const Call& call, Encode encode)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        switch (text.at(i + 1).unicode()) {
        case 'n':
            out += encode(call.digits);
            break;
        case 'a':
            out += encode(call.address);
            break;
        case 'l':
            out += encode(QString::number(call.line));
            break;
        case 'c':
            out += encode(call.historyKey);
            break;
        case '%':
            out += QLatin1Char('%');
            break;
        default:
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}

// A command's argument carries no NUL: the process could not receive what follows it.
QString withoutNul(QString value)
{
    return value.remove(QChar(0));
}

// The template's words: split on blanks, double quotes group and go; nullopt on an unbalanced quote.
std::optional<QStringList> words(const QString& templ)
{
    QStringList result;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (const QChar c : templ) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inWord)
                result.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        result.append(word);
    return result;
}

} // namespace

QString ScreenPopTemplate::commandProblem(const QString& templ)
{
    const std::optional<QStringList> split = words(templ);
    if (!split)
        return QStringLiteral("aspas sem par");
    if (split->isEmpty())
        return QStringLiteral("vazio");
    if (!QDir::isAbsolutePath(split->first()) || split->first().contains(QLatin1Char('%')))
        return QStringLiteral("o programa deve ser um caminho absoluto");
    return QString();
}

std::optional<ScreenPopTemplate::Command> ScreenPopTemplate::command(const QString& templ, const Call& call,
                                                                     QString* error)
{
    const QString problem = commandProblem(templ);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    const QStringList split = *words(templ);
    Command result;
    result.program = split.first();
    for (qsizetype i = 1; i < split.size(); ++i)
        result.arguments.append(expand(split.at(i), call, withoutNul));
    return result;
}

QString ScreenPopTemplate::urlProblem(const QString& templ)
{
    // The scheme and host come from the template alone: values are filled in encoded.
    const QUrl bare(expand(templ, Call(), [](const QString&) { return QString(); }), QUrl::StrictMode);
    const QString scheme = bare.scheme().toLower();
    if (!bare.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        bare.host().isEmpty())
        return QStringLiteral("deve ser um endereço http ou https");
    return QString();
}

QUrl ScreenPopTemplate::url(const QString& templ, const Call& call, QString* error)
{
    const QString problem = urlProblem(templ);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return QUrl();
    }
    const QString filled = expand(templ, call, [](const QString& value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(withoutNul(value)));
    });
    const QUrl result(filled, QUrl::StrictMode);
    // A template with a placeholder inside its host would let the caller choose where the page comes from.
    const QUrl bare(expand(templ, Call(), [](const QString&) { return QString(); }), QUrl::StrictMode);
    if (!result.isValid() || result.scheme() != bare.scheme() || result.host() != bare.host()) {
        if (error)
            *error = QStringLiteral("o endereço do chamador mudaria o servidor");
        return QUrl();
    }
    return result;
}
