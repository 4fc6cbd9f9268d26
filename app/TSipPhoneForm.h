#pragma once

#include "core/VontelPaths.h"
#include "data/SqlDialect.h"
#include "engine/IKestPhone.h"
#include "telephony/TCallModel.h"
#include "widgets/Guarded.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

class IConfig;
class QPushButton;
class TIncomingCallForm;
class TDatabaseConnection;
class TContactsQuery;
class TCallHistory;
class THistoryQuery;
struct TSipPhoneFormUi;
class VideoPanels;

// The main window. It owns the engine, the call model, the status log and the tabs; its handlers are thin slots
// that read controls, call the call model (or a tab) and render what changed.
class TSipPhoneForm final : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int CollapsedWidth = 404;
    static constexpr int ExpandedWidth = 776;
    static inline const QString& PlayFinishedPrefix = TCallModel::PlayFinishedPrefix;

    // When the engine's start-up steps run: in the constructor, or once the window has first been painted (the
    // program's own start, so that the window shows while the engine is still being loaded and created).
    enum class EngineStart { InConstructor, AfterFirstPaint };
    // Runs the start-up sequence; an engine the factory cannot make stops it with one error box.
    TSipPhoneForm(KestPhoneFactory factory, const VontelPaths& paths, QWidget* parent = nullptr,
                  EngineStart engineStart = EngineStart::InConstructor);
    ~TSipPhoneForm() override;

    const VontelPaths& Paths() const { return m_paths; }
    QString ConfigFileName() const { return m_paths.configFile(); }
    // Null when start-up could not create the engine.
    IKestPhone* Engine() const { return KestPhone.get(); }
    bool StartupCompleted() const { return m_startupCompleted; }
    // A later start of the program, or a link opened on the desktop: the window comes to the front, and an
    // address is dialled as the call button does, unless the line shown is busy.
    void BringToFront();
    void DialAddress(const QString& address);
    TSipPhoneFormUi& Ui() const { return *ui; }
    // The lines and their calls, and the call log they write.
    TCallModel& Calls() const { return *m_calls; }
    TCallHistory& History() const { return *m_history; }

signals:
    // The start-up sequence has ended, with an engine or without one.
    void StartupFinished();

