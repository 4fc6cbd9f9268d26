#pragma once

#include <QMetaType>
#include <QString>

// Why an incoming call was not answered.
enum class MissedCallReason
{
    // The caller hung up while it rang.
    CallerGaveUp,
    // The operator refused it.
    Refused,
    // Every line was busy: the engine answered busy itself.
    LinesBusy,
    // The operator was away: the engine answered busy itself.
    DoNotDisturb,
    // Redirected to the forwarding address.
    Forwarded,
    // It rang until the ring limit.
    NotAnswered,
};
Q_DECLARE_METATYPE(MissedCallReason)

// What the call history stores as the reason (MOTIVO).
inline QString missedCallReasonText(MissedCallReason reason)
{
    switch (reason) {
    case MissedCallReason::CallerGaveUp:
        return QStringLiteral("desistência");
    case MissedCallReason::Refused:
        return QStringLiteral("recusada");
    case MissedCallReason::LinesBusy:
        return QStringLiteral("linhas ocupadas");
    case MissedCallReason::DoNotDisturb:
        return QStringLiteral("não perturbe");
    case MissedCallReason::Forwarded:
        return QStringLiteral("encaminhada");
    case MissedCallReason::NotAnswered:
        return QStringLiteral("sem resposta");
    }
    return QString();
}
