/*
 * Both questions go through one helper, which hands the request to an installed interceptor or
 * else runs a modal Qt dialog, and returns the chosen path or an empty string.
 */
#include "widgets/FileDialogs.h"

#include <QFileDialog>

namespace {
FileDialogs::Interceptor& interceptor()
{
    static FileDialogs::Interceptor instance;
    return instance;
}

// "Arquivo (*.wav)|*.wav" → "Arquivo (*.wav)": Qt reads the patterns from the description.
QString qtFilter(const QString& filter)
{
    // A filter without a bar comes back whole; of several pairs only the first description
    // survives.
    return filter.section(QLatin1Char('|'), 0, 0);
}

QString ask(QWidget* parent, FileDialogs::Mode mode, const QString& filter)
{
    // The interceptor gets the filter with its pattern half still attached, as the cut is made
    // only for Qt.
    if (interceptor())
        return interceptor()({mode, filter});
    QFileDialog dialog(parent);
    dialog.setNameFilter(qtFilter(filter));
    if (mode == FileDialogs::Mode::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    }
    // The emptiness check guards constFirst(), which needs a non-empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
} // namespace

void FileDialogs::setInterceptor(Interceptor newInterceptor)
{
    interceptor() = std::move(newInterceptor);
}

QString FileDialogs::askOpenFile(QWidget* parent, const QString& filter)
{
    return ask(parent, Mode::Open, filter);
}

QString FileDialogs::askSaveFile(QWidget* parent, const QString& filter)
{
    return ask(parent, Mode::Save, filter);
}
