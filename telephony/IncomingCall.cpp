#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "core/LocalFiles.h"
#include "core/VontelError.h"
#include "telephony/CallerDigits.h"
#include "telephony/TIncomingCallForm.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>

#include <memory>

// Runs inside the engine event, so further events (even a second incoming call) are handled while the dialog
// waits; each call answers or rejects by the result of its own dialog.
void TSipPhoneForm::KestPhone_OnIncomingCall(const QString& AddrFrom, int LineId)
{
    // With the engine answering on its own there is nothing to ask, record or write.
    if (isAutoAnswerEnabled)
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

    if (result != QDialog::Accepted) {
        RefuseIncomingCall(LineId);
        return;
    }

    // Answering acts on the engine's current line; CurrentLineId follows the engine's event, and the switch holds
    // the call the operator leaves.
    KestPhone->SetCurrentLine(LineId);
    KestPhone->AnswerCall();
    LocalFiles::removeFile(m_paths.callerNumberFile());
    const QString digits = CallerDigits(AddrFrom);
    // Written before the database steps: other programs learn the caller whatever the database does.
    LocalFiles::writeLine(m_paths.callerNumberFile(), digits);
    if (!ui->Edit1->text().isEmpty()) {
        // A database error reaches the error display once: the call stays answered, the marker keeps its value,
        // and the call is recorded all the same while its row waits on this workstation for the server.
        qint64 ligacao = 0;
        try {
            EnsureConnected();
            if (!UniQuery2)
                throw VontelError(QStringLiteral("O histórico de ligações não está disponível"));
            ligacao = AppendHistoryRow(*UniQuery2, digits);
        } catch (const VontelError&) {
            KeepRowForLater(GetLine(LineId), HistoryTable::Received, digits);
            throw;
        }
        CurrentReceivedCallId = ligacao;
        TLineInfo& line = GetLine(LineId);
        line.ReceivedCallId = ligacao;
        KestPhone->StartRecording(m_paths.receivedRecordingBase(ligacao));
        // The caller left before the answer reached him: his row ends now, as his call did.
        if (line.ClearedCalls != clearedBefore) {
            ScheduleRowClosing(line);
            CloseOpenHistoryRows();
        }
    }
}

// A refused caller, or one who gave up, never touches the call the operator is on: the line shown stays, and the
// call on it is not held. Only a call ringing on the shown line is refused through the engine's current line.
void TSipPhoneForm::RefuseIncomingCall(int LineId)
{
    if (LineId == CurrentLineId) {
        KestPhone->SetCurrentLine(LineId);
        KestPhone->RejectCall();
        return;
    }
    // The caller's connection, reported while his call rang; none left means he has already gone.
    const TLineInfo& line = GetLine(LineId);
    if (!line.Connections.isEmpty() && !line.IsCallEstablished)
        KestPhone->HangUp(line.Connections.lastKey());
}
