/*
 * Drives the phone window through its in-call controls, with a scripted engine behind it that
 * records the calls it receives as text and lets a test emit its events. Most tests build a fresh
 * WindowFixture, put lines into a state by emitting engine events, clear the recorded calls, press
 * a control, then compare engine calls, line state, captions and log. The transfer and join
 * dialogs are answered by a handler registered with onNextModal before the press that opens them.
 * Line state lives per line while the controls are shared, so many tests switch the shown line to
 * check that the two stay in step.
 */
#include "telephony/TJoinForm.h"
#include "telephony/TTransferForm.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {
// The engine reports the parties of a line's call (answered, so each shows its own address).
void connectParties(WindowFixture& f, int LineId, const QMap<int, QString>& connections)
{
    // QMap iterates in ascending key order, so the parties are reported by rising connection
    // number however the caller wrote them. The key travels as the connection number and the value
    // as the party's address.
    for (auto it = connections.cbegin(); it != connections.cend(); ++it)
        emit f.engine->OnEstablishedConnection(it.value(), QStringLiteral("sip:op@pbx"), it.key(), LineId);
}

// Puts an established call with the given connections on a line, through the engine's events.
void establish(WindowFixture& f, int LineId, const QMap<int, QString>& connections)
{
    // Parties come first and the established event last. Calling connectParties alone gives a line
    // that has connections but no established call, a state the join tests need as well.
    connectParties(f, LineId, connections);
    emit f.engine->OnEstablishedCall(QStringLiteral("Call established"), LineId);
}

// The engine reports that it switched to the line.
void showLine(WindowFixture& f, int LineId)
{
    // The tests emit this event directly instead of pressing a line button, so the window's view
    // changes on the engine's word alone.
    emit f.engine->OnLineSwiched(LineId);
}

// Renders each row as number=address, for example "21=sip:a@pbx", taking the number from the row's
// UserRole data. One list comparison then checks the row order, the visible text and the hidden
// connection number together.
QStringList listedConnections(WindowFixture& f)
{
    QStringList items;
    const QListWidget* list = f.ui().ConnectionsListBox;
    for (int row = 0; row < list->count(); ++row)
        items.append(
            QStringLiteral("%1=%2").arg(list->item(row)->data(Qt::UserRole).toInt()).arg(list->item(row)->text()));
    return items;
}
} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. A new _data slot therefore has to match
// its test's name exactly.
class TestInCallControls : public QObject
{
    Q_OBJECT

private slots:
    void eachKeySendsItsOneTone_data();
    void eachKeySendsItsOneTone();
    void receivedToneIsAppended_data();
    void receivedToneIsAppended();
    void tonesOnHiddenLineAppearWhenShown();
    void toneOnUnknownLineChangesNothing();
    void newEstablishedCallStartsEmpty_data();
    void newEstablishedCallStartsEmpty();
    void holdTwice();
    void newCallAfterHeldCallStartsRetained();
    void holdCaptionFollowsShownLine();
    void holdEventIsLogged_data();
    void holdEventIsLogged();
    void transfer_data();
    void transfer();
    void consultTransfer_data();
    void consultTransfer();
    void transferDialog();
    void joinList_data();
    void joinList();
    void joinDialog();
    void joinMovesConnectionsOfEstablishedCall();
    void joinWithoutEstablishedCallOnlyShowsNumber();
    void joinCancelledDoesNothing();
    void joinKeepsListedConnectionOnClash();
    void joinedPartyLeaving_data();
    void joinedPartyLeaving();
    void volumeBarsWriteEngine_data();
    void volumeBarsWriteEngine();
    void startupVolumesAreClamped();
    void muteBoxesWriteEngine_data();
    void muteBoxesWriteEngine();
    void levelBars_data();
    void levelBars();
};

// The two lists are paired by position, so they must keep the same length and order: index 9 pairs
// DTFM0 with "0", index 10 DTFMStar with "*" and index 11 DTFMHash with "#". The names are the
// buttons' object names, which the test looks up with findChild.
void TestInCallControls::eachKeySendsItsOneTone_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("tone");
    const QStringList names = {"DTFM1", "DTFM2", "DTFM3", "DTFM4", "DTFM5",    "DTFM6",
                               "DTFM7", "DTFM8", "DTFM9", "DTFM0", "DTFMStar", "DTFMHash"};
    const QStringList tones = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "*", "#"};
    for (int i = 0; i < names.size(); ++i)
        QTest::addRow("%s", qPrintable(names[i])) << names[i] << tones[i];
}

