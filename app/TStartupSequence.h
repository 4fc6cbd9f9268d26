#pragma once

#include "engine/IKestPhone.h"

#include <QString>

#include <memory>

class TSipPhoneForm;
class VideoPanels;

// The window's start-up steps, in order: the folders, the database and the rows of an earlier run, then the engine,
// its configuration and handlers, the lines and the rows that wait on this workstation. Housekeeping steps
// (folders, database, Initialize) swallow their errors; any other failure stops the sequence with one error box
// and the window opens with what was set up.
class TStartupSequence final
{
public:
    // The engine and the video panels stay the window's: they are made into the places it lends. The factory is
    // kept here; the window destroys the sequence after the engine, so the factory outlives what it made.
    TStartupSequence(TSipPhoneForm& window, KestPhoneFactory factory, std::unique_ptr<IKestPhone>& engine,
                     std::unique_ptr<VideoPanels>& videoPanels, bool engineAfterFirstPaint);

    // The steps before the engine; true when the engine's steps wait for the window's first paint.
    bool RunUntilEngine();
    // From the engine on; true when they ran after the window's first paint.
    bool RunEngineSteps();

    bool completed() const { return m_completed; }
    // True while the engine's steps wait for the first paint: an address to dial then waits with them.
    bool KeepAddressUntilEngine(const QString& address);
    QString TakeAddressAfterStartup();

private:
    void AttachEngineHandlers();
    void DisableEngineControls();

    TSipPhoneForm& m_window;
    KestPhoneFactory m_factory;
    std::unique_ptr<IKestPhone>& m_engine;
    std::unique_ptr<VideoPanels>& m_videoPanels;
    bool m_completed = false;
    bool m_engineStartPending = false;
    QString m_addressAfterStartup;
};
