#pragma once

#include "app/TCallControls.h"
#include "app/TIncomingCalls.h"
#include "app/TLinePanel.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "tests/support/ScriptedKestPhone.h"
#include "widgets/FileDialogs.h"
#include "widgets/MessageBoxes.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// A main window on a scripted engine, in a throw-away top folder. Message boxes, file dialogs and input
// dialogs are answered here instead of by an operator.
class WindowFixture
{
public:
    struct Options
    {
        bool createTopFolder = true;
        bool engineMissing = false;
        // Runs on the engine before the window's start-up uses it.
        std::function<void(ScriptedKestPhone&)> prepareEngine;
        // Runs on the top folder before the window starts (to place files there).
        std::function<void(const VontelPaths&)> prepareFolder;
        // A workstation whose administrator left the server name empty, so no database is reached, as most
        // window tests assume. False leaves the top folder as an installed program finds it on a first start.
        bool emptyServerName = true;
        // The program's start: the engine's steps wait for the window's first paint.
        bool engineAfterFirstPaint = false;
    };

    // A first start: the window makes the embedded database in its top folder and writes its history there.
    static Options onEmbeddedDatabase()
    {
        Options options;
        options.emptyServerName = false;
        return options;
    }

    WindowFixture() : WindowFixture(Options()) {}
    explicit WindowFixture(const Options& options);
    ~WindowFixture();

    TSipPhoneForm& form() { return *window; }
    TSipPhoneFormUi& ui() { return window->Ui(); }
    QStringList logLines() const;
    QStringList errorTexts() const;

    // State a test starts from, reached as the operator and the engine reach it. Both need the embedded database
    // of a first start (Options::emptyServerName false).
    // A call up on LineId with its history row open, placed or answered; the line shown stays. Returns the row's
    // key, 0 when no row was written.
    qint64 callWithOpenRow(int LineId, HistoryTable table);
    // The embedded database goes away (its file is moved) and stays away.
    void databaseGoesAway();
    // An answered call on line 6 ended while the database was away: its row waits for its end, and the database
    // stays away, so the next try fails with an error box. The box of the first try is not kept. Returns the key.
    qint64 rowWaitingForItsEnd();

    QTemporaryDir temp;
    VontelPaths paths;
    ScriptedKestPhone* engine = nullptr;
    std::unique_ptr<TSipPhoneForm> window;
    QList<MessageBoxes::Shown> boxes;
    // Answers for the next file dialogs, in order; an empty text cancels. Each request is recorded.
    QStringList fileAnswers;
    QList<FileDialogs::Request> fileRequests;
    // Answers for the next input dialogs, in order; std::nullopt cancels.
    QList<std::optional<QString>> inputAnswers;
    QStringList inputPrompts;
};
