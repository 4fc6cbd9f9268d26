#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QString>
#include <qt_windows.h>

// Writes the string value name = data under HKEY_LOCAL_MACHINE's Run key, in the 64-bit view so that a 32-bit
// build lands in the native key; the key is created when missing. Needs administrator rights.
bool WriteRunValue(const QString& name, const QString& data, QString* error);

// General registry helpers kept for deployment tooling; no command calls them. Default registry view.
bool GravaRegistro(HKEY Raiz, const QString& Chave, const QString& Valor, const QString& Endereco);
bool ApagaRegistro(HKEY Raiz, const QString& Chave, const QString& Valor);
#endif
