#pragma once

#include <QApplication>

// Catches what escapes any event handler and shows it in the standard error display; the program goes on.
class VontelApplication final : public QApplication
{
public:
    VontelApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
