#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252, the 8-bit text of the workstations that share our files and database.
namespace AnsiText {

// Characters Windows-1252 cannot hold become '?'.
QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);
// What a Windows-1252 column of maxChars characters would hand back: unmappable characters replaced, cut.
QString fit(const QString& text, int maxChars);

} // namespace AnsiText
