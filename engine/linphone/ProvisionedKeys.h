#pragma once

#include <QString>

// What the administrator's provisioning server may set, and with which values: the rules a downloaded file, and the
// copy kept of it, are read by.
namespace ProvisionedKeys {

// ProvisioningUrl, ProvisioningHours, ProvisioningCaFile: the machine file's alone.
bool isProvisioningKey(const QString& key);
// Why the server may not set this key (isSetting: it names a setting of the configuration file); empty when it may.
QString refusedFromServer(const QString& key, bool isSetting);
// Why a value the server sends for a key it may set cannot be taken; empty when it can.
QString valueProblem(const QString& key, const QString& value);

} // namespace ProvisionedKeys