void TestInCallControls::eachKeySendsItsOneTone()
{
    QFETCH(QString, key);
    QFETCH(QString, tone);
    WindowFixture f;
    // The window must be on screen before the button's size is compared and a real mouse click is
    // simulated on it.
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    auto* button = f.window->findChild<QPushButton*>(key);
    QVERIFY(button);
    QCOMPARE(button->text(), tone);
    QCOMPARE(button->size(), QSize(33, 33));
    // Dropping what the set-up sent lets the comparison of the whole list prove that the click
    // caused exactly one engine call.
    f.engine->calls.clear();
    const QStringList logBefore = f.logLines();

    QTest::mouseClick(button, Qt::LeftButton);

    // No call is up: the tone goes to the engine all the same.
    QCOMPARE(f.engine->calls, QStringList{QStringLiteral("SendTone(1,%1)").arg(tone)});
    QCOMPARE(f.logLines(), logBefore);
    // The label is for tones received from the other side, so a tone sent from the keypad leaves
    // its initial dots alone.
    QCOMPARE(f.ui().UserInputLabel->text(), QStringLiteral("..."));
}

// Tones are given as character codes: 35 and 42 are written as numbers, while '0' and '9' become
// 48 and 57 in the int list. The last row checks that several tones keep the order in which they
// arrived.
void TestInCallControls::receivedToneIsAppended_data()
{
    QTest::addColumn<QList<int>>("tones");
    QTest::addColumn<QString>("shown");
    QTest::addRow("35 is #") << QList<int>{35} << QStringLiteral("#");
    QTest::addRow("42 is *") << QList<int>{42} << QStringLiteral("*");
    QTest::addRow("digits") << QList<int>{'0', '9'} << QStringLiteral("09");
    QTest::addRow("in order") << QList<int>{'1', '2', 35, 42, '7'} << QStringLiteral("12#*7");
}

void TestInCallControls::receivedToneIsAppended()
{
    QFETCH(QList<int>, tones);
    QFETCH(QString, shown);
    WindowFixture f;
    for (int tone : tones)
        emit f.engine->OnToneReceived(tone, 17, 1);
    QCOMPARE(f.form().Calls().GetLine(1).UserInputString, shown);
    // The first tone replaces the initial dots instead of following them: a single 35 must give
    // "#", not "...#".
    QCOMPARE(f.ui().UserInputLabel->text(), shown);
    QVERIFY(f.boxes.isEmpty());
}

void TestInCallControls::tonesOnHiddenLineAppearWhenShown()
{
    WindowFixture f;
    emit f.engine->OnToneReceived('1', 3, 1);
    emit f.engine->OnToneReceived('5', 4, 2);
    emit f.engine->OnToneReceived(42, 4, 2);
    QCOMPARE(f.ui().UserInputLabel->text(), QStringLiteral("1"));
    QCOMPARE(f.form().Calls().GetLine(2).UserInputString, QStringLiteral("5*"));

    showLine(f, 2);
    QCOMPARE(f.ui().UserInputLabel->text(), QStringLiteral("5*"));
    emit f.engine->OnToneReceived(35, 4, 2);
    QCOMPARE(f.ui().UserInputLabel->text(), QStringLiteral("5*#"));

    showLine(f, 1);
    QCOMPARE(f.ui().UserInputLabel->text(), QStringLiteral("1"));
}

void TestInCallControls::toneOnUnknownLineChangesNothing()
{
    WindowFixture f;
    // The lines are numbered 1 to 6, so 7 is the first number past the end. The event must end in
    // one error text, with no line's string and no label touched.
    emit f.engine->OnToneReceived('1', 3, 7);
    QCOMPARE(f.errorTexts(), QStringList{QStringLiteral("Linha inexistente: 7.")});
    for (const TLineInfo& line : f.form().Calls().lines())
        QVERIFY(line.UserInputString.isEmpty());
    QCOMPARE(f.ui().UserInputLabel->text(), QStringLiteral("..."));
}

void TestInCallControls::newEstablishedCallStartsEmpty_data()
{
    QTest::addColumn<int>("line");
    QTest::addRow("shown line") << 1;
    QTest::addRow("line not shown") << 3;
}

// Checks when the received digits are dropped: the end of a call keeps them readable, and only the
// next established call empties them. The order of events here is therefore the point of the test.
void TestInCallControls::newEstablishedCallStartsEmpty()
{
    QFETCH(int, line);
    WindowFixture f;
    emit f.engine->OnToneReceived('4', 9, line);
    emit f.engine->OnToneReceived(35, 9, line);
    emit f.engine->OnClearedCall(QStringLiteral("Cleared"), 0, line);
    // Clearing the call leaves "4#" in place, so the digits can still be read after the other side
    // has hung up.
    QCOMPARE(f.form().Calls().GetLine(line).UserInputString, QStringLiteral("4#"));

    emit f.engine->OnEstablishedCall(QStringLiteral("Established"), line);
    QVERIFY(f.form().Calls().GetLine(line).UserInputString.isEmpty());
    showLine(f, line);
    QCOMPARE(f.ui().UserInputLabel->text(), QString());
    emit f.engine->OnToneReceived('7', 9, line);
    QCOMPARE(f.ui().UserInputLabel->text(), QStringLiteral("7"));
}

