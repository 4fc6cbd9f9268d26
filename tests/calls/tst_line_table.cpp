// The six lines: their state as the buttons show it, line selection, and the connection list.
#include "telephony/TIncomingCallForm.h"
#include "tests/support/WindowFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <limits>

namespace {

// Gives the item texts in row order, so one comparison with an expected QStringList checks the
// count, order and wording of the rows together. An empty list gives an empty QStringList.
QStringList listTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// Reads the selected items and not the current row, because clearSelection() on a list leaves the
// current item in place. With nothing selected the result is -1, which the tests tell apart from
// row 0.
int selectedRow(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.constFirst());
}

// Bold type marks a line button as chosen. The tests check it apart from currentLineId(), since
// the two can differ after a switch that the engine reports.
bool isBold(const QPushButton* button)
{
    return button->font().bold();
}

// Runs one step of a line script on line 1 (the shown line).
void runStep(WindowFixture& f, const QString& step)
{
    // Dialling goes through the address box and the call button as an operator would do it, so the
    // address must be set before the click.
    if (step == QLatin1String("dial")) {
        f.ui().AddressComboBox->setEditText(QStringLiteral("sip:100@pbx"));
        QTest::mouseClick(f.ui().StartCallBtn, Qt::LeftButton);
    } else if (step == QLatin1String("established")) {
        emit f.engine->OnEstablishedCall(QStringLiteral("Established"), 1);
    } else if (step == QLatin1String("cleared")) {
        emit f.engine->OnClearedCall(QStringLiteral("Cleared"), 0, 1);
    } else if (step == QLatin1String("held")) {
        // The hold flag belongs to the in-call controls; only its effect on the buttons is looked at here.
        f.ui().HoldButton->click();
    } else if (step == QLatin1String("tones")) {
        for (const char tone : {'1', '2', '#'})
            emit f.engine->OnToneReceived(tone, 5, 1);
    } else if (step == QLatin1String("hangup")) {
        // This is the same click as in "dial", without an address. What the button does depends on
        // the state the earlier steps left the line in.
        QTest::mouseClick(f.ui().StartCallBtn, Qt::LeftButton);
    } else {
        // QFAIL returns from this helper and not from the test function, so lineStates() may still
        // run its remaining steps and checks after the row has been marked as failed.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

} // namespace

// Each test builds its own WindowFixture, so no line, log or engine record carries over from one
// test or data row to the next. Input comes in as widget clicks or as signals emitted from the
// fixture's engine. Results are read from the widgets, from the line table behind Calls(), and
// from the calls the engine recorded. Nothing waits between an emit and the checks after it, so
// the window's handlers must have finished when emit returns.
class TestLineTable : public QObject
{
    Q_OBJECT

private slots:
    void linesAtStartup();
    void lineStates_data();
    void lineStates();
    void establishedOnOtherLineOnlyChangesItsButton();
    void getLineButton_data();
    void getLineButton();
    void getLineOutsideRangeIsAnError_data();
    void getLineOutsideRangeIsAnError();
    void lineButtonSelectsInTwoStages();
    void engineSwitchKeepsBoldButton();
    void connectionAddressDependsOnDirection_data();
    void connectionAddressDependsOnDirection();
    void connectionSelection_data();
    void connectionSelection();
    void hangUpChoice_data();
    void hangUpChoice();
    void duplicateConnectionIsRefused();
    void connectionsOfHiddenLineOnlyChangeItsMap();
    void refreshListsConnectionsOfSwitchedLine();
    void eventsNamingBadLinesChangeNothing_data();
    void eventsNamingBadLinesChangeNothing();
};

void TestLineTable::linesAtStartup()
{
    WindowFixture f;
    TSipPhoneForm& w = f.form();
    QCOMPARE(int(w.Calls().lines().size()), 6);
    // Line ids run from 1 to 6 while lines() is indexed from 0, so GetLine(1) is lines()[0] and
    // GetLine(6) is lines()[5].
    for (int n = 1; n <= 6; ++n) {
        const TLineInfo& line = w.Calls().GetLine(n);
        QCOMPARE(line.Id, n);
        QVERIFY(line.Connections.isEmpty());
        QVERIFY(!line.IsCallEstablished && !line.IsCallHeld && !line.IsCallPlayStarted && !line.IsCallRecordStarted &&
                !line.IsCalling);
        QVERIFY(line.UserInputString.isEmpty());
        // Button 1 is expected to be bold and the other five plain, in step with the current line
        // being 1.
        QCOMPARE(isBold(w.LinePanel().GetLineButton(n)), n == 1);
    }
    QCOMPARE(w.Calls().currentLineId(), 1);
    // Compares addresses and not contents: GetCurrentLine() must refer to the entry inside the
    // table, so that a change made through it is a change to the line itself.
    QCOMPARE(&w.Calls().GetCurrentLine(), &w.Calls().lines()[0]);
    // The engine's current line is not set at start-up.
    QCOMPARE(f.engine->count(QStringLiteral("SetCurrentLine")), 0);
}

void TestLineTable::lineStates_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("lineCaption");
    QTest::addColumn<QString>("callCaption");
    QTest::addColumn<bool>("callButtonsShown"); // hold, transfer and join
    QTest::addColumn<QString>("holdCaption");
    QTest::addColumn<bool>("addressEnabled");
    QTest::addColumn<bool>("calling");
    QTest::addColumn<bool>("established");

    const QString line = QStringLiteral("Linha 1");
    const QString inCall = QStringLiteral("[x]Linha 1");
    const QString ligar = QStringLiteral("Ligar");
    const QString desligar = QStringLiteral("Desligar");
    const QString reter = QStringLiteral("Reter");
    const QString recuperar = QStringLiteral("Recuperar");
    // While dialling, the button already offers "Desligar" and the address box is locked, but the
    // line caption has no "[x]" and the in-call buttons stay hidden. Those change when the engine
    // reports the call established, which also turns IsCalling off.
    QTest::addRow("dialling") << QStringList{"dial"} << line << desligar << false << reter << false << true << false;
    QTest::addRow("established") << QStringList{"dial", "established"} << inCall << desligar << true << reter << false
                                 << false << true;
    // The expected values equal those of the "established" row: the second click asks for a
    // hang-up, and the captions and flags wait for the cleared event.
    QTest::addRow("call button leaves state to the engine") << QStringList{"dial", "established", "hangup"} << inCall
                                                            << desligar << true << reter << false << false << true;
    // A call that ends before it was established must still unlock the address box and clear
    // IsCalling, or the operator could not dial again.
    QTest::addRow("cleared while dialling")
        << QStringList{"dial", "cleared"} << line << ligar << false << reter << true << false << false;
    QTest::addRow("cleared after established")
        << QStringList{"dial", "established", "cleared"} << line << ligar << false << reter << true << false << false;
    QTest::addRow("held") << QStringList{"dial", "established", "held"} << inCall << desligar << true << recuperar
                          << false << false << true;
    // Holding turns the caption to "Recuperar". After the call is cleared and another one
    // established it must read "Reter" again, which fails if the hold state of the first call
    // leaks into the second.
    QTest::addRow("next call after a held one starts with Reter")
        << QStringList{"dial", "established", "held", "cleared", "dial", "established"} << inCall << desligar << true
        << reter << false << false << true;
    // There is no "dial" step, so IsCalling was never set. The established event alone must lock
    // the address box, show the in-call buttons and turn the call button to "Desligar".
    QTest::addRow("incoming call established")
        << QStringList{"established"} << inCall << desligar << true << reter << false << false << true;
}

