/*
 * Builds the widgets of the main window in code, at fixed pixel positions, and keeps pointers to
 * them in the struct's fields; it connects no signals. setupUi creates the central widget first
 * and hangs both the phone column on the left and the tabs on the right from it. The phone column
 * in turn creates the frame that setupCallPanel fills, so that order has to stay. Qt's
 * parent-child tree owns the widgets, and the fields are plain references into it. The data tabs
 * create their own controls, which are then also reachable through fields here.
 */
#include "app/TSipPhoneFormUi.h"
#include "data/DataGrids.h"
#include "data/TContactsTab.h"
#include "data/THistoryTab.h"
#include "data/TMissedCallsTab.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

namespace {

// Returns the widget with its own type, so creating, naming and placing fit in one expression. The
// position is relative to the widget's parent, not to the window.
template <typename W> W* place(W* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                    int height)
{
    auto* b = place(new QPushButton(caption, parent), name, left, top, width, height);
    // No button becomes the default just by taking the focus; StartCallBtn is made the default
    // explicitly.
    b->setAutoDefault(false);
    return b;
}

QPixmap headerPicture(int width, int height)
{
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, QColor(0x0b, 0x3d, 0x6b));
    gradient.setColorAt(1, QColor(0x2a, 0x7f, 0xc1));
    // A new QPixmap has undefined contents, so the gradient has to cover the whole rectangle
    // before any text is drawn.
    painter.fillRect(pixmap.rect(), gradient);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(14, 0, width - 14, height), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("VONTEL"));
    // The painter holds its own copy of the font: changing this one has no effect until setFont is
    // called again.
    font.setPixelSize(11);
    font.setBold(false);
    painter.setFont(font);
    // Shrinking the rectangle sets the margins: at 383 by 58 the small text ends at x 371 and y
    // 50.
    painter.drawText(QRect(0, 0, width - 12, height - 8), Qt::AlignBottom | Qt::AlignRight,
                     QStringLiteral("Softphone SIP"));
    return pixmap;
}

} // namespace

// Meant to run once per window: a second call would create a second set of widgets and append
// twelve more keys to DtmfKeys.
void TSipPhoneFormUi::setupUi(QMainWindow* window)
{
    central = new QWidget(window);
    central->setObjectName(QStringLiteral("central"));
    // The window takes ownership of the central widget. It has no layout, so its children keep
    // their coordinates when the window is resized.
    window->setCentralWidget(central);
    setupMenu(window);
    setupPhoneColumn(central);
    setupTabs(central);
}

