#pragma once

#include <QString>

#include <stdexcept>

// An error whose text is meant for the operator; handlers let it escape to the standard error display.
class VontelError : public std::runtime_error
{
public:
    explicit VontelError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};
