#pragma once

#include "telephony/TIncomingCallForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <memory>

// Answers incoming-call dialogs from inside their own modal loop, as an operator would.
namespace IncomingDialogs {

// The shown dialog of one caller, or null.
inline TIncomingCallForm* shownFor(const QString& caller)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<TIncomingCallForm*>(widget);
        if (dialog && dialog->isVisible() && dialog->CallerEdit->text() == caller)
            return dialog;
    }
    return nullptr;
}

inline void rejectAllShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<TIncomingCallForm*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
}

// Once the caller's dialog is shown, runs act on it (from the dialog's loop). A dialog that never shows up is
// reported through missed, and every shown dialog is refused so that no test hangs.
inline void whenShown(const QString& caller, std::function<void(TIncomingCallForm*)> act,
                      std::shared_ptr<bool> missed = {}, int triesLeft = 500)
{
    QTimer::singleShot(5, [=] {
        if (TIncomingCallForm* dialog = shownFor(caller)) {
            act(dialog);
        } else if (triesLeft > 0) {
            whenShown(caller, act, missed, triesLeft - 1);
        } else {
            if (missed)
                *missed = true;
            rejectAllShown();
        }
    });
}

} // namespace IncomingDialogs
