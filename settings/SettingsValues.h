#pragma once

#include <QString>
#include <QStringList>

// The port and expiry fields: the whole text as a signed 32-bit decimal number. Leading spaces and tabs are
// skipped and one sign is allowed; anything else (empty, letters, text after the number, out of range) gives 0.
int parseIntegerField(const QString& text);

// The codec order the engine takes: each enabled codec's name followed by "|", in priority order; empty when
// none is enabled.
QString codecOrderString(const QStringList& enabledCodecs);
