/*
 * Converts between settings values and their text: a number field to an int, and a codec list to
 * one string.
 */
#include "settings/SettingsValues.h"

#include <limits>

int parseIntegerField(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Blanks alone or a lone sign end here.
    if (i == text.size())
        return 0;

    // Accumulated as a magnitude so that -2147483648 fits on the way.
    const qint64 limit = negative ? -qint64(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        magnitude = magnitude * 10 + (c - u'0');
        // Checked after each digit, so the qint64 cannot overflow: "2147483648" gives 0,
        // "-2147483648" is kept.
        if (magnitude > limit)
            return 0;
    }
    return int(negative ? -magnitude : magnitude);
}

QString codecOrderString(const QStringList& enabledCodecs)
{
    QString order;
    // The last name gets its bar too: A and B give "A|B|".
    for (const QString& name : enabledCodecs)
        order += name + QLatin1Char('|');
    return order;
}
