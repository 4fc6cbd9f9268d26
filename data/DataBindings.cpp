/*
 * Connects the controls of the data tabs to the form's handlers, by signal where a control has a
 * fitting one and through an event filter for focus and keys. Handlers report failure by throwing
 * VontelError, so each call goes through bindGuarded or guarded instead of throwing straight into
 * Qt's event dispatch. The controls must exist before bindDataControls runs, and eventFilter sees
 * only the five objects registered there.
 */
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "data/THistoryQuery.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

void TSipPhoneForm::bindDataControls()
{
    bindGuarded(ui->Button1, &QPushButton::clicked, &TSipPhoneForm::Button1Click);
    bindGuarded(ui->Button2, &QPushButton::clicked, &TSipPhoneForm::Button2Click);
    bindGuarded(ui->Button3, &QPushButton::clicked, &TSipPhoneForm::Button3Click);
    bindGuarded(ui->CRDBGrid1, &QTableView::doubleClicked, &TSipPhoneForm::CRDBGrid1DblClick);
    bindGuarded(ui->CRDBGrid2, &QTableView::doubleClicked, &TSipPhoneForm::CRDBGrid2DblClick);
    bindGuarded(ui->CRDBGrid3, &QTableView::doubleClicked, &TSipPhoneForm::CRDBGrid3DblClick);
    bindGuarded(ui->Button4, &QPushButton::clicked, &TSipPhoneForm::Button4Click);
    bindGuarded(ui->Button5, &QPushButton::clicked, &TSipPhoneForm::Button5Click);
    bindGuarded(ui->Button6, &QPushButton::clicked, &TSipPhoneForm::Button6Click);
    // Both "Parar" buttons, one on each history tab, share a single handler.
    bindGuarded(ui->Button7, &QPushButton::clicked, &TSipPhoneForm::Button6Click);
    // Pages are compared by widget, not by the index passed in, so reordering the tabs changes
    // nothing here.
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        guarded(this, [this] {
            if (ui->PageControl1->currentWidget() == ui->TabSheet3)
                TabSheet3Show();
            else if (ui->PageControl1->currentWidget() == ui->TabSheet4)
                TabSheet4Show();
        });
    });
    // The casts give the braced list one common element type; without them the mixed widget
    // pointers would not deduce.
    for (QObject* watched : {static_cast<QObject*>(ui->Edit1), static_cast<QObject*>(ui->Edit2),
                             static_cast<QObject*>(ui->CRDBGrid1), static_cast<QObject*>(ui->CRDBGrid2),
                             static_cast<QObject*>(ui->CRDBGrid3)})
        watched->installEventFilter(this);
}

bool TSipPhoneForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->Edit1 && event->type() == QEvent::FocusOut) {
        // Only when the focus moves to another control of this window: another window becoming active (the
        // incoming-call popup, a file dialog, alt-tab) or a menu opening is not leaving the box, and would
        // reconnect the lists, empty the grids and wait for an unreachable server each time.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            guarded(this, [this] { Edit1Exit(); });
    } else if (watched == ui->Edit2 && event->type() == QEvent::KeyRelease) {
        // On release the box already holds the typed character, so the filter reads the new text;
        // on press it would still read the old one.
        guarded(this, [this] { Edit2KeyUp(); });
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Modifiers must equal Ctrl exactly: Ctrl+Shift+Delete falls through to the grid.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            if (watched == ui->CRDBGrid1) {
                guarded(this, [this] { DeleteCurrentContact(); });
                return true;
            }
            if (watched == ui->CRDBGrid2 || watched == ui->CRDBGrid3) {
                THistoryQuery* list = watched == ui->CRDBGrid2 ? UniQuery2.get() : UniQuery3.get();
                if (list)
                    guarded(this, [&] { DeleteCurrentHistoryRow(*list); });
                // The key is consumed even when there is no list, so the grid never handles it.
                return true;
            }
        }
    }
    // Focus and key-release events end here too, so the edit boxes still do their own work after
    // the handlers.
    return QMainWindow::eventFilter(watched, event);
}
