#include "telephony/CallerDigits.h"

QString CallerDigits(const QString& address)
{
    QString digits;
    for (const QChar c : address) {
        if (c == QLatin1Char(' '))
            break;
        // Only ASCII digits: the file is read by other programs that expect plain 0..9.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}
