#pragma once

#include <QString>

#include <functional>

class QWidget;

// The standard error display and the standard information box, titled with the application title.
// Tests intercept them to see what the operator would have seen.
class MessageBoxes
{
public:
    // The application title, the caption of every box.
    static inline const QString Title = QStringLiteral("VONTEL");

    enum class Kind { Error, Information };
    struct Shown
    {
        Kind kind;
        QString text;
    };
    using Interceptor = std::function<void(const Shown&)>;

    static void setInterceptor(Interceptor interceptor);

    // Appends a full stop when the text's last character sorts above '.'.
    static void showError(QWidget* parent, const QString& text);
    static void showInformation(QWidget* parent, const QString& text);

    static QString withFullStop(const QString& text);
};