void TestLineTable::lineStates()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, lineCaption);
    QFETCH(QString, callCaption);
    QFETCH(bool, callButtonsShown);
    QFETCH(QString, holdCaption);
    QFETCH(bool, addressEnabled);
    QFETCH(bool, calling);
    QFETCH(bool, established);

    WindowFixture f;
    for (const QString& step : steps)
        runStep(f, step);
    const TSipPhoneFormUi& ui = f.ui();
    const TLineInfo& line = f.form().Calls().GetLine(1);
    QCOMPARE(ui.Line1Button->text(), lineCaption);
    QCOMPARE(ui.StartCallBtn->text(), callCaption);
    // isHidden() tells the button's own state, whereas isVisible() would also be false whenever a
    // parent is not on screen. The check therefore does not depend on the window being shown.
    QCOMPARE(!ui.HoldButton->isHidden(), callButtonsShown);
    QCOMPARE(!ui.TransferButton->isHidden(), callButtonsShown);
    QCOMPARE(!ui.JoinButton->isHidden(), callButtonsShown);
    QCOMPARE(ui.HoldButton->text(), holdCaption);
    QCOMPARE(ui.AddressComboBox->isEnabled(), addressEnabled);
    QCOMPARE(line.IsCalling, calling);
    QCOMPARE(line.IsCallEstablished, established);
    QVERIFY(f.errorTexts().isEmpty());
}

