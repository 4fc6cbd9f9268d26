#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "core/Logging.h"
#include "data/THistoryQuery.h"
#include "engine/IConfig.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Errors reach the operator with the client's own text.
void reloadHistory(TSipPhoneForm& form, THistoryQuery& list)
{
    form.EnsureConnected();
    list.close();
    list.setLogin(form.KestPhone->Config()->OperatorLogin());
    QString error;
    if (!list.open(&error))
        throw VontelError(error);
}

void copyNumber(TSipPhoneFormUi& ui, const THistoryQuery& list)
{
    if (const HistoryRow* row = list.current())
        ui.AddressComboBox->setEditText(row->numero);
}

} // namespace

void TSipPhoneForm::TabSheet3Show()
{
    if (ui->Edit1->text().isEmpty() || !KestPhone)
        return;
    reloadHistory(*this, *UniQuery2);
}

void TSipPhoneForm::TabSheet4Show()
{
    if (ui->Edit1->text().isEmpty() || !KestPhone)
        return;
    reloadHistory(*this, *UniQuery3);
}

void TSipPhoneForm::CRDBGrid2DblClick()
{
    copyNumber(*ui, *UniQuery2);
}
void TSipPhoneForm::CRDBGrid3DblClick()
{
    copyNumber(*ui, *UniQuery3);
}

// "Reproduzir Gravação": without a current row there is no recording to name.
void TSipPhoneForm::Button4Click()
{
    if (const HistoryRow* row = UniQuery2->current())
        PlayRecordingQuietly(m_paths.receivedRecordingBase(row->ligacao));
}

void TSipPhoneForm::Button5Click()
{
    if (const HistoryRow* row = UniQuery3->current())
        PlayRecordingQuietly(m_paths.placedRecordingBase(row->ligacao));
}

// A missing or unreadable recording is not the operator's concern here; every error is dropped.
void TSipPhoneForm::PlayRecordingQuietly(const QString& base)
{
    if (!KestPhone)
        return;
    try {
        // Never into a live call: an old customer's voice is for the operator's ears only.
        KestPhone->PlayFileLocally(base + QStringLiteral(".wav"));
    } catch (...) {
        qCInfo(lcData) << "replay of" << base << "not played:" << currentExceptionText();
    }
}

// "Parar", both tabs: stops whatever the engine plays.
void TSipPhoneForm::Button6Click()
{
    if (KestPhone)
        KestPhone->StopPlayback();
}

// Ctrl+Delete: at once, without a question. The recording file stays.
void TSipPhoneForm::DeleteCurrentHistoryRow(THistoryQuery& list)
{
    if (!list.current())
        return;
    QString error;
    if (!list.deleteCurrent(&error))
        throw VontelError(error);
}