// The caption names what the next press will do: "Reter" while the call is not held, "Recuperar"
// while it is. Each press flips the line's flag and the caption immediately.
void TestInCallControls::holdTwice()
{
    WindowFixture f;
    establish(f, 1, {{5, QStringLiteral("sip:200@pbx")}});
    showLine(f, 1);
    QCOMPARE(f.ui().HoldButton->text(), QStringLiteral("Reter"));
    f.engine->calls.clear();
    const QStringList logBefore = f.logLines();

    f.ui().HoldButton->click();
    QCOMPARE(f.ui().HoldButton->text(), QStringLiteral("Recuperar"));
    QVERIFY(f.form().Calls().GetLine(1).IsCallHeld);
    QCOMPARE(f.engine->calls, QStringList{QStringLiteral("HoldRetrieveCall(1)")});

    f.ui().HoldButton->click();
    QCOMPARE(f.ui().HoldButton->text(), QStringLiteral("Reter"));
    QVERIFY(!f.form().Calls().GetLine(1).IsCallHeld);
    // QStringList(2, text) holds the same entry twice. Hold and retrieve are one toggling engine
    // operation, so the two presses must send identical calls and only the line's flag tells the
    // directions apart.
    QCOMPARE(f.engine->calls, QStringList(2, QStringLiteral("HoldRetrieveCall(1)")));
    // The button does not wait for the engine and logs nothing itself.
    QCOMPARE(f.logLines(), logBefore);
}

// A call that ends on hold leaves no hold flag behind for the line's next call.
void TestInCallControls::newCallAfterHeldCallStartsRetained()
{
    WindowFixture f;
    emit f.engine->OnEstablishedCall(QStringLiteral("Established"), 1);
    f.ui().HoldButton->click();
    QCOMPARE(f.ui().HoldButton->text(), QStringLiteral("Recuperar"));

    emit f.engine->OnClearedCall(QStringLiteral("Cleared"), 0, 1);
    // The flag has to fall when the call is cleared. Because the engine operation is a toggle, a
    // flag left over would make the next call's first press read as a retrieve while the engine
    // was asked to hold.
    QVERIFY(!f.form().Calls().GetLine(1).IsCallHeld);
    emit f.engine->OnEstablishedCall(QStringLiteral("Established"), 1);
    QCOMPARE(f.ui().HoldButton->text(), QStringLiteral("Reter"));
    f.engine->calls.clear();
    f.ui().HoldButton->click();
    QCOMPARE(f.ui().HoldButton->text(), QStringLiteral("Recuperar"));
    QCOMPARE(f.engine->calls, QStringList{QStringLiteral("HoldRetrieveCall(1)")});
}

void TestInCallControls::holdCaptionFollowsShownLine()
{
    WindowFixture f;
    establish(f, 1, {{5, QStringLiteral("sip:200@pbx")}});
    establish(f, 2, {{6, QStringLiteral("sip:300@pbx")}});
    showLine(f, 1);
    f.ui().HoldButton->click();
    showLine(f, 2);
    QCOMPARE(f.ui().HoldButton->text(), QStringLiteral("Reter"));
    showLine(f, 1);
    QCOMPARE(f.ui().HoldButton->text(), QStringLiteral("Recuperar"));
    QVERIFY(!f.form().Calls().GetLine(2).IsCallHeld);
}

// The event carries its state as an int, and zero alone means retrieved. The -1 row guards against
// comparing with 1, which would log a held line as recovered.
void TestInCallControls::holdEventIsLogged_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("isHeld");
    QTest::addColumn<QString>("logged");
    QTest::addRow("held") << 2 << 1 << QStringLiteral("Linha: 2 Aguardando");
    QTest::addRow("retrieved") << 3 << 0 << QStringLiteral("Linha: 3 Recuperada");
    QTest::addRow("any non-zero is held") << 6 << -1 << QStringLiteral("Linha: 6 Aguardando");
}

void TestInCallControls::holdEventIsLogged()
{
    QFETCH(int, line);
    QFETCH(int, isHeld);
    QFETCH(QString, logged);
    WindowFixture f;
    emit f.engine->OnHoldCall(line, isHeld);
    QCOMPARE(f.logLines().constLast(), logged);
    // The engine's hold event is only written to the log. The flag belongs to the button press, so
    // an event reporting a held line still leaves IsCallHeld false.
    QVERIFY(!f.form().Calls().GetLine(line).IsCallHeld);
}

