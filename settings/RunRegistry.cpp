/*
 * Writes and deletes string values in the Windows registry; on other systems it compiles to
 * nothing. The public functions each open the key through openForWrite(), do one operation and
 * close the key again, and the two that write share setString().
 */
#include "settings/RunRegistry.h"

#ifdef Q_OS_WIN
#include <string>

namespace {
// Opens the key, creating it when missing. On ERROR_SUCCESS the caller owns *key and must close it
// with RegCloseKey().
LONG openForWrite(HKEY root, const QString& path, REGSAM access, HKEY* key)
{
    const std::wstring wide = path.toStdWString();
    return RegCreateKeyExW(root, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key, nullptr);
}

LONG setString(HKEY key, const QString& name, const QString& data)
{
    const std::wstring wideName = name.toStdWString();
    const std::wstring wideData = data.toStdWString();
    // REG_SZ data is sized in bytes with its terminating null: "abc" takes (3 + 1) * 2 = 8.
    return RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wideData.c_str()),
                          DWORD((wideData.size() + 1) * sizeof(wchar_t)));
}
} // namespace

bool WriteRunValue(const QString& name, const QString& data, QString* error)
{
    HKEY key = nullptr;
    LONG status = openForWrite(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                               KEY_WRITE | KEY_WOW64_64KEY, &key);
    // status carries the first failure, from opening or from writing, down to the message; the key
    // is closed only if it was opened.
    if (status == ERROR_SUCCESS) {
        status = setString(key, name, data);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        *error = QStringLiteral("registry error %1").arg(status);
        return false;
    }
    return true;
}

bool GravaRegistro(HKEY Raiz, const QString& Chave, const QString& Valor, const QString& Endereco)
{
    HKEY key = nullptr;
    if (openForWrite(Raiz, Chave, KEY_WRITE, &key) != ERROR_SUCCESS)
        return false;
    const bool written = setString(key, Valor, Endereco) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

bool ApagaRegistro(HKEY Raiz, const QString& Chave, const QString& Valor)
{
    HKEY key = nullptr;
    if (openForWrite(Raiz, Chave, KEY_WRITE, &key) != ERROR_SUCCESS)
        return false;
    const std::wstring wideName = Valor.toStdWString();
    // A value that does not exist also gives false.
    const bool deleted = RegDeleteValueW(key, wideName.c_str()) == ERROR_SUCCESS;
    RegCloseKey(key);
    return deleted;
}
#endif
