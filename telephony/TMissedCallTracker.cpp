/*
 * Turns a missed call into a stored row, a higher unseen count and two signals, with the address
 * and name taken from the engine's text. CallMissed does all of this, and MissedCallsSeen sets the
 * count back to zero. The two static helpers keep no state, and callerText builds on
 * callbackAddress.
 */
#include "telephony/TMissedCallTracker.h"

#include "data/TMissedCalls.h"
#include "telephony/CallerDigits.h"

#include <QRegularExpression>

void TMissedCallTracker::CallMissed(const QString& AddrFrom, MissedCallReason Reason)
{
    // The number as the received rows keep it; the row never throws (a missed call brings up no error box).
    if (m_store)
        m_store->Record(CallerDigits(AddrFrom), callbackAddress(AddrFrom), Reason);
    ++m_unseen;
    emit unseenChanged(m_unseen);
    emit callMissed(callerText(AddrFrom), Reason);
}

void TMissedCallTracker::MissedCallsSeen()
{
    // Listeners hear only of real changes, so a second look at the list emits nothing.
    if (m_unseen == 0)
        return;
    m_unseen = 0;
    emit unseenChanged(0);
}

QString TMissedCallTracker::callbackAddress(const QString& AddrFrom)
{
    const int open = AddrFrom.lastIndexOf(QLatin1Char('<'));
    const int close = AddrFrom.lastIndexOf(QLatin1Char('>'));
    // Ana <sip:2001@pbx> gives sip:2001@pbx; without a closing bracket after the opening one, the
    // whole text is used.
    if (open >= 0 && close > open)
        return AddrFrom.mid(open + 1, close - open - 1).trimmed();
    return AddrFrom.trimmed();
}

QString TMissedCallTracker::callerText(const QString& AddrFrom)
{
    const QString address = callbackAddress(AddrFrom);
    const int open = AddrFrom.lastIndexOf(QLatin1Char('<'));
    if (open > 0) {
        QString name = AddrFrom.left(open).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        // An empty quoted name, as in "" <sip:2001@pbx>, falls through to the user part, 2001.
        if (!name.trimmed().isEmpty())
            return name.trimmed();
    }
    // sip:2001@pbx gives 2001.
    static const QRegularExpression user(QStringLiteral("^sips?:([^@;>]+)@"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = user.match(address);
    return match.hasMatch() ? match.captured(1) : address;
}
