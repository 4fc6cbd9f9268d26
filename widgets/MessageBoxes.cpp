/*
 * Errors and information texts end in one helper, which passes them to the installed interceptor
 * or blocks in a modal box; only errors first go through the full stop rule.
 */
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {
MessageBoxes::Interceptor& interceptor()
{
    static MessageBoxes::Interceptor instance;
    return instance;
}

void show(QWidget* parent, MessageBoxes::Kind kind, const QString& text)
{
    if (interceptor()) {
        interceptor()({kind, text});
        return;
    }
    QMessageBox box(kind == MessageBoxes::Kind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    MessageBoxes::Title, text, QMessageBox::Ok, parent);
    box.exec();
}
} // namespace

void MessageBoxes::setInterceptor(Interceptor newInterceptor)
{
    interceptor() = std::move(newInterceptor);
}

QString MessageBoxes::withFullStop(const QString& text)
{
    // back() needs a non-empty text. "Falha" becomes "Falha.", while "Falha)" stays, as ')' is 41
    // and '.' is 46; '?' is 63 and gets a stop too.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + QLatin1Char('.');
    return text;
}

void MessageBoxes::showError(QWidget* parent, const QString& text)
{
    show(parent, Kind::Error, withFullStop(text));
}

void MessageBoxes::showInformation(QWidget* parent, const QString& text)
{
    show(parent, Kind::Information, text);
}
