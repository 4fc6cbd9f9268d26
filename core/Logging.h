#pragma once

#include <QLoggingCategory>

// Developers' diagnostics, by subsystem (QT_LOGGING_RULES="vontel.*.debug=true" shows them all). What the operator
// must see goes to the status log instead.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcTelephony)

class QString;

// What the exception being handled says, for a diagnostic line: call only inside a catch block.
QString currentExceptionText();