// Each row gives the text typed, the way the dialog is closed and the exact engine calls expected.
// An empty expected list means that closing the dialog that way must send nothing, even though an
// address was typed.
void TestInCallControls::transfer_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("OK") << QStringLiteral("sip:300@pbx") << QStringLiteral("ok")
                        << QStringList{QStringLiteral("TransferCall(1,sip:300@pbx)")};
    // An empty address is not held back by the window: OK passes it on and the engine receives an
    // empty target.
    QTest::addRow("OK with empty address")
        << QString() << QStringLiteral("ok") << QStringList{QStringLiteral("TransferCall(1,)")};
    QTest::addRow("Enter presses OK") << QStringLiteral("301") << QStringLiteral("enter")
                                      << QStringList{QStringLiteral("TransferCall(1,301)")};
    QTest::addRow("Cancelar") << QStringLiteral("302") << QStringLiteral("cancel") << QStringList();
    QTest::addRow("Esc") << QStringLiteral("303") << QStringLiteral("esc") << QStringList();
}

void TestInCallControls::transfer()
{
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    WindowFixture f;
    establish(f, 1, {{5, QStringLiteral("sip:200@pbx")}});
    showLine(f, 1);
    f.engine->calls.clear();
    const QStringList logBefore = f.logLines();
    // The checks inside the handler count only if it ran, so this flag proves that the press
    // really opened the dialog. In the two cancelling rows the empty call list would otherwise
    // match even with no dialog.
    bool shown = false;
    // The handler is registered before the press because the checks right after the press expect
    // the dialog to be answered and closed already.
    onNextModal<TTransferForm>([&](TTransferForm* form) {
        shown = true;
        QTest::keyClicks(form->TransferToEdit(), typed);
        if (action == QLatin1String("ok"))
            QTest::mouseClick(form->OkButton(), Qt::LeftButton);
        else if (action == QLatin1String("cancel"))
            QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
        else if (action == QLatin1String("enter"))
            QTest::keyClick(form->TransferToEdit(), Qt::Key_Return);
        else
            QTest::keyClick(form->TransferToEdit(), Qt::Key_Escape);
    });

    f.ui().TransferButton->click();

    QVERIFY(shown);
    QCOMPARE(f.engine->calls, expected);
    QCOMPARE(f.logLines(), logBefore);
    // The dialog is a child of the window while it is open, so this checks that it is destroyed
    // after each use and does not pile up on the window.
    QVERIFY(f.window->findChildren<TTransferForm*>().isEmpty());
}

void TestInCallControls::consultTransfer_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("error");
    QTest::addRow("line 5") << QStringLiteral("Linha5") << QStringLiteral("ok")
                            << QStringList{QStringLiteral("TransferCallToLine(1,5)")} << QString();
    QTest::addRow("line 3, held") << QStringLiteral("Linha3") << QStringLiteral("ok")
                                  << QStringList{QStringLiteral("TransferCallToLine(1,3)")} << QString();
    QTest::addRow("back to the address") << QStringLiteral("Endereço") << QStringLiteral("ok")
                                         << QStringList{QStringLiteral("TransferCall(1,sip:300@pbx)")} << QString();
    QTest::addRow("Cancelar") << QStringLiteral("Linha5") << QStringLiteral("cancel") << QStringList() << QString();
    // The choice is valid when made but stale when OK is pressed. The line's state must be checked
    // again at that moment, giving an error text and no engine call.
    QTest::addRow("line 5 ends meanwhile") << QStringLiteral("Linha5") << QStringLiteral("cleared") << QStringList()
                                           << QStringLiteral("A linha 5 não tem chamada estabelecida.");
}

