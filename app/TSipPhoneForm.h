#pragma once

#include "core/VontelPaths.h"
#include "engine/IKestPhone.h"
#include "telephony/TCallModel.h"
#include "widgets/Guarded.h"

#include <QMainWindow>
#include <QTimer>

#include <memory>

class IConfig;
class QPushButton;
class TCallControls;
class TIncomingCallForm;
class TIncomingCalls;
class TLinePanel;
class TDatabaseConnection;
class TContactsQuery;
class TCallHistory;
class TMissedCalls;
class THistoryQuery;
struct TSipPhoneFormUi;
class TProvisioning;
class TScreenPop;
class TStartupSequence;
class VideoPanels;

// The main window. It owns the engine, the call model, the database parts, and the panels that render the call
// model (line panel, call controls, incoming-call popups, status log, video panels); its handlers are thin slots
// that read controls and call the call model or a tab.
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
    bool StartupCompleted() const;
    // True only between "Finalizar e Fechar a Conexão" and the end of the program.
    bool isExitRequested() const { return ExitRequested; }
    // A later start of the program, or a link opened on the desktop: the window comes to the front, and an
    // address is dialled as the call button does, unless the line shown is busy.
    void BringToFront();
    void DialAddress(const QString& address);
    TSipPhoneFormUi& Ui() const { return *ui; }
    // The lines and their calls, and the call log they write.
    TCallModel& Calls() const { return *m_calls; }
    TCallHistory& History() const { return *m_history; }
    // The database connection and its three lists.
    TDatabaseConnection& UniConnection1() const { return *m_uniConnection1; }
    TContactsQuery& UniQuery1() const { return *m_uniQuery1; }
    THistoryQuery& UniQuery2() const { return *m_uniQuery2; }
    THistoryQuery& UniQuery3() const { return *m_uniQuery3; }
    // The panels the window is made of.
    TLinePanel& LinePanel() const { return *m_linePanel; }
    TCallControls& CallControls() const { return *m_callControls; }
    TIncomingCalls& IncomingCalls() const { return *m_incomingCalls; }
    TScreenPop& ScreenPop() const { return *m_screenPop; }
    // The administrator's settings fetched over HTTPS; null without a ProvisioningUrl in the machine file.
    TProvisioning* Provisioning() const { return m_provisioning.get(); }

    // Whether the operator is away ("Não perturbe"), as the engine's configuration says; false without an engine.
    bool isDoNotDisturb() const;
    // The machine's settings lock "Não perturbe": neither the tray nor `vontel --dnd` may change it.
    bool isDoNotDisturbLocked() const;

signals:
    // The start-up sequence has ended, with an engine or without one.
    void StartupFinished();
    // The operator stepped away or came back, or the engine's configuration said which at start.
    void doNotDisturbChanged(bool away);

public:
    // Start-up (the steps are TStartupSequence's), shutdown, menu.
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

    // Lines: the line buttons (the panel shows the choice at once, the engine's switch follows).
    void SelectLine(int LineId);

    // Placing and ending calls.
    void StartCallBtnClick();

    // In-call controls.
    void SendKeypadTone(const QString& Tone);
    void HoldButtonClick();
    void TransferButtonClick();
    void JoinButtonClick();
    void SoundVolumeBarChange();
    void RecordVolumeBarChange();
    void SpeakerVolumeBoxClick();
    void MicrophoneVolumeBoxClick();
    // "Mascarar gravação" ticked or cleared, or `vontel --mask on|off`: the shown line's call.
    void MaskRecordingBoxClick(bool masked);
    void KestPhone_OnVolumeUpdated(int IsMicrophone, int Level);

    // Playing and recording audio files.
    void PlayButtonClick();
    void TogglePlayback(bool StopOnly, int LineId);
    void RecButtonClick();

    // Text messages.
    void SendTextButtonClick();

    // Database connection.
    void EnsureConnected();

    // The history tabs, shown or their buttons pressed (the tabs do the work).
    void TabSheet3Show();
    void TabSheet4Show();
    // "Perdidas" in the received calls' tab: the missed calls over its grid, or the received calls again.
    void MissedButtonClick(bool shown);
    // The missed calls are shown: they count as seen.
    void TabSheet5Show();
    void Button4Click();
    void Button5Click();
    void Button6Click();

    // Settings.
    void SettingsMenuClick();
    // The tray's "Não perturbe": kept in the configuration file, so it holds across restarts.
    void DoNotDisturbClick(bool away);
    // The window follows the engine's configuration: auto-answer, away, the screen-pop. After the dialog's OK and
    // after a provisioned change.
    void FollowConfiguration();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void bindControls();
    void bindCallModel();
    // A number chosen in a tab goes to the address box.
    void ShowChosenNumber(const QString& numero);
    void bindDataControls();
    void CreateDataParts();
    void installDefaultKey();
    void StartProvisioning();
    void setOuterWidth(int width);
    // Connects a control's signal to a handler through the error guard.
    template <typename Sender, typename Signal>
    void bindGuarded(Sender* sender, Signal signal, void (TSipPhoneForm::*handler)());

    // Destroyed in the reverse order: the window's parts first, the engine they may still reach last, and the
    // start-up steps with the factory that made the engine after it.
    std::unique_ptr<TStartupSequence> m_startup;
    VontelPaths m_paths;
    std::unique_ptr<IKestPhone> KestPhone;
    // Gives the engine the video panels while they can be seen; goes before the engine.
    std::unique_ptr<VideoPanels> m_videoPanels;
    // Database connection and its three lists.
    std::unique_ptr<TDatabaseConnection> m_uniConnection1;
    std::unique_ptr<TContactsQuery> m_uniQuery1;
    std::unique_ptr<THistoryQuery> m_uniQuery2;
    std::unique_ptr<THistoryQuery> m_uniQuery3;
    std::unique_ptr<TCallHistory> m_history;
    std::unique_ptr<TMissedCalls> m_missedCalls;
    std::unique_ptr<TCallModel> m_calls;
    std::unique_ptr<TSipPhoneFormUi> ui;
    std::unique_ptr<TLinePanel> m_linePanel;
    std::unique_ptr<TCallControls> m_callControls;
    std::unique_ptr<TIncomingCalls> m_incomingCalls;
    std::unique_ptr<TScreenPop> m_screenPop;
    // Holds the engine's configuration: goes before the engine.
    std::unique_ptr<TProvisioning> m_provisioning;
    bool ExitRequested = false;
};

template <typename Sender, typename Signal>
void TSipPhoneForm::bindGuarded(Sender* sender, Signal signal, void (TSipPhoneForm::*handler)())
{
    connect(sender, signal, this, [this, handler] { guarded(this, [&] { (this->*handler)(); }); });
}
