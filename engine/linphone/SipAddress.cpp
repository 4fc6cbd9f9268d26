/*
 * Completes typed addresses into SIP URIs and supplies fixed texts for status codes. normalize()
 * rejects unusable input first, then tries the forms from most to least explicit: a scheme, a user
 * with a host, a bare host, and last a bare user that needs the domain. The functions keep no
 * state between calls beyond a compiled pattern.
 */
#include "engine/linphone/SipAddress.h"

#include <QRegularExpression>

namespace SipAddress {

namespace {

// Besides blanks and control characters this bars angle brackets, quotes and the backslash, which
// have a meaning of their own around a URI in a SIP header. isSpace() also covers Unicode blanks
// such as the no-break space, which pasted text may contain.
bool hasForbiddenCharacters(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || c.isSpace() || u == '<' || u == '>' || u == '"' || u == '\\')
            return true;
    }
    return false;
}

// A dot is enough, so "10.20" is taken as a host and not as an extension to complete with the
// domain.
bool looksLikeHost(const QString& text)
{
    return text.contains(QLatin1Char('.')) || text.contains(QLatin1Char(':')) ||
           text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

// On success *error is left untouched, so callers should go by the returned text. error may be
// null.
QString normalize(const QString& input, const QString& domain, QString* error)
{
    const QString text = input.trimmed();
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QString();
    };
    if (text.isEmpty())
        return fail(QStringLiteral("empty address"));
    if (text.size() > 512)
        return fail(QStringLiteral("address too long"));
    if (hasForbiddenCharacters(text))
        return fail(QStringLiteral("address contains blanks or control characters"));

    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const auto match = scheme.match(text);
    if (match.hasMatch()) {
        const QString name = match.captured(1).toLower();
        if (name == QLatin1String("sip") || name == QLatin1String("sips")) {
            // Only a bare "sip:" or "sips:" is caught; whatever else follows the scheme is passed
            // on unexamined.
            if (text.size() == match.capturedLength())
                return fail(QStringLiteral("address has no host"));
            return text;
        }
        // "host:port" looks like a scheme to the pattern; a digit after the colon tells them apart.
        const QString rest = text.mid(match.capturedLength());
        if (!rest.isEmpty() && rest.at(0).isDigit() && !text.contains(QLatin1Char('@')))
            return QStringLiteral("sip:") + text;
        return fail(QStringLiteral("not a SIP address"));
    }
    if (text.contains(QLatin1Char('@'))) {
        if (text.startsWith(QLatin1Char('@')) || text.endsWith(QLatin1Char('@')))
            return fail(QStringLiteral("address has no user or host"));
        return QStringLiteral("sip:") + text;
    }
    if (looksLikeHost(text))
        return QStringLiteral("sip:") + text;
    // The domain is looked at only in this last step, so complete addresses work without one. It
    // comes from configuration, not from the checked input, and therefore gets the same character
    // test.
    const QString host = domain.trimmed();
    if (host.isEmpty() || hasForbiddenCharacters(host))
        return fail(QStringLiteral("no domain to complete \"%1\" (RegDomain is empty)").arg(text));
    return QStringLiteral("sip:%1@%2").arg(text, host);
}

// An emoji stored as a surrogate pair gives one '?', and so does a lone surrogate. The result is
// never longer than the input, which makes the reserved size sufficient.
QString toLatin1Only(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() <= 0xff) {
            result.append(c);
        } else {
            // A surrogate pair is one character.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            result.append(QLatin1Char('?'));
        }
    }
    return result;
}

QString reasonPhrase(int statusCode)
{
    switch (statusCode) {
    // Zero is not a SIP status; it stands for a request that got no answer.
    case 0: return QStringLiteral("no response");
    case 180: return QStringLiteral("Ringing");
    case 183: return QStringLiteral("Session Progress");
    case 302:
        return QStringLiteral("Moved Temporarily");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 410: return QStringLiteral("Gone");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 480: return QStringLiteral("Temporarily Unavailable");
    case 481: return QStringLiteral("Call/Transaction Does Not Exist");
    case 484: return QStringLiteral("Address Incomplete");
    case 486: return QStringLiteral("Busy Here");
    case 487: return QStringLiteral("Request Terminated");
    case 488: return QStringLiteral("Not Acceptable Here");
    case 500: return QStringLiteral("Server Internal Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Server Time-out");
    case 600: return QStringLiteral("Busy Everywhere");
    case 603: return QStringLiteral("Decline");
    case 604: return QStringLiteral("Does Not Exist Anywhere");
    case 606: return QStringLiteral("Not Acceptable");
    // A code without a phrase still yields a text: 499 gives "SIP status 499".
    default: return QStringLiteral("SIP status %1").arg(statusCode);
    }
}

} // namespace SipAddress
