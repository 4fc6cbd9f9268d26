#pragma once

#include <QString>

// The digits of a caller's address as the history row and the caller-number file keep them: every "0".."9" from
// the first character on, up to the first blank; everything else is dropped. "12a3 45" gives "123".
QString CallerDigits(const QString& address);