// Lines with an established call are offered beside the address; one chosen hands the shown line's call to it.
void TestInCallControls::consultTransfer()
{
    QFETCH(QString, choice);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);
    WindowFixture f;
    establish(f, 1, {{5, QStringLiteral("sip:200@pbx")}});
    establish(f, 3, {{7, QStringLiteral("sip:203@pbx")}});
    emit f.engine->OnHoldCall(3, 1);
    establish(f, 5, {{9, QStringLiteral("sip:205@pbx")}});
    // Still ringing out: nothing to hand a call to yet.
    showLine(f, 4);
    f.form().Calls().PlaceCall(QStringLiteral("sip:204@pbx"));
    showLine(f, 1);
    f.engine->calls.clear();
    QStringList items;
    bool addressEnabled = true;
    onNextModal<TTransferForm>([&](TTransferForm* form) {
        QComboBox* combo = form->ConsultLineComboBox();
        QVERIFY(combo->isVisible());
        // The combo box must end to the left of the OK button, so that showing it does not cover
        // the button.
        QVERIFY(combo->geometry().right() < form->OkButton()->geometry().left());
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        // The address is typed before a line is chosen, while the box is enabled. The row that
        // goes back to the address then also proves that the typed text survives the detour.
        QTest::keyClicks(form->TransferToEdit(), QStringLiteral("sip:300@pbx"));
        // Choosing Linha3 first makes the next selection a real change for the address row, so
        // that row checks that the address box is enabled again and not merely that it started
        // enabled.
        combo->setCurrentIndex(combo->findText(QStringLiteral("Linha3")));
        combo->setCurrentIndex(combo->findText(choice));
        addressEnabled = form->TransferToEdit()->isEnabled();
        // Emitted with the dialog still open and Linha5 selected, after which OK is pressed as
        // usual.
        if (action == QLatin1String("cleared"))
            emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 5);
        (action == QLatin1String("cancel") ? form->CancelButton() : form->OkButton())->click();
    });

    f.ui().TransferButton->click();

    QCOMPARE(items, (QStringList{QStringLiteral("Endereço"), QStringLiteral("Linha3"), QStringLiteral("Linha5")}));
    QCOMPARE(addressEnabled, choice == QStringLiteral("Endereço"));
    // Filtering on "Transfer" keeps both transfer operations and ignores other calls the engine
    // may have recorded meanwhile.
    QCOMPARE(f.engine->calls.filter(QStringLiteral("Transfer")), expected);
    QCOMPARE(f.errorTexts(), error.isEmpty() ? QStringList() : QStringList{error});
}

void TestInCallControls::transferDialog()
{
    WindowFixture f;
    f.window->show();
    // All the real checks sit in the handler, so without this flag the test would pass when no
    // dialog opened.
    bool checked = false;
    onNextModal<TTransferForm>([&](TTransferForm* form) {
        checked = true;
        QCOMPARE(form->windowTitle(), QStringLiteral("Transferir"));
        QCOMPARE(form->size(), QSize(294, 80));
        QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(form->windowFlags() & Qt::WindowSystemMenuHint));
        QCOMPARE(form->parentWidget(), f.window.get());
        QCOMPARE(form->OkButton()->text(), QStringLiteral("OK"));
        // Being the default button is what lets Enter in the address box confirm the transfer.
        QVERIFY(form->OkButton()->isDefault());
        QCOMPARE(form->CancelButton()->text(), QStringLiteral("Cancelar"));
        QVERIFY(form->TransferToEdit()->text().isEmpty());
        // No other line has a call: the dialog is the address box alone.
        QVERIFY(form->ConsultLineComboBox()->isHidden());
        QVERIFY(centredOn(form, f.window.get()));
        form->CancelButton()->click();
    });
    f.ui().TransferButton->click();
    QVERIFY(checked);
}

void TestInCallControls::joinList_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("items");
    for (int current = 1; current <= 6; ++current) {
        QStringList items;
        for (int i = 1; i <= 6; ++i) {
            if (i != current)
                items.append(QStringLiteral("Linha%1").arg(i));
        }
        QTest::addRow("line %d", current) << current << items;
    }
}

void TestInCallControls::joinList()
{
    QFETCH(int, current);
    QFETCH(QStringList, items);
    TJoinForm form;
    // Before a current line is set the list has no selection, and 0 stands for that, as line
    // numbers start at 1.
    QCOMPARE(form.GetSelectedLineId(), 0);
    // A second set-up replaces the first list.
    form.SetCurrentLineId(current == 1 ? 2 : 1);
    form.SetCurrentLineId(current);

    QComboBox* combo = form.LineComboBox();
    QStringList listed;
    for (int i = 0; i < combo->count(); ++i) {
        listed.append(combo->itemText(i));
        // mid(5) cuts off the five letters of "Linha", so "Linha4" gives 4. The number stored with
        // each entry must match its text, since positions shift by one after the omitted line.
        QCOMPARE(combo->itemData(i).toInt(), combo->itemText(i).mid(5).toInt());
    }
    QCOMPARE(listed, items);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(form.GetSelectedLineId(), items.first().mid(5).toInt());

    combo->setCurrentIndex(4);
    QCOMPARE(form.GetSelectedLineId(), items.last().mid(5).toInt());
}