void TestLineTable::establishedOnOtherLineOnlyChangesItsButton()
{
    WindowFixture f;
    emit f.engine->OnToneReceived('5', 5, 3);
    emit f.engine->OnToneReceived('5', 5, 3);
    QCOMPARE(f.form().Calls().GetLine(3).UserInputString, QStringLiteral("55"));
    // Taken after the tones, so the comparison below covers the established event alone. For a
    // line that is not shown, that event adds nothing to the log.
    const QStringList logBefore = f.logLines();
    emit f.engine->OnEstablishedCall(QStringLiteral("Established"), 3);
    QCOMPARE(f.ui().Line3Button->text(), QStringLiteral("[x]Linha 3"));
    QCOMPARE(f.logLines(), logBefore);
    QVERIFY(f.ui().HoldButton->isHidden());
    QVERIFY(f.form().Calls().GetLine(3).UserInputString.isEmpty());
    QVERIFY(f.form().Calls().GetLine(3).IsCallEstablished);

    emit f.engine->OnClearedCall(QStringLiteral("Cleared"), 0, 3);
    QCOMPARE(f.ui().Line3Button->text(), QStringLiteral("Linha 3"));
    // The cleared call is logged whichever line it was on.
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Cleared. Linha: 3. Status: 0"));
}

void TestLineTable::getLineButton_data()
{
    QTest::addColumn<int>("lineId");
    QTest::addColumn<QString>("name");
    for (int n = 1; n <= 6; ++n)
        QTest::addRow("%d", n) << n << QStringLiteral("Line%1Button").arg(n);
    QTest::addRow("0") << 0 << QStringLiteral("Line1Button");
    QTest::addRow("7") << 7 << QStringLiteral("Line1Button");
    QTest::addRow("negative") << -3 << QStringLiteral("Line1Button");
}

void TestLineTable::getLineButton()
{
    QFETCH(int, lineId);
    QFETCH(QString, name);
    WindowFixture f;
    QCOMPARE(f.form().LinePanel().GetLineButton(lineId)->objectName(), name);
}

// 0 and 7 lie just outside the valid range of 1 to 6. The largest int also catches a range check
// that adds to the id before comparing it, since that sum would overflow.
void TestLineTable::getLineOutsideRangeIsAnError_data()
{
    QTest::addColumn<int>("lineId");
    QTest::addRow("0") << 0;
    QTest::addRow("7") << 7;
    QTest::addRow("negative") << -1;
    QTest::addRow("huge") << std::numeric_limits<int>::max();
}

void TestLineTable::getLineOutsideRangeIsAnError()
{
    QFETCH(int, lineId);
    WindowFixture f;
    QVERIFY_THROWS_EXCEPTION(VontelError, f.form().Calls().GetLine(lineId));
    // The shown line is always one the phone has: a line outside them is refused, and the shown line stays.
    QVERIFY_THROWS_EXCEPTION(VontelError, f.form().Calls().SelectLine(lineId));
    // The refusal must come before any change: the current line is still 1, it can still be
    // fetched, and the engine was not told of a switch.
    QCOMPARE(f.form().Calls().currentLineId(), 1);
    QCOMPARE(f.form().Calls().GetCurrentLine().Id, 1);
    QCOMPARE(f.engine->count(QStringLiteral("SetCurrentLine")), 0);
}