public:
    // Window state.
    QPointer<TIncomingCallForm> incomingForm;
    QList<QPushButton*> LineButtons; // index 0 is line 1
    std::unique_ptr<IKestPhone> KestPhone;
    // Gives the engine the video panels while they can be seen; goes before the engine.
    std::unique_ptr<VideoPanels> m_videoPanels;
    bool ExitRequested = false;

    // Database connection and its three lists.
    std::unique_ptr<TDatabaseConnection> UniConnection1;
    std::unique_ptr<TContactsQuery> UniQuery1;
    std::unique_ptr<THistoryQuery> UniQuery2;
    std::unique_ptr<THistoryQuery> UniQuery3;

    // Start-up, shutdown, menu.
    void FormCreate();
    void FormCreateEngine();
    void buttonExpandClick();
    void MinimizareManteremBackground1Click();
    void FinalizareFecharaConexo1Click();
    void Reinicializao1Click();
    void ExitProgram();

    // Status log (the call model runs the call-completion hook).
    void LogStatus(const QString& Text);
    void AppendStatusLine(const QString& Text);
    void KestPhone_OnInitialized(const QString& Msg);
    void KestPhone_OnRegistered(const QString& Msg);
    void KestPhone_OnNotify(const QString& Msg);

    // Lines.
    TLineInfo& GetLine(int LineId);
    TLineInfo& GetCurrentLine();
    QPushButton* GetLineButton(int LineId) const;
    void HighlightLineButton(int LineId);
    void SelectLine(int LineId);
    void UpdateLineButton(const TLineInfo& line);
    void UpdateLineControls(const TLineInfo& line);
    void RefreshConnectionsList(const TLineInfo& line);
    void AddConnectionItem(int ConnId, const QString& address);
    void RemoveConnectionItem(int ConnId);
    void CloseIncomingDialogs(int LineId);
    bool GetSelectedConnectionId(int& ConnId) const;
    void KestPhone_OnLineSwitched(int LineId);
    void KestPhone_OnEstablishedConnection(const QString& AddrFrom, const QString& AddrTo, int ConnId, int LineId);
    void KestPhone_OnClearedConnection(int ConnId, int LineId);

    // Placing and ending calls.
    void StartCallBtnClick();
    void KestPhone_OnEstablishedCall(const QString& Msg, int LineId);
    void KestPhone_OnClearedCall(const QString& Msg, int Status, int LineId);
    void KestPhone_OnRemoteAlerting(int ConnId, int responseCode, const QString& reasonMsg);

    // Incoming calls.
    void KestPhone_OnIncomingCall(const QString& AddrFrom, int LineId);
    void RefuseIncomingCall(int LineId);

    // In-call controls.
    void SendKeypadTone(const QString& Tone);
    void KestPhone_OnToneReceived(int Tone, int ConnId, int LineId);
    void HoldButtonClick();
    void KestPhone_OnHoldCall(int LineId, int isHeld);
    void TransferButtonClick();
    void JoinButtonClick();
    void SoundVolumeBarChange();
    void RecordVolumeBarChange();
    void SpeakerVolumeBoxClick();
    void MicrophoneVolumeBoxClick();
    void KestPhone_OnVolumeUpdated(int IsMicrophone, int Level);

    // Playing and recording audio files.
    void PlayButtonClick();
    void TogglePlayback(bool StopOnly, int LineId);
    void KestPhone_OnPlayFinished(const QString& Msg);
    void RecButtonClick();

    // Text messages.
    void SendTextButtonClick();
    void KestPhone_OnTextMessageReceived(const QString& address, const QString& message);
    void KestPhone_OnTextMessageSentStatus(const QString& address, const QString& reason, int bSuccess);

    // Database connection.
    void EnsureConnected();
    // Rows of calls made while the database could not take them, and ends still to write (see PendingRows).
    void WritePendingRows();

    // The history tabs, shown or their buttons pressed (the tabs do the work).
    void TabSheet3Show();
    void TabSheet4Show();
    void Button4Click();
    void Button5Click();
    void Button6Click();

    // Settings.
    void SettingsMenuClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void bindControls();
    void bindCallModel();
    // A number chosen in a tab goes to the address box.
    void ShowChosenNumber(const QString& numero);
    void bindDataControls();
    void AttachEngineHandlers();
    void CreateDataParts();
    void installDefaultKey();
    void DisableEngineControls();
    void setOuterWidth(int width);
    // Connects a control's signal, or an engine event, to a handler through the error guard.
    template <typename Sender, typename Signal> void bindGuarded(Sender* sender, Signal signal, void (TSipPhoneForm::*handler)());
    template <typename... Args>
    void bindEngine(void (IKestPhone::*signal)(Args...), void (TSipPhoneForm::*handler)(Args...));

    KestPhoneFactory m_factory;
    VontelPaths m_paths;
    std::unique_ptr<TCallHistory> m_history;
    std::unique_ptr<TCallModel> m_calls;
    std::unique_ptr<TSipPhoneFormUi> ui;
    bool m_startupCompleted = false;
    // Set while the engine's start-up steps wait for the first paint; an address to dial then waits with them.
    bool m_engineStartPending = false;
    QString m_addressAfterStartup;
};

template <typename Sender, typename Signal>
void TSipPhoneForm::bindGuarded(Sender* sender, Signal signal, void (TSipPhoneForm::*handler)())
{
    connect(sender, signal, this, [this, handler] { guarded(this, [&] { (this->*handler)(); }); });
}

template <typename... Args>
void TSipPhoneForm::bindEngine(void (IKestPhone::*signal)(Args...), void (TSipPhoneForm::*handler)(Args...))
{
    connect(KestPhone.get(), signal, this,
            [this, handler](Args... args) { guarded(this, [&] { (this->*handler)(args...); }); });
}
