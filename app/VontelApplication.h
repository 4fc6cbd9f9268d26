#pragma once

#include <QApplication>

// Catches what escapes any event handler and shows it in the standard error display; the program goes on.
class VontelApplication final : public QApplication
{
public:
    VontelApplication(int& argc, char** argv);
    // Names, version and icon of the program, on any application object (tests have their own).
    static void setUp(QApplication& app);
    bool notify(QObject* receiver, QEvent* event) override;
};