void TestInCallControls::joinDialog()
{
    WindowFixture f;
    f.window->show();
    bool checked = false;
    onNextModal<TJoinForm>([&](TJoinForm* form) {
        checked = true;
        QCOMPARE(form->windowTitle(), QStringLiteral("Juntar"));
        QCOMPARE(form->size(), QSize(354, 82));
        QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!form->LineComboBox()->isEditable());
        QCOMPARE(form->OkButton()->text(), QStringLiteral("OK"));
        QCOMPARE(form->CancelButton()->text(), QStringLiteral("Cancelar"));
        // Both properties must be off: in a QDialog an autoDefault button also reacts to Enter
        // when it has the focus, and the checks below require that Enter chooses nothing.
        for (QPushButton* button : {form->OkButton(), form->CancelButton()})
            QVERIFY(!button->isDefault() && !button->autoDefault());
        QVERIFY(centredOn(form, f.window.get()));
        // Enter chooses nothing, whether on the list or on a focused button.
        QTest::keyClick(form->LineComboBox(), Qt::Key_Return);
        form->OkButton()->setFocus();
        QTest::keyClick(form->OkButton(), Qt::Key_Return);
        QVERIFY(form->isVisible());
        form->CancelButton()->click();
    });
    f.ui().JoinButton->click();
    QVERIFY(checked);
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(f.engine->count(QStringLiteral("JoinToCurrentCall")), 0);
}

// A join on an established line moves its parties into the shown line, refreshes the list and
// sends a single engine call. The source line loses only its connections.
void TestInCallControls::joinMovesConnectionsOfEstablishedCall()
{
    WindowFixture f;
    establish(f, 2, {{21, QStringLiteral("sip:a@pbx")}});
    establish(f, 5, {{51, QStringLiteral("sip:b@pbx")}, {52, QStringLiteral("sip:c@pbx")}});
    showLine(f, 2);
    const QString line5Caption = f.form().LinePanel().GetLineButton(5)->text();
    f.engine->calls.clear();
    onNextModal<TJoinForm>([](TJoinForm* form) {
        form->LineComboBox()->setCurrentIndex(form->LineComboBox()->findText(QStringLiteral("Linha5")));
        QTest::mouseClick(form->OkButton(), Qt::LeftButton);
    });

    f.ui().JoinButton->click();

    // The window announces the chosen line in an information box whose whole text is the line
    // number.
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(f.boxes[0].kind, MessageBoxes::Kind::Information);
    QCOMPARE(f.boxes[0].text, QStringLiteral("5"));
    const QMap<int, QString> joined = {
        {21, QStringLiteral("sip:a@pbx")}, {51, QStringLiteral("sip:b@pbx")}, {52, QStringLiteral("sip:c@pbx")}};
    QCOMPARE(f.form().Calls().GetLine(2).Connections, joined);
    QVERIFY(f.form().Calls().GetLine(5).Connections.isEmpty());
    QCOMPARE(listedConnections(f), (QStringList{QStringLiteral("21=sip:a@pbx"), QStringLiteral("51=sip:b@pbx"),
                                                QStringLiteral("52=sip:c@pbx")}));
    // Rows count from 0, so 2 is the last of the three: the selection ends on the last connection
    // listed.
    QCOMPARE(f.ui().ConnectionsListBox->currentRow(), 2);
    QCOMPARE(f.engine->calls, QStringList{QStringLiteral("JoinToCurrentCall(5)")});
    // The joined line keeps its flags and its button.
    QVERIFY(f.form().Calls().GetLine(5).IsCallEstablished);
    QCOMPARE(f.form().LinePanel().GetLineButton(5)->text(), line5Caption);
    QCOMPARE(f.form().Calls().currentLineId(), 2);
}

void TestInCallControls::joinedPartyLeaving_data()
{
    QTest::addColumn<int>("joinResult");
    QTest::addColumn<int>("reportedLine");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("line2Count");
    QTest::addColumn<int>("line5Count");
    // After a join the engine still names the party's own line.
    QTest::addRow("joined, reported on its own line")
        << 1 << 5 << QStringList{QStringLiteral("21=sip:a@pbx"), QStringLiteral("52=sip:c@pbx")} << 2 << 0;
    QTest::addRow("joined, reported on the line it was joined into")
        << 1 << 2 << QStringList{QStringLiteral("21=sip:a@pbx"), QStringLiteral("52=sip:c@pbx")} << 2 << 0;
    QTest::addRow("join refused, the party stays on its own line")
        << 0 << 5 << QStringList{QStringLiteral("21=sip:a@pbx")} << 1 << 1;
}

