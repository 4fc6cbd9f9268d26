#pragma once

// The status log is a list the tests and the window read as such.
#include "app/TStatusLog.h"

#include <QList>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableView;
class QWidget;
class TContactsTab;
class THistoryTab;
class TMissedCallsTab;

// The main window's controls, named as the operator's documentation names them. Built in code because every
// control has a fixed place.
struct TSipPhoneFormUi
{
    QWidget* central = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* AddressLbl = nullptr;
    QComboBox* AddressComboBox = nullptr;
    QPushButton* StartCallBtn = nullptr;
    QPushButton* SendTextButton = nullptr;
    QPushButton* TransferButton = nullptr;
    QPushButton* JoinButton = nullptr;
    QPushButton* PlayButton = nullptr;
    QPushButton* RecButton = nullptr;
    QPushButton* HoldButton = nullptr;
    QGroupBox* LineButtonsGroupBox = nullptr;
    QListWidget* ConnectionsListBox = nullptr;
    QPushButton* Line1Button = nullptr;
    QPushButton* Line2Button = nullptr;
    QPushButton* Line3Button = nullptr;
    QPushButton* Line4Button = nullptr;
    QPushButton* Line5Button = nullptr;
    QPushButton* Line6Button = nullptr;
    QFrame* CallPanel = nullptr;
    QCheckBox* SpeakerVolumeBox = nullptr;
    QCheckBox* MicrophoneVolumeBox = nullptr;
    // "Mascarar gravação", beside "Microfone": the shown line's call is recorded as silence while it is ticked.
    QCheckBox* MaskRecordingBox = nullptr;
    QSlider* SoundVolumeBar = nullptr;
    QSlider* RecordVolumeBar = nullptr;
    QProgressBar* SoundLevelBar = nullptr;
    QProgressBar* RecordLevelBar = nullptr;
    QGroupBox* DialNumberPnl = nullptr;
    // "1".."9", "0", "*", "#" in keypad order.
    QList<QPushButton*> DtmfKeys;
    QLabel* UsrInpurLbl = nullptr;
    QLabel* UserInputLabel = nullptr;
    TStatusLog* StatusLogListBox = nullptr;
    QPushButton* buttonExpand = nullptr;

    QTabWidget* PageControl1 = nullptr;
    TContactsTab* ContactsTab = nullptr; // TabSheet1
    THistoryTab* ReceivedTab = nullptr;  // TabSheet3
    THistoryTab* PlacedTab = nullptr;    // TabSheet4
    TMissedCallsTab* MissedTab = nullptr; // TabSheet5
    QWidget* TabSheet1 = nullptr; // Contatos
    QWidget* TabSheet2 = nullptr; // Vídeo
    QWidget* TabSheet3 = nullptr; // Ligações Recebidas
    QWidget* TabSheet4 = nullptr; // Ligações Realizadas
    QWidget* TabSheet5 = nullptr; // the missed calls, over the received calls' grid
    QPushButton* MissedButton = nullptr; // "Perdidas", in the received calls' tab
    QFrame* pictureReceivedVideo = nullptr;
    QFrame* pictureLocalVideo = nullptr;

    // The tabs' own controls, under the names the operator's documentation gives them.
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QTableView* CRDBGrid1 = nullptr;
    QTableView* CRDBGrid2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button7 = nullptr;
    QTableView* CRDBGrid3 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;

    QAction* SettingsMenu = nullptr;
    QAction* Reinicializao1 = nullptr;
    QMenu* Sair1 = nullptr;
    QAction* MinimizareManteremBackground1 = nullptr;
    QAction* FinalizareFecharaConexo1 = nullptr;

    void setupUi(QMainWindow* window);

private:
    void setupPhoneColumn(QWidget* parent);
    void setupCallPanel();
    void setupMenu(QMainWindow* window);
    void setupTabs(QWidget* parent);
};
