#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Dialogs are centred on their window; integer halves may put the centres a pixel apart.
inline bool centredOn(const QWidget* dialog, const QWidget* window)
{
    return (dialog->geometry().center() - window->geometry().center()).manhattanLength() <= 2;
}

// Acts on the next modal dialog of type D from inside its own event loop, the way an operator would. The act ends
// the dialog; one it leaves open (a failed check returns early) is cancelled so the test can report. Gives up after
// about five seconds, so a dialog that never opens leaves no timer behind.
template <typename D> void onNextModal(std::function<void(D*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog && ++*tries < 500)
            return;
        timer->stop();
        timer->deleteLater();
        if (!dialog)
            return;
        QPointer<D> open(dialog);
        act(dialog);
        if (open && open->isVisible())
            open->reject();
    });
    timer->start();
}
