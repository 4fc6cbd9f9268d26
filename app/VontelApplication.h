#pragma once

#include <QApplication>
#include <QStringList>

// Catches what escapes any event handler and shows it in the standard error display; the program goes on.
class VontelApplication final : public QApplication
{
public:
    VontelApplication(int& argc, char** argv);
    // Names, version, icon and fonts of the program, on any application object (tests have their own).
    static void setUp(QApplication& app);
    // Wine's metric-compatible Tahoma from Debian's fonts-wine, in a folder fontconfig does not search.
    static QStringList tahomaFiles();
    bool notify(QObject* receiver, QEvent* event) override;
};
