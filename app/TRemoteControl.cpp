/*
 * Carries out the socket's commands through the same window handlers and popup buttons the
 * operator uses. execute() picks one helper per command; the helper first checks what a click
 * would pass over in silence or treat differently, then acts on the topmost popup or the shown
 * line as it is at that moment. A refused check and a thrown error both end as an error reply, so
 * the sender gets an answer either way.
 */
#include "app/TRemoteControl.h"

#include "app/TIncomingCalls.h"
#include "app/TSipPhoneForm.h"
#include "core/HandlerGuard.h"
#include "telephony/LineStatus.h"
#include "telephony/TIncomingCallForm.h"

#include <QJsonDocument>
#include <QPushButton>

using ControlProtocol::Reply;
using ControlProtocol::Request;

Reply TRemoteControl::execute(const Request& request)
{
    // An error of the action is the command's reply: no message box waits for an operator who pressed a shortcut.
    Reply reply = Reply::error(QString());
    runGuarded(
        [&] {
            // There is no default case: a command without a case here keeps the empty error reply
            // set above.
            switch (request.command) {
            case Request::Command::Answer:
                reply = answerOrRefuse(true);
                break;
            case Request::Command::Refuse:
                reply = answerOrRefuse(false);
                break;
            case Request::Command::Hangup:
                reply = hangUp();
                break;
            case Request::Command::Hold:
                reply = hold();
                break;
            case Request::Command::DoNotDisturb:
                reply = doNotDisturb(request.on);
                break;
            case Request::Command::Status:
                reply = status();
                break;
            case Request::Command::Mask:
                reply = mask(request.on);
                break;
            }
        },
        [&](const QString& text) {
            // Goes straight to the log and not through LogStatus(), so an error's text cannot run
            // the call-completion hook.
            m_window.AppendStatusLine(text);
            reply = Reply::error(text);
        });
    return reply;
}

// The popup's own buttons: its dialog closes and the call model answers or refuses that popup's line.
Reply TRemoteControl::answerOrRefuse(bool answer)
{
    // With nested calls this is the newest dialog still asking. A dialog already answered is
    // hidden but may still be designated until its exec() returns, hence the visibility test.
    TIncomingCallForm* form = m_window.IncomingCalls().IncomingForm();
    if (!form || !form->isVisible())
        return Reply::error(QStringLiteral("nenhuma chamada tocando"));
    (answer ? form->YesButton : form->NoButton)->click();
    // The click only ends the dialog's wait; the model answers or refuses after exec() returns. An
    // error there is shown by the popup code and does not reach this reply.
    return Reply::ok();
}

Reply TRemoteControl::hangUp()
{
    const TLineInfo& line = m_window.Calls().GetCurrentLine();
    // The call button places a call on an idle line; a hang-up command never does.
    if (!line.IsCallEstablished && !line.IsCalling)
        return Reply::error(QStringLiteral("a linha %1 não tem chamada").arg(line.Id));
    m_window.StartCallBtnClick();
    return Reply::ok();
}

Reply TRemoteControl::hold()
{
    const TLineInfo& line = m_window.Calls().GetCurrentLine();
    if (!line.IsCallEstablished)
        return Reply::error(QStringLiteral("a linha %1 não tem chamada estabelecida").arg(line.Id));
    // This toggles: the same command sent twice holds the call and then retrieves it.
    m_window.HoldButtonClick();
    return Reply::ok();
}

Reply TRemoteControl::doNotDisturb(bool on)
{
    if (!m_window.Engine())
        return Reply::error(QStringLiteral("o motor SIP não está disponível"));
    // The lock matters only when the state would change: asking for "on" while it is already on
    // succeeds even when locked.
    if (m_window.isDoNotDisturb() != on && m_window.isDoNotDisturbLocked())
        return Reply::error(QStringLiteral("o \"Não perturbe\" é definido pelo administrador"));
    m_window.DoNotDisturbClick(on);
    // DoNotDisturbClick() returns nothing, so the state is read back to learn whether the change
    // took place.
    if (m_window.isDoNotDisturb() != on)
        return Reply::error(QStringLiteral("o \"Não perturbe\" não pôde ser mudado"));
    return Reply::ok();
}

Reply TRemoteControl::status()
{
    // Without an engine there are no lines to report.
    if (!m_window.Engine())
        return Reply::error(QStringLiteral("o motor SIP não está disponível"));
    const QJsonArray lines = LineStatus::linesArray(m_window.Calls().lines());
    // Compact JSON has no line breaks, so the whole report is a single line of text.
    return Reply::ok(QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)));
}

Reply TRemoteControl::mask(bool on)
{
    if (!m_window.Engine())
        return Reply::error(QStringLiteral("o motor SIP não está disponível"));
    const TLineInfo& line = m_window.Calls().GetCurrentLine();
    if (!line.IsCallEstablished)
        return Reply::error(QStringLiteral("a linha %1 não tem chamada estabelecida").arg(line.Id));
    m_window.MaskRecordingBoxClick(on);
    return Reply::ok();
}
