#pragma once

#include "core/LocalFiles.h"
#include "data/TCallHistory.h"
#include "tests/data/DataTestBackend.h"
#include "tests/support/WindowFixture.h"

#include <QFile>

#include <memory>

// A main window on a scripted engine whose top folder holds database.ini and a server-name file for the test's
// backend. The database is prepared before start-up, so start-up connects to it.
struct DataWindowOptions
{
    QString login = QStringLiteral("op1");
    // Written to contatos.srv; the prepared database's server when empty and writeServerName is set.
    QString serverName;
    bool writeServerName = true;
    // Replaces the working settings in database.ini when set.
    std::function<void(DatabaseSettings&)> editSettings;
    // Runs after the database is prepared, before start-up (to place rows).
    std::function<void(const DataTestBackend::Database&)> seed;
    bool engineMissing = false;
};

struct DataWindow
{
    DataTestBackend::Database database;
    std::unique_ptr<WindowFixture> fixture;

    explicit DataWindow(const DataWindowOptions& options = {})
    {
        WindowFixture::Options window;
        window.engineMissing = options.engineMissing;
        window.prepareEngine = [options](ScriptedKestPhone& engine) {
            engine.config.values[QStringLiteral("RegUser")] = options.login;
        };
        window.prepareFolder = [this, options](const VontelPaths& paths) {
            database = DataTestBackend::prepare(paths.topFolder());
            DatabaseSettings settings = database.settings;
            if (options.editSettings)
                options.editSettings(settings);
            QFile ini(paths.databaseIniFile());
            if (ini.open(QIODevice::WriteOnly))
                ini.write(DataTestBackend::iniText(settings));
            if (options.writeServerName)
                LocalFiles::writeLine(paths.serverNameFile(),
                                      options.serverName.isEmpty() ? database.server : options.serverName);
            if (options.seed)
                options.seed(database);
        };
        fixture = std::make_unique<WindowFixture>(window);
    }

    TSipPhoneForm& form() { return fixture->form(); }
    TSipPhoneFormUi& ui() { return fixture->ui(); }
};
