#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The standard input dialog (caption, prompt, one edit, OK and Cancel). Tests answer in place of the operator.
class InputDialogs
{
public:
    struct Request
    {
        QString caption;
        QString prompt;
        QString initial;
    };
    // std::nullopt is Cancel.
    using Interceptor = std::function<std::optional<QString>(const Request&)>;

    static void setInterceptor(Interceptor interceptor);
    static std::optional<QString> askText(QWidget* parent, const QString& caption, const QString& prompt,
                                          const QString& initial);
};