// The first two entries are actions placed directly on the bar, so a click triggers them at once;
// only "Sair" opens a menu.
void TSipPhoneFormUi::setupMenu(QMainWindow* window)
{
    QMenuBar* bar = window->menuBar();
    SettingsMenu = bar->addAction(QStringLiteral("Configuração"));
    SettingsMenu->setObjectName(QStringLiteral("SettingsMenu"));
    Reinicializao1 = bar->addAction(QStringLiteral("Reinicialização"));
    Reinicializao1->setObjectName(QStringLiteral("Reinicializao1"));
    Sair1 = bar->addMenu(QStringLiteral("Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    MinimizareManteremBackground1 = Sair1->addAction(QStringLiteral("Minimizar e Manter em Background"));
    MinimizareManteremBackground1->setObjectName(QStringLiteral("MinimizareManteremBackground1"));
    FinalizareFecharaConexo1 = Sair1->addAction(QStringLiteral("Finalizar e Fechar a Conexão"));
    FinalizareFecharaConexo1->setObjectName(QStringLiteral("FinalizareFecharaConexo1"));
}

void TSipPhoneFormUi::setupPhoneColumn(QWidget* parent)
{
    Image2 = place(new QLabel(parent), "Image2", 8, 11, 383, 58);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setPixmap(headerPicture(383, 58));

    AddressLbl = place(new QLabel(QStringLiteral("Telefone"), parent), "AddressLbl", 10, 80, 50, 13);
    AddressComboBox = place(new QComboBox(parent), "AddressComboBox", 64, 72, 265, 21);
    AddressComboBox->setEditable(true);
    // The call button keeps the dialled list itself (case-insensitive, only what was really dialled).
    AddressComboBox->setInsertPolicy(QComboBox::NoInsert);
    AddressLbl->setBuddy(AddressComboBox);

    StartCallBtn = button(parent, "StartCallBtn", QStringLiteral("Início"), 336, 71, 57, 22);
    StartCallBtn->setDefault(true);

    SendTextButton = button(parent, "SendTextButton", QStringLiteral("Msg"), 6, 104, 57, 22);
    // Hidden explicitly, so showing the window does not reveal it. The transfer, join and hold
    // buttons start the same way, while play and record are visible from the start.
    SendTextButton->setVisible(false);
    TransferButton = button(parent, "TransferButton", QStringLiteral("Transferir"), 64, 104, 57, 22);
    TransferButton->setVisible(false);
    JoinButton = button(parent, "JoinButton", QStringLiteral("Juntar"), 124, 104, 57, 22);
    JoinButton->setVisible(false);
    PlayButton = button(parent, "PlayButton", QStringLiteral("Play"), 214, 104, 57, 22);
    RecButton = button(parent, "RecButton", QStringLiteral("Gravar"), 272, 104, 57, 22);
    HoldButton = button(parent, "HoldButton", QStringLiteral("Desligar"), 336, 104, 57, 22);
    HoldButton->setVisible(false);

    LineButtonsGroupBox = place(new QGroupBox(parent), "LineButtonsGroupBox", 8, 136, 385, 73);
    ConnectionsListBox = place(new QListWidget(LineButtonsGroupBox), "ConnectionsListBox", 0, 5, 185, 68);
    ConnectionsListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    // Holds the addresses of the fields, so the loop below assigns the fields themselves. Both
    // arrays must keep the same order.
    QPushButton** lines[] = {&Line1Button, &Line2Button, &Line3Button, &Line4Button, &Line5Button, &Line6Button};
    const char* lineNames[] = {"Line1Button", "Line2Button", "Line3Button",
                               "Line4Button", "Line5Button", "Line6Button"};
    for (int i = 0; i < 6; ++i) {
        // Two rows of three: i = 4 gives column 1 and row 1, so "Linha 5" sits at x 251, y 40
        // inside the group box.
        const int column = i % 3;
        const int row = i / 3;
        *lines[i] = button(LineButtonsGroupBox, lineNames[i], QStringLiteral("Linha %1").arg(i + 1),
                           187 + column * 64, row == 0 ? 16 : 40, 65, 22);
    }

    // Overlaps its neighbours by one pixel: the group box above ends at 136 + 73 = 209, and the
    // log below starts at 360 while this frame ends at 361. Changing a height here means moving
    // what lies below.
    CallPanel = place(new QFrame(parent), "CallPanel", 8, 208, 385, 153);
    CallPanel->setFrameShape(QFrame::Box);
    CallPanel->setFrameShadow(QFrame::Sunken);
    setupCallPanel();

    StatusLogListBox = place(new TStatusLog(parent), "StatusLogListBox", 8, 360, 385, 105);
    StatusLogListBox->setSelectionMode(QAbstractItemView::SingleSelection);

    // Its left edge is set by the expand/collapse toggle.
    buttonExpand = button(parent, "buttonExpand", QStringLiteral("<<"), 371, 472, 25, 17);
}

// Needs CallPanel to exist already, since everything here is created as its child or grandchild.
void TSipPhoneFormUi::setupCallPanel()
{
    // Both volume sliders run from 0 to 100 and start in the middle, whatever the real volume is,
    // until a value is set.
    auto slider = [this](const char* name, int top) {
        auto* s = place(new QSlider(Qt::Horizontal, CallPanel), name, 6, top, 240, 22);
        s->setRange(0, 100);
        s->setTickInterval(10);
        s->setTickPosition(QSlider::TicksBelow);
        s->setValue(50);
        return s;
    };
    // Levels must be given on the 0 to 32767 scale: QProgressBar ignores a value outside its
    // range, leaving the bar where it was.
    auto levelBar = [this](const char* name, int top) {
        auto* bar = place(new QProgressBar(CallPanel), name, 8, top, 236, 8);
        bar->setRange(0, 32767);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    };

    SpeakerVolumeBox = place(new QCheckBox(QStringLiteral("Audio"), CallPanel), "SpeakerVolumeBox", 8, 4, 120, 17);
    // Ticked straight after creation, before a handler can be connected, so the starting state
    // sets nothing off.
    SpeakerVolumeBox->setChecked(true);
    SoundVolumeBar = slider("SoundVolumeBar", 21);
    SoundLevelBar = levelBar("SoundLevelBar", 45);

    MicrophoneVolumeBox =
        place(new QCheckBox(QStringLiteral("Microfone"), CallPanel), "MicrophoneVolumeBox", 8, 58, 120, 17);
    MicrophoneVolumeBox->setChecked(true);
    // In the free space right of "Microfone", above the microphone's slider.
    MaskRecordingBox =
        place(new QCheckBox(QStringLiteral("Mascarar gravação"), CallPanel), "MaskRecordingBox", 130, 58, 120, 17);
    // Starts disabled, so the operator cannot tick it until it is enabled.
    MaskRecordingBox->setEnabled(false);
    RecordVolumeBar = slider("RecordVolumeBar", 75);
    RecordLevelBar = levelBar("RecordLevelBar", 99);

    UsrInpurLbl = place(new QLabel(QStringLiteral("Entrada"), CallPanel), "UsrInpurLbl", 8, 124, 48, 17);
    UserInputLabel = place(new QLabel(QStringLiteral("..."), CallPanel), "UserInputLabel", 60, 124, 186, 17);

    DialNumberPnl = place(new QGroupBox(CallPanel), "DialNumberPnl", 258, 2, 121, 147);
    // Keypad order, row by row; it must match the names below.
    const char* captions[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    const char* names[] = {"DTFM1", "DTFM2", "DTFM3", "DTFM4", "DTFM5",    "DTFM6",
                           "DTFM7", "DTFM8", "DTFM9", "DTFMStar", "DTFM0", "DTFMHash"};
    // DtmfKeys follows the caption order, so "1" is at index 0 but "0" is at index 10, after "*".
    // For i = 10 the key lands in column 1, row 3, at x 44, y 110.
    for (int i = 0; i < 12; ++i) {
        DtmfKeys.append(button(DialNumberPnl, names[i], QLatin1String(captions[i]), 8 + (i % 3) * 36,
                               8 + (i / 3) * 34, 33, 33));
    }
}

void TSipPhoneFormUi::setupTabs(QWidget* parent)
{
    // Spans x 400 to 765: inside ExpandedWidth (776), but almost wholly beyond CollapsedWidth
    // (404).
    PageControl1 = place(new QTabWidget(parent), "PageControl1", 400, 11, 365, 455);
    // The pages are created without a parent; addTab below hands them over to the tab widget.
    ContactsTab = new TContactsTab;
    ReceivedTab = new THistoryTab({"TabSheet3", "CRDBGrid2", "Button4", 1, "Button7"});
    PlacedTab = new THistoryTab({"TabSheet4", "CRDBGrid3", "Button5", 2, "Button6"});
    TabSheet1 = ContactsTab;
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = ReceivedTab;
    TabSheet4 = PlacedTab;
    PageControl1->addTab(TabSheet1, QStringLiteral("Contatos"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Vídeo"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Ligações Recebidas"));
    PageControl1->addTab(TabSheet4, QStringLiteral("Ligações Realizadas"));
    // The missed calls are a view of the received calls: a fifth tab would not fit the tab bar. The button between
    // the received tab's own shows them over its grid, with the count of those not yet seen.
    MissedTab = new TMissedCallsTab(ReceivedTab);
    // Covers the received tab only down to y 400, so the button that switches back, placed at 402,
    // stays within reach.
    MissedTab->setGeometry(0, 0, 358, 400);
    MissedTab->hide();
    TabSheet5 = MissedTab;
    MissedButton = dataTabButton(ReceivedTab, "Button8", QStringLiteral("Perdidas"), 186, 402, 90);
    // The checked state tells whether the missed calls or the received calls are shown.
    MissedButton->setCheckable(true);
    PageControl1->setCurrentIndex(0);

    // From here on the fields only alias controls that the tabs created, so the tabs must exist
    // first and these pointers last no longer than they do.
    Button1 = ContactsTab->Button1;
    Button2 = ContactsTab->Button2;
    Button3 = ContactsTab->Button3;
    Edit2 = ContactsTab->Edit2;
    CRDBGrid1 = ContactsTab->CRDBGrid1;
    Label1 = ContactsTab->Label1;
    Edit1 = ContactsTab->Edit1;
    CRDBGrid2 = ReceivedTab->Grid;
    Button4 = ReceivedTab->ReplayButton;
    // The numbers cross over: the received tab's stop button is Button7, while Button6 belongs to
    // the placed tab.
    Button7 = ReceivedTab->StopButton;
    CRDBGrid3 = PlacedTab->Grid;
    Button5 = PlacedTab->ReplayButton;
    Button6 = PlacedTab->StopButton;

    // A native window in Qt normally makes its ancestors native too, so this affects the page and
    // its parents as well as the panel.
    auto videoPanel = [this](const char* name, int left, int top, int width, int height) {
        auto* panel = place(new QFrame(TabSheet2), name, left, top, width, height);
        panel->setFrameShape(QFrame::Box);
        panel->setBackgroundRole(QPalette::Dark);
        // Without this the Dark role would not be painted, and the panel would show its parent's
        // background while no picture is drawn.
        panel->setAutoFillBackground(true);
        // The engine draws into the native window.
        panel->setAttribute(Qt::WA_NativeWindow);
        return panel;
    };
    pictureReceivedVideo = videoPanel("pictureReceivedVideo", 5, 0, 352, 281);
    // Starts two pixels below the received picture, which ends at y 281.
    pictureLocalVideo = videoPanel("pictureLocalVideo", 6, 283, 176, 144);
}
