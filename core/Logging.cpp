/*
 * Defines the logging categories and turns the exception being handled into text.
 */
#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcApp, "vontel.app")
Q_LOGGING_CATEGORY(lcEngine, "vontel.engine")
Q_LOGGING_CATEGORY(lcData, "vontel.data")
Q_LOGGING_CATEGORY(lcTelephony, "vontel.telephony")

#include "core/VontelError.h"

#include <exception>

QString currentExceptionText()
{
    try {
        // Rethrows the current exception so its type picks the clause; VontelError must precede
        // its base std::exception.
        throw;
    } catch (const VontelError& error) {
        return error.text();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}
