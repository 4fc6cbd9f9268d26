#include "app/TSipPhoneForm.h"
#include "telephony/TIncomingCallForm.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>

#include <memory>

// Runs inside the engine's event, which the call model has taken: further events (even a second incoming call) are
// handled while the dialog waits, and each call is answered or refused by the result of its own dialog.
void TSipPhoneForm::ShowIncomingCall(int LineId, const QString& AddrFrom)
{
    guarded(this, [&] {
        bool answered = false;
        {
            // Freed on every path; incomingForm then designates the dialog it designated before this one (the
            // outer dialog of a nested call), or none. No parent window: the phone usually sits minimized, and a
            // window owned by a minimized one is not shown.
            const auto dialog = std::make_unique<TIncomingCallForm>(m_paths.ringFile());
            const QPointer<TIncomingCallForm> outer = incomingForm;
            incomingForm = dialog.get();
            const auto restore = qScopeGuard([this, outer] { incomingForm = outer; });

            dialog->SetCallerLineData(AddrFrom, LineId);
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                dialog->PlaceInCorner(screen->availableGeometry());
            answered = dialog->exec() == QDialog::Accepted;
        }
        if (answered)
            m_calls->AnswerIncomingCall(LineId);
        else
            m_calls->RefuseIncomingCall(LineId);
    });
}

TIncomingCallForm* TSipPhoneForm::IncomingForm() const
{
    return incomingForm.data();
}