// A click takes effect at once on the bold button, the current line id and the request to the
// engine. The connection list and the call button follow in a second stage, when OnLineSwiched
// arrives.
void TestLineTable::lineButtonSelectsInTwoStages()
{
    WindowFixture f;
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:a@h"), QStringLiteral("sip:b@h"), 7, 1);
    QTest::mouseClick(f.ui().Line3Button, Qt::LeftButton);
    QVERIFY(isBold(f.ui().Line3Button));
    QVERIFY(!isBold(f.ui().Line1Button));
    QCOMPARE(f.form().Calls().currentLineId(), 3);
    QCOMPARE(f.engine->calls.constLast(), QStringLiteral("SetCurrentLine(3)"));
    // The list follows only the engine's report of the switch.
    QCOMPARE(listTexts(f.ui().ConnectionsListBox), QStringList{QStringLiteral("sip:a@h")});
    emit f.engine->OnLineSwiched(3);
    QVERIFY(listTexts(f.ui().ConnectionsListBox).isEmpty());
    QCOMPARE(f.ui().StartCallBtn->text(), QStringLiteral("Ligar"));
}

// A switch reported by the engine without a click moves the current line and refreshes the shared
// controls, but leaves the bold type where it was. Code that needs the current line must therefore
// ask currentLineId() and not look at the buttons.
void TestLineTable::engineSwitchKeepsBoldButton()
{
    WindowFixture f;
    emit f.engine->OnToneReceived('9', 5, 2);
    emit f.engine->OnLineSwiched(2);
    QCOMPARE(f.form().Calls().currentLineId(), 2);
    QVERIFY(isBold(f.ui().Line1Button));
    QVERIFY(!isBold(f.ui().Line2Button));
    QCOMPARE(f.ui().UserInputLabel->text(), QStringLiteral("9"));
    QCOMPARE(f.ui().StartCallBtn->text(), QStringLiteral("Ligar"));
}

void TestLineTable::connectionAddressDependsOnDirection_data()
{
    QTest::addColumn<bool>("placed");
    QTest::addColumn<QString>("shown");
    QTest::addRow("placed call shows the called party") << true << QStringLiteral("sip:200@pbx");
    QTest::addRow("answered call shows the caller") << false << QStringLiteral("sip:100@pbx");
}

void TestLineTable::connectionAddressDependsOnDirection()
{
    QFETCH(bool, placed);
    QFETCH(QString, shown);
    WindowFixture f;
    // Dialling first sets IsCalling, and that flag decides which address counts as the other
    // party. Both rows then get the same event: with the flag set the second address, sip:200@pbx,
    // is kept, and without it the first, sip:100@pbx.
    if (placed) {
        f.ui().AddressComboBox->setEditText(QStringLiteral("sip:200@pbx"));
        f.ui().StartCallBtn->click();
    }
    QCOMPARE(f.form().Calls().GetLine(1).IsCalling, placed);
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:100@pbx"), QStringLiteral("sip:200@pbx"), 5, 1);
    QCOMPARE(listTexts(f.ui().ConnectionsListBox), QStringList{shown});
    // The line's map holds the same text as the list, stored under connection id 5.
    QCOMPARE(f.form().Calls().GetLine(1).Connections.value(5), shown);
}