void TestInCallControls::joinedPartyLeaving()
{
    QFETCH(int, joinResult);
    QFETCH(int, reportedLine);
    QFETCH(QStringList, listed);
    QFETCH(int, line2Count);
    QFETCH(int, line5Count);
    WindowFixture f;
    // The scripted answer must be set before the join is pressed: 1 accepts it and 0 refuses it.
    f.engine->joinResult = joinResult;
    establish(f, 2, {{21, QStringLiteral("sip:a@pbx")}});
    establish(f, 5, {{51, QStringLiteral("sip:b@pbx")}, {52, QStringLiteral("sip:c@pbx")}});
    showLine(f, 2);
    onNextModal<TJoinForm>([](TJoinForm* form) {
        form->LineComboBox()->setCurrentIndex(form->LineComboBox()->findText(QStringLiteral("Linha5")));
        form->OkButton()->click();
    });
    f.ui().JoinButton->click();

    emit f.engine->OnClearedConnection(51, reportedLine);

    QCOMPARE(listedConnections(f), listed);
    QCOMPARE(f.form().Calls().GetLine(2).Connections.size(), line2Count);
    QCOMPARE(f.form().Calls().GetLine(5).Connections.size(), line5Count);
    // Looks on both lines, because the number must be gone wherever it was held, whichever line
    // the event named.
    QVERIFY(!f.form().Calls().GetLine(2).Connections.contains(51) &&
            !f.form().Calls().GetLine(5).Connections.contains(51));
}

void TestInCallControls::joinWithoutEstablishedCallOnlyShowsNumber()
{
    WindowFixture f;
    establish(f, 2, {{21, QStringLiteral("sip:a@pbx")}});
    connectParties(f, 5, {{51, QStringLiteral("sip:b@pbx")}});
    showLine(f, 2);
    f.engine->calls.clear();
    onNextModal<TJoinForm>([](TJoinForm* form) {
        form->LineComboBox()->setCurrentIndex(form->LineComboBox()->findText(QStringLiteral("Linha5")));
        form->OkButton()->click();
    });

    f.ui().JoinButton->click();

    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(f.boxes[0].text, QStringLiteral("5"));
    QCOMPARE(f.form().Calls().GetLine(2).Connections.size(), 1);
    QCOMPARE(f.form().Calls().GetLine(5).Connections.size(), 1);
    QCOMPARE(listedConnections(f), QStringList{QStringLiteral("21=sip:a@pbx")});
    // The box with the number still appears, but the connections stay where they are and the
    // engine is not asked to join.
    QVERIFY(f.engine->calls.isEmpty());
}

void TestInCallControls::joinCancelledDoesNothing()
{
    WindowFixture f;
    establish(f, 1, {{11, QStringLiteral("sip:a@pbx")}});
    establish(f, 2, {{21, QStringLiteral("sip:b@pbx")}});
    showLine(f, 1);
    f.engine->calls.clear();
    bool preselected = false;
    onNextModal<TJoinForm>([&](TJoinForm* form) {
        preselected = form->GetSelectedLineId() == 2;
        form->CancelButton()->click();
    });

    f.ui().JoinButton->click();

    QVERIFY(preselected);
    QVERIFY(f.boxes.isEmpty());
    QVERIFY(f.engine->calls.isEmpty());
    QCOMPARE(f.form().Calls().GetLine(2).Connections.size(), 1);
}

void TestInCallControls::joinKeepsListedConnectionOnClash()
{
    WindowFixture f;
    establish(f, 1, {{7, QStringLiteral("sip:first@pbx")}});
    establish(f, 3, {{7, QStringLiteral("sip:stale@pbx")}, {8, QStringLiteral("sip:second@pbx")}});
    showLine(f, 1);
    f.engine->calls.clear();
    onNextModal<TJoinForm>([](TJoinForm* form) {
        form->LineComboBox()->setCurrentIndex(1); // Linha3
        form->OkButton()->click();
    });

    f.ui().JoinButton->click();

    const QMap<int, QString> joined = {{7, QStringLiteral("sip:first@pbx")}, {8, QStringLiteral("sip:second@pbx")}};
    QCOMPARE(f.form().Calls().GetLine(1).Connections, joined);
    QVERIFY(f.form().Calls().GetLine(3).Connections.isEmpty());
    QCOMPARE(f.engine->calls, QStringList{QStringLiteral("JoinToCurrentCall(3)")});
    QVERIFY(f.errorTexts().isEmpty());
}

void TestInCallControls::volumeBarsWriteEngine_data()
{
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expected");
    QTest::addRow("speaker") << QStringLiteral("SoundVolumeBar") << 30 << QStringLiteral("SetPlaybackVolume(30)");
    QTest::addRow("speaker off") << QStringLiteral("SoundVolumeBar") << 0 << QStringLiteral("SetPlaybackVolume(0)");
    QTest::addRow("microphone") << QStringLiteral("RecordVolumeBar") << 100 << QStringLiteral("SetRecordVolume(100)");
    // The slider's range ends at 100, so setting 250 moves it to 100 and that is the value the
    // engine gets.
    QTest::addRow("microphone clamped") << QStringLiteral("RecordVolumeBar") << 250
                                        << QStringLiteral("SetRecordVolume(100)");
}

