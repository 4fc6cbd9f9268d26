#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asking the operator for a file to open or save. Filters are given as "Description (*.wav)|*.wav".
// Tests answer in place of the operator; an empty answer is a cancelled dialog.
class FileDialogs
{
public:
    enum class Mode { Open, Save };
    struct Request
    {
        Mode mode;
        QString filter;
    };
    using Interceptor = std::function<QString(const Request&)>;

    static void setInterceptor(Interceptor interceptor);

    static QString askOpenFile(QWidget* parent, const QString& filter);
    // Confirms before overwriting an existing file; adds no extension to the typed name.
    static QString askSaveFile(QWidget* parent, const QString& filter);
};