// Steps: "+id" establishes connection id on the shown line, "-id" clears it, "click:row" is the operator
// clicking a row, "none" clears the selection.
void TestLineTable::connectionSelection_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("hangUpId"); // what GetSelectedConnectionId gives; 0 means false

    QTest::addRow("empty list") << QStringList{} << QStringList{} << -1 << 0;
    QTest::addRow("new connection selected") << QStringList{"+7"} << QStringList{"c7"} << 0 << 7;
    QTest::addRow("second connection selected") << QStringList{"+7", "+8"} << QStringList{"c7", "c8"} << 1 << 8;
    QTest::addRow("operator picks the first")
        << QStringList{"+7", "+8", "click:0"} << QStringList{"c7", "c8"} << 0 << 7;
    // With nothing selected, GetSelectedConnectionId() falls back to the last row, so for c7 and
    // c8 it gives 8 although no row is marked.
    QTest::addRow("no selection counts the last")
        << QStringList{"+7", "+8", "none"} << QStringList{"c7", "c8"} << -1 << 8;
    // Clicking row 0 selects c7. Removing 8 leaves c7 and c9 and moves the selection to the last
    // row, so a hang-up would now go to 9 and no longer to the 7 that was picked.
    QTest::addRow("removal selects the last")
        << QStringList{"+7", "+8", "+9", "click:0", "-8"} << QStringList{"c7", "c9"} << 1 << 9;
    QTest::addRow("removing the selected one") << QStringList{"+7", "+8", "-8"} << QStringList{"c7"} << 0 << 7;
    // No connection has id 99, so both rows stay, yet the selection still moves from row 0 to the
    // last row, and the id to hang up changes from 7 to 8.
    QTest::addRow("unknown id only moves the selection")
        << QStringList{"+7", "+8", "click:0", "-99"} << QStringList{"c7", "c8"} << 1 << 8;
    QTest::addRow("last one removed") << QStringList{"+7", "-7"} << QStringList{} << -1 << 0;
}

void TestLineTable::connectionSelection()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    QFETCH(int, hangUpId);

    WindowFixture f;
    QListWidget* list = f.ui().ConnectionsListBox;
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1Char('+'))) {
            const int id = step.mid(1).toInt();
            // The line is not calling here, so the first address is the one listed: id 7 appears
            // as "c7". The second address can stay empty.
            emit f.engine->OnEstablishedConnection(QStringLiteral("c%1").arg(id), QString(), id, 1);
        } else if (step.startsWith(QLatin1Char('-'))) {
            emit f.engine->OnClearedConnection(step.mid(1).toInt(), 1);
        } else if (step.startsWith(QLatin1String("click:"))) {
            const int row = step.mid(6).toInt();
            // A list takes its mouse events on the viewport, and visualItemRect() is given in
            // viewport coordinates, so the click has to be sent there to land on the row.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        } else if (step == QLatin1String("none")) {
            list->clearSelection();
        }
    }
    QCOMPARE(listTexts(list), items);
    QCOMPARE(selectedRow(list), selected);
    // Starts at -1, a value no row expects, so that finding 0 for an empty list proves the method
    // wrote to id even though it returned false.
    int id = -1;
    QCOMPARE(f.form().LinePanel().GetSelectedConnectionId(id), hangUpId != 0);
    QCOMPARE(id, hangUpId);
    QVERIFY(f.errorTexts().isEmpty());
}

// With no connection listed the whole line is hung up by its line id, as in HangUpLine(1).
// Otherwise one connection is hung up by its own id, as in HangUp(7): the selected one, or the
// last one if none is selected.
void TestLineTable::hangUpChoice_data()
{
    QTest::addColumn<QList<int>>("connections");
    QTest::addColumn<int>("clickRow"); // -1: no click, -2: selection cleared
    QTest::addColumn<bool>("established");
    QTest::addColumn<QString>("expected");
    QTest::addRow("calling, empty list") << QList<int>{} << -1 << false << QStringLiteral("HangUpLine(1)");
    QTest::addRow("calling, one connection") << QList<int>{7} << -1 << false << QStringLiteral("HangUp(7)");
    QTest::addRow("established, newest selected") << QList<int>{7, 8} << -1 << true << QStringLiteral("HangUp(8)");
    QTest::addRow("established, operator picked the first")
        << QList<int>{7, 8} << 0 << true << QStringLiteral("HangUp(7)");
    QTest::addRow("no selection hangs up the last") << QList<int>{7, 8} << -2 << true << QStringLiteral("HangUp(8)");
}