void TestInCallControls::volumeBarsWriteEngine()
{
    QFETCH(QString, bar);
    QFETCH(int, position);
    QFETCH(QString, expected);
    WindowFixture f;
    auto* slider = f.window->findChild<QSlider*>(bar);
    QVERIFY(slider);
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->tickInterval(), 10);
    f.engine->calls.clear();
    // A slider reports only a change of value, so a row's position must differ from the bar's
    // starting 50 or no call would be recorded.
    slider->setValue(position);
    QCOMPARE(f.engine->calls, QStringList{expected});
}

void TestInCallControls::startupVolumesAreClamped()
{
    // The function passed here scripts the engine's volumes before the window reads them at
    // start-up, which is why they cannot be set on the fixture afterwards.
    WindowFixture f({true,
                     false,
                     [](ScriptedKestPhone& e) {
                         e.playbackVolume = 150;
                         e.recordVolume = 80;
                     },
                     {}});
    QCOMPARE(f.ui().SoundVolumeBar->value(), 100);
    QCOMPARE(f.ui().RecordVolumeBar->value(), 80);
    // The 150 is cut to the bar's 100, and moving the bar writes 100 back, so the engine and the
    // bar agree again.
    QCOMPARE(f.engine->playbackVolume, 100);
    QCOMPARE(f.engine->count(QStringLiteral("SetPlaybackVolume(100)")), 1);
    // 80 needs no clamping, but it still moves the bar away from 50, so it is written back too.
    QCOMPARE(f.engine->count(QStringLiteral("SetRecordVolume(80)")), 1);

    // A volume equal to the designed 50 moves no bar, so nothing is written back.
    WindowFixture plain;
    QCOMPARE(plain.engine->count(QStringLiteral("SetPlaybackVolume")), 0);
    QCOMPARE(plain.engine->count(QStringLiteral("SetRecordVolume")), 0);
}

void TestInCallControls::muteBoxesWriteEngine_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("operation");
    QTest::addRow("Audio") << QStringLiteral("SpeakerVolumeBox") << QStringLiteral("SetPlaybackMuted");
    QTest::addRow("Microfone") << QStringLiteral("MicrophoneVolumeBox") << QStringLiteral("SetRecordMuted");
}

void TestInCallControls::muteBoxesWriteEngine()
{
    QFETCH(QString, box);
    QFETCH(QString, operation);
    WindowFixture f;
    auto* check = f.window->findChild<QCheckBox*>(box);
    QVERIFY(check);
    // A ticked box means the sound is on, the reverse of the engine's muted argument: the first
    // click unticks it and sends 1, the second ticks it and sends 0.
    QVERIFY(check->isChecked());
    f.engine->calls.clear();
    check->click();
    check->click();
    QCOMPARE(f.engine->calls, (QStringList{operation + QStringLiteral("(1)"), operation + QStringLiteral("(0)")}));
}

// Each row sends one level event and gives the value expected on both bars, so the bar not
// addressed must still read 700. Zero selects the speaker and any other number the microphone.
void TestInCallControls::levelBars_data()
{
    QTest::addColumn<int>("isMicrophone");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("sound");
    QTest::addColumn<int>("record");
    // Both bars stand at 700 before the event.
    QTest::addRow("speaker") << 0 << 1200 << 1200 << 700;
    QTest::addRow("microphone") << 1 << 32767 << 700 << 32767;
    QTest::addRow("any non-zero is the microphone") << 2 << 5 << 700 << 5;
    QTest::addRow("silence") << 0 << 0 << 0 << 700;
    // 32767 is the top of the bars, so 40000 is cut down to it, just as -3 in the next row is
    // raised to 0.
    QTest::addRow("louder shows full") << 0 << 40000 << 32767 << 700;
    QTest::addRow("below zero shows empty") << 1 << -3 << 700 << 0;
}

void TestInCallControls::levelBars()
{
    QFETCH(int, isMicrophone);
    QFETCH(int, level);
    QFETCH(int, sound);
    QFETCH(int, record);
    WindowFixture f;
    QCOMPARE(f.ui().SoundLevelBar->maximum(), 32767);
    QCOMPARE(f.ui().RecordLevelBar->maximum(), 32767);
    // Starting both bars at 700 makes an untouched bar distinguishable from an emptied one. It
    // also exposes missing clamping, since QProgressBar ignores a value outside its range and
    // would stay at 700.
    emit f.engine->OnVolumeUpdated(0, 700);
    emit f.engine->OnVolumeUpdated(1, 700);
    emit f.engine->OnVolumeUpdated(isMicrophone, level);
    QCOMPARE(f.ui().SoundLevelBar->value(), sound);
    QCOMPARE(f.ui().RecordLevelBar->value(), record);
}

// Generates the main function with a QApplication, which the widgets need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestInCallControls)
#include "tst_in_call_controls.moc"
