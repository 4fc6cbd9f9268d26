/*
 * Asks for one line of text through the installed interceptor, or through a modal QInputDialog
 * when none is set.
 */
#include "widgets/InputDialogs.h"

#include <QInputDialog>

namespace {
InputDialogs::Interceptor& interceptor()
{
    static InputDialogs::Interceptor instance;
    return instance;
}
} // namespace

void InputDialogs::setInterceptor(Interceptor newInterceptor)
{
    interceptor() = std::move(newInterceptor);
}

std::optional<QString> InputDialogs::askText(QWidget* parent, const QString& caption, const QString& prompt,
                                             const QString& initial)
{
    if (interceptor())
        return interceptor()({caption, prompt, initial});
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, initial, &ok);
    // Cancel and an accepted empty edit both give an empty string, so only ok tells them apart.
    if (!ok)
        return std::nullopt;
    return text;
}