void TestLineTable::hangUpChoice()
{
    QFETCH(QList<int>, connections);
    QFETCH(int, clickRow);
    QFETCH(bool, established);
    QFETCH(QString, expected);

    WindowFixture f;
    f.ui().AddressComboBox->setEditText(QStringLiteral("sip:100@pbx"));
    QTest::mouseClick(f.ui().StartCallBtn, Qt::LeftButton);
    // The call was placed from this window and is still calling, so the caption goes in the second
    // address, the one listed for a placed call. This has to run before the established event
    // below, which turns IsCalling off.
    for (int id : connections)
        emit f.engine->OnEstablishedConnection(QString(), QStringLiteral("c%1").arg(id), id, 1);
    if (established)
        emit f.engine->OnEstablishedCall(QStringLiteral("Established"), 1);
    QListWidget* list = f.ui().ConnectionsListBox;
    if (clickRow >= 0)
        list->setCurrentRow(clickRow);
    else if (clickRow == -2)
        list->clearSelection();

    // Counted before the second click, because the same button was already used to dial. An equal
    // count afterwards shows that this click did not place another call.
    const int startCalls = f.engine->count(QStringLiteral("StartCall("));
    const QStringList logBefore = f.logLines();
    QTest::mouseClick(f.ui().StartCallBtn, Qt::LeftButton);
    QCOMPARE(f.engine->calls.constLast(), expected);
    QCOMPARE(f.engine->count(QStringLiteral("StartCall(")), startCalls);
    // Hanging up changes nothing until the engine reports the call cleared.
    QCOMPARE(f.logLines(), logBefore);
    // The flags must stand as they were before the click: established if the engine had said so,
    // otherwise still calling.
    QCOMPARE(f.form().Calls().GetLine(1).IsCallEstablished, established);
    QCOMPARE(f.form().Calls().GetLine(1).IsCalling, !established);
}

void TestLineTable::duplicateConnectionIsRefused()
{
    WindowFixture f;
    emit f.engine->OnEstablishedConnection(QStringLiteral("first"), QString(), 7, 1);
    emit f.engine->OnEstablishedConnection(QStringLiteral("second"), QString(), 7, 1);
    QCOMPARE(f.errorTexts().size(), 1);
    QCOMPARE(f.form().Calls().GetLine(1).Connections.value(7), QStringLiteral("first"));
    QCOMPARE(f.form().Calls().GetLine(1).Connections.size(), 1);
    QCOMPARE(listTexts(f.ui().ConnectionsListBox), QStringList{QStringLiteral("first")});
    // The same id on another line is another connection.
    emit f.engine->OnEstablishedConnection(QStringLiteral("other"), QString(), 7, 2);
    QCOMPARE(f.errorTexts().size(), 1);
    QCOMPARE(f.form().Calls().GetLine(2).Connections.value(7), QStringLiteral("other"));
}

void TestLineTable::connectionsOfHiddenLineOnlyChangeItsMap()
{
    WindowFixture f;
    emit f.engine->OnEstablishedConnection(QStringLiteral("shown"), QString(), 1, 1);
    f.ui().ConnectionsListBox->clearSelection();
    emit f.engine->OnEstablishedConnection(QStringLiteral("hidden"), QString(), 2, 4);
    QCOMPARE(f.form().Calls().GetLine(4).Connections.value(2), QStringLiteral("hidden"));
    QCOMPARE(listTexts(f.ui().ConnectionsListBox), QStringList{QStringLiteral("shown")});
    QCOMPARE(selectedRow(f.ui().ConnectionsListBox), -1);
    emit f.engine->OnClearedConnection(2, 4);
    QVERIFY(f.form().Calls().GetLine(4).Connections.isEmpty());
    QCOMPARE(selectedRow(f.ui().ConnectionsListBox), -1);
    // Clearing an id that no line holds is no error.
    emit f.engine->OnClearedConnection(42, 5);
    QVERIFY(f.errorTexts().isEmpty());
}

