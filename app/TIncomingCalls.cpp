#include "app/TIncomingCalls.h"

#include "engine/IConfig.h"
#include "telephony/TCallModel.h"
#include "telephony/TIncomingCallForm.h"
#include "widgets/Guarded.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>

#include <memory>

TIncomingCalls::TIncomingCalls(TCallModel& calls, const VontelPaths& paths, QWidget* window)
    : m_calls(calls), m_paths(paths), m_window(window)
{
    connect(&calls, &TCallModel::incomingCall, this, &TIncomingCalls::ShowIncomingCall);
    connect(&calls, &TCallModel::callerGone, this, &TIncomingCalls::CloseIncomingDialogs);
}

void TIncomingCalls::configure(const IConfig& config)
{
    const QString ring = config.RingDevice().trimmed();
    m_ringDevice = ring.isEmpty() ? config.ActivePlaybackDevice().trimmed() : ring;
}

TIncomingCallForm* TIncomingCalls::IncomingForm() const
{
    return incomingForm.data();
}

// Runs inside the engine's event, which the call model has taken: further events (even a second incoming call) are
// handled while the dialog waits, and each call is answered or refused by the result of its own dialog. No error
// leaves: it would cross the model's signal.
void TIncomingCalls::ShowIncomingCall(int LineId, const QString& AddrFrom)
{
    guarded(m_window, [&] {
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
            dialog->SetRingDevice(m_ringDevice);
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                dialog->PlaceInCorner(screen->availableGeometry());
            answered = dialog->exec() == QDialog::Accepted;
        }
        if (answered)
            m_calls.AnswerIncomingCall(LineId);
        else
            m_calls.RefuseIncomingCall(LineId);
    });
}

// The caller went away while its dialog was up: the dialog counts as not answered. Incoming calls usually ring on a
// line that is not shown (the operator is talking on another), and an earlier dialog may wait under a newer one, so
// every dialog of that line is closed, and only those: a refused second caller going away must not take the first
// caller's dialog with it. A hidden dialog has already given its answer.
void TIncomingCalls::CloseIncomingDialogs(int LineId)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<TIncomingCallForm*>(widget);
        if (dialog && dialog->isVisible() && dialog->LineId() == LineId)
            dialog->reject();
    }
}
