#include "app/TSipPhoneForm.h"
#include "telephony/TIncomingCallForm.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>

#include <memory>

// Runs inside the engine event, so further events (even a second incoming call) are handled while the dialog
// waits; each call answers or rejects by the result of its own dialog.
void TSipPhoneForm::KestPhone_OnIncomingCall(const QString& AddrFrom, int LineId)
{
    // With the engine answering on its own there is nothing to ask, record or write.
    if (m_calls->isAutoAnswerEnabled)
        return;
    // A line the phone does not have is refused before anything is shown.
    GetLine(LineId);

    // Freed on every path, also when a database step below fails; incomingForm then designates the dialog
    // it designated before this one (the outer dialog of a nested call), or none. No parent window: the phone
    // usually sits minimized, and a window owned by a minimized one is not shown.
    const auto dialog = std::make_unique<TIncomingCallForm>(m_paths.ringFile());
    const QPointer<TIncomingCallForm> outer = incomingForm;
    incomingForm = dialog.get();
    const auto restore = qScopeGuard([this, outer] { incomingForm = outer; });

    const quint64 clearedBefore = GetLine(LineId).ClearedCalls;
    dialog->SetCallerLineData(AddrFrom, LineId);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog->PlaceInCorner(screen->availableGeometry());
    const int result = dialog->exec();
    incomingForm = outer;

    if (result != QDialog::Accepted)
        RefuseIncomingCall(LineId);
    else
        m_calls->AnswerIncomingCall(AddrFrom, LineId, clearedBefore);
}

void TSipPhoneForm::RefuseIncomingCall(int LineId)
{
    m_calls->RefuseIncomingCall(LineId);
}