void TestLineTable::refreshListsConnectionsOfSwitchedLine()
{
    WindowFixture f;
    // Connection 9 is reported before connection 3, yet after the switch the list reads "a", "b":
    // the rows follow the connection id and not the order of arrival. The last row, 1, is then
    // selected.
    emit f.engine->OnEstablishedConnection(QStringLiteral("b"), QString(), 9, 2);
    emit f.engine->OnEstablishedConnection(QStringLiteral("a"), QString(), 3, 2);
    emit f.engine->OnEstablishedCall(QStringLiteral("Established"), 2);
    emit f.engine->OnLineSwiched(2);
    // The extra parentheses keep the comma inside the braces from being read as another argument
    // of the QCOMPARE macro.
    QCOMPARE(listTexts(f.ui().ConnectionsListBox), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(selectedRow(f.ui().ConnectionsListBox), 1);
    QCOMPARE(f.ui().StartCallBtn->text(), QStringLiteral("Desligar"));
    QVERIFY(!f.ui().HoldButton->isHidden());
    emit f.engine->OnLineSwiched(1);
    QVERIFY(listTexts(f.ui().ConnectionsListBox).isEmpty());
    QCOMPARE(f.ui().StartCallBtn->text(), QStringLiteral("Ligar"));
    QVERIFY(f.ui().HoldButton->isHidden());
}

void TestLineTable::eventsNamingBadLinesChangeNothing_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("lineId");
    // Each event is tried with 0 and 7, the ids on either side of the valid range.
    for (const char* event :
         {"switched", "connection", "cleared connection", "established call", "cleared call", "incoming call"}) {
        QTest::addRow("%s on 0", event) << QString::fromLatin1(event) << 0;
        QTest::addRow("%s on 7", event) << QString::fromLatin1(event) << 7;
    }
    QTest::addRow("connection on -1") << QStringLiteral("connection") << -1;
}

void TestLineTable::eventsNamingBadLinesChangeNothing()
{
    QFETCH(QString, event);
    QFETCH(int, lineId);
    WindowFixture f;
    // Gives the shown line something to lose. The "cleared connection" event below names this same
    // id 7, so "kept" would vanish if a bad line id were taken for the current line.
    emit f.engine->OnEstablishedConnection(QStringLiteral("kept"), QString(), 7, 1);
    const QStringList logBefore = f.logLines();
    const QStringList callsBefore = f.engine->calls;
    // Held by value, so it is a copy of the lines as they stand now and cannot follow later
    // changes to the table.
    const std::vector<TLineInfo> linesBefore = f.form().Calls().lines();

    if (event == QLatin1String("switched"))
        emit f.engine->OnLineSwiched(lineId);
    else if (event == QLatin1String("connection"))
        emit f.engine->OnEstablishedConnection(QStringLiteral("x"), QStringLiteral("y"), 8, lineId);
    else if (event == QLatin1String("cleared connection"))
        emit f.engine->OnClearedConnection(7, lineId);
    else if (event == QLatin1String("established call"))
        emit f.engine->OnEstablishedCall(QStringLiteral("Established"), lineId);
    else if (event == QLatin1String("cleared call"))
        emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, lineId);
    else if (event == QLatin1String("incoming call"))
        emit f.engine->OnIncomingCall(QStringLiteral("sip:100@pbx"), lineId);

    // A bad line id is reported once and goes no further: no log entry, no call to the engine, no
    // switch and no change to the list.
    QCOMPARE(f.errorTexts().size(), 1);
    QCOMPARE(f.form().Calls().currentLineId(), 1);
    QCOMPARE(f.logLines(), logBefore);
    QCOMPARE(f.engine->calls, callsBefore);
    QCOMPARE(listTexts(f.ui().ConnectionsListBox), QStringList{QStringLiteral("kept")});
    // Goes through the table by index, 0 to 5, to make sure that no line at all took the event,
    // not just the shown one.
    for (int n = 0; n < 6; ++n) {
        QCOMPARE(f.form().Calls().lines()[n].Connections, linesBefore[n].Connections);
        QCOMPARE(f.form().Calls().lines()[n].IsCallEstablished, linesBefore[n].IsCallEstablished);
    }
    QVERIFY(!f.form().IncomingCalls().IncomingForm());
}

// Supplies main() with the application object that widgets need. The moc include must come after
// the class, because a Q_OBJECT class defined in a .cpp file has its generated code compiled here.
QTEST_MAIN(TestLineTable)
#include "tst_line_table.moc"
