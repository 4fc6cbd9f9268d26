/*
 * Exercises sending text messages from the main window and the two engine events that report on
 * them. A sending test arms a handler with onNextModal and then clicks SendTextButton; the handler
 * works on the open dialog, and once the click returns the test compares what the fixture's engine
 * recorded in its calls list. The event tests run the other way: they emit an engine signal and
 * look at the log lines, then make sure that no engine call, message box or change to the open
 * history rows came with it.
 */
#include "telephony/TSendTextForm.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestTextMessages : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each slot ending in _data with the slot of the same name and runs that test
    // once per row, with a new WindowFixture each time.
    void sendText_data();
    void sendText();
    void sendTextDialog();
    void unicodeTickedAtEveryOpening();
    void messageReceivedWhileDialogOpen();
    void received_data();
    void received();
    void sentStatus_data();
    void sentStatus();
};

void TestTextMessages::sendText_data()
{
    // Text put in the main window's address box; the dialog is expected to open with the same text
    // as its destination.
    QTest::addColumn<QString>("addressBox");
    QTest::addColumn<QString>("typedAddress"); // replaces the prefilled destination unless null
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("untickUnicode");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    // A default QString is null, which leaves the prefilled destination alone. The "destination
    // cleared" row passes QStringLiteral("") instead: empty but not null, so the field is cleared
    // and nothing is typed.
    const QString none;
    // The last value in the recorded call follows the Unicode box: 1 while it is ticked, 0 in the
    // next row, where it is cleared.
    QTest::addRow("sent as typed") << QStringLiteral("sip:bob@pbx") << none << QStringLiteral("olá, tudo bem?") << false
                                   << QStringLiteral("send")
                                   << QStringList{QStringLiteral("SendTextMessage(sip:bob@pbx,olá, tudo bem?,1)")};
    QTest::addRow("unicode cleared") << QStringLiteral("200") << none << QStringLiteral("oi") << true
                                     << QStringLiteral("send")
                                     << QStringList{QStringLiteral("SendTextMessage(200,oi,0)")};
    // Nothing is trimmed: a lone space counts as a destination, and the spaces around " oi " reach
    // the engine.
    QTest::addRow("single-space address")
        << QStringLiteral(" ") << none << QStringLiteral(" oi ") << false << QStringLiteral("send")
        << QStringList{QStringLiteral("SendTextMessage( , oi ,1)")};
    QTest::addRow("destination edited") << QStringLiteral("200") << QStringLiteral("sip:300@pbx")
                                        << QStringLiteral("oi") << false << QStringLiteral("send")
                                        << QStringList{QStringLiteral("SendTextMessage(sip:300@pbx,oi,1)")};
    // An empty expected list means that pressing Send must not reach the engine at all, here
    // because there is no destination.
    QTest::addRow("empty destination") << QString() << none << QStringLiteral("oi") << false << QStringLiteral("send")
                                       << QStringList();
    QTest::addRow("destination cleared") << QStringLiteral("200") << QStringLiteral("") << QStringLiteral("oi") << false
                                         << QStringLiteral("send") << QStringList();
    QTest::addRow("empty message") << QStringLiteral("200") << none << QString() << false << QStringLiteral("send")
                                   << QStringList();
    QTest::addRow("window closed") << QStringLiteral("200") << none << QStringLiteral("oi") << false
                                   << QStringLiteral("close") << QStringList();
    // The message and destination are both filled in, so only the Enter key's lack of effect keeps
    // this row from sending.
    QTest::addRow("Enter does not send") << QStringLiteral("200") << none << QStringLiteral("oi") << false
                                         << QStringLiteral("enter") << QStringList();
}

void TestTextMessages::sendText()
{
    QFETCH(QString, addressBox);
    QFETCH(QString, typedAddress);
    QFETCH(QString, message);
    QFETCH(bool, untickUnicode);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    WindowFixture f;
    f.ui().AddressComboBox->setEditText(addressBox);
    // Cleared after the address is set, so that the exact comparison below sees only the calls the
    // dialog causes.
    f.engine->calls.clear();
    const QStringList logBefore = f.logLines();
    QString prefilled;
    bool ticked = false;
    bool openAfterEnter = false;
    // Armed before the click, because the click does not return until the dialog is done. The
    // handler only collects values in locals; they are checked afterwards in the test itself,
    // since a failing QCOMPARE inside a lambda leaves just the lambda.
    onNextModal<TSendTextForm>([&](TSendTextForm* form) {
        prefilled = form->AddrEdit()->text();
        ticked = form->UnicodeCheckBox()->isChecked();
        if (!typedAddress.isNull()) {
            // keyClicks types at the cursor, so without clearing first the new destination would
            // be mixed with the prefilled one.
            form->AddrEdit()->clear();
            QTest::keyClicks(form->AddrEdit(), typedAddress);
        }
        // insert() puts the whole string in at once, accents and outer spaces included, without
        // going through key events.
        form->MessageEdit()->insert(message);
        // The point is near the left edge at half of the 25-pixel height, on the tick mark itself;
        // without a point the click would go to the widget's centre.
        if (untickUnicode)
            QTest::mouseClick(form->UnicodeCheckBox(), Qt::LeftButton, {}, QPoint(6, 12));
        if (action == QLatin1String("send")) {
            QTest::mouseClick(form->SendButton(), Qt::LeftButton);
        } else if (action == QLatin1String("enter")) {
            // Return and the keypad's Enter are different keys in Qt, so one is tried in each
            // field. Visibility is read before close(), which would hide the form anyway.
            QTest::keyClick(form->MessageEdit(), Qt::Key_Return);
            QTest::keyClick(form->AddrEdit(), Qt::Key_Enter);
            openAfterEnter = form->isVisible();
            form->close();
        } else {
            form->close();
        }
    });

    f.ui().SendTextButton->click();

    QCOMPARE(prefilled, addressBox);
    QVERIFY(ticked);
    if (action == QLatin1String("enter"))
        QVERIFY(openAfterEnter);
    // Compares the whole list, so an additional or repeated engine call fails as well as a missing
    // one.
    QCOMPARE(f.engine->calls, expected);
    // Handing a message to the engine logs nothing; its outcome arrives as the sent-status event.
    QCOMPARE(f.logLines(), logBefore);
    QVERIFY(f.boxes.isEmpty());
    // The window is the dialog's parent, so a form that outlived its closing would still be found
    // among its children.
    QVERIFY(f.window->findChildren<TSendTextForm*>().isEmpty());
}

void TestTextMessages::sendTextDialog()
{
    WindowFixture f;
    f.window->show();
    // The button stays hidden even with the window shown. The tests can still use it because
    // click() works on a hidden button as long as it is enabled.
    QVERIFY(!f.ui().SendTextButton->isVisible());
    QCOMPARE(f.ui().SendTextButton->text(), QStringLiteral("Msg"));
    // Set on entry to the handler and verified after the click, so the test cannot pass with the
    // dialog never opened and its checks never run.
    bool checked = false;
    onNextModal<TSendTextForm>([&](TSendTextForm* form) {
        checked = true;
        QCOMPARE(form->windowTitle(), QStringLiteral("Enviar Mensagem de Texto"));
        QCOMPARE(form->size(), QSize(397, 48));
        QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(form->parentWidget(), f.window.get());
        QVERIFY(centredOn(form, f.window.get()));
        QCOMPARE(form->MessageEdit()->geometry(), QRect(0, 0, 393, 21));
        QCOMPARE(form->Label1()->text(), QStringLiteral("Destino"));
        QCOMPARE(form->Label1()->geometry(), QRect(0, 27, 82, 17));
        QVERIFY(form->Label1()->alignment() & Qt::AlignHCenter);
        QCOMPARE(form->AddrEdit()->geometry(), QRect(88, 24, 161, 21));
        QCOMPARE(form->UnicodeCheckBox()->text(), QStringLiteral("Unicode"));
        QCOMPARE(form->UnicodeCheckBox()->geometry(), QRect(256, 24, 73, 25));
        QCOMPARE(form->SendButton()->text(), QStringLiteral("Enviar"));
        QCOMPARE(form->SendButton()->geometry(), QRect(336, 24, 57, 25));
        // Qt makes push buttons in a dialog autoDefault unless told otherwise, and Enter in a line
        // edit would then press Send. Both flags must stay off for the "Enter does not send" row
        // to hold.
        QVERIFY(!form->SendButton()->isDefault() && !form->SendButton()->autoDefault());
        // The only button sends; there is none to cancel.
        QCOMPARE(form->findChildren<QPushButton*>().size(), 1);
        const QList<QWidget*> order = {form->MessageEdit(), form->AddrEdit(), form->UnicodeCheckBox(),
                                       form->SendButton()};
        QCOMPARE(form->focusWidget(), order[0]);
        // The focus chain also contains widgets that Tab skips, so each step walks on to the next
        // one accepting Tab focus. Three pairs are checked: message to destination, destination to
        // Unicode, Unicode to Send.
        for (int i = 0; i + 1 < order.size(); ++i) {
            QWidget* next = order[i]->nextInFocusChain();
            while (!(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next, order[i + 1]);
        }
        form->close();
    });
    f.ui().SendTextButton->click();
    QVERIFY(checked);
    // The call list was not cleared in this test, so only the send operation is looked for.
    QVERIFY(f.engine->operations().filter(QStringLiteral("SendTextMessage")).isEmpty());
}

void TestTextMessages::unicodeTickedAtEveryOpening()
{
    WindowFixture f;
    f.ui().AddressComboBox->setEditText(QStringLiteral("200"));
    f.engine->calls.clear();
    // The first round unticks the box and leaves text in the message field; the second must find
    // the box ticked and the field empty again. Any state carried from one opening to the next
    // fails here.
    for (int round = 0; round < 2; ++round) {
        bool ticked = false;
        onNextModal<TSendTextForm>([&](TSendTextForm* form) {
            ticked = form->UnicodeCheckBox()->isChecked();
            QVERIFY(form->MessageEdit()->text().isEmpty());
            form->MessageEdit()->setText(QStringLiteral("oi"));
            form->UnicodeCheckBox()->setChecked(false);
            form->SendButton()->click();
        });
        f.ui().SendTextButton->click();
        QVERIFY(ticked);
    }
    QCOMPARE(f.engine->calls, QStringList(2, QStringLiteral("SendTextMessage(200,oi,0)")));
}

void TestTextMessages::messageReceivedWhileDialogOpen()
{
    WindowFixture f;
    f.ui().AddressComboBox->setEditText(QStringLiteral("200"));
    QStringList logWhileOpen;
    onNextModal<TSendTextForm>([&](TSendTextForm* form) {
        // Emitted while the dialog is still open. The log is copied right away, which shows that
        // the line was written then and not held back until the dialog closed.
        emit f.engine->OnTextMessageReceived(QStringLiteral("sip:300@pbx"), QStringLiteral("chegou"));
        logWhileOpen = f.logLines();
        form->MessageEdit()->setText(QStringLiteral("oi"));
        form->SendButton()->click();
    });
    f.ui().SendTextButton->click();
    QCOMPARE(logWhileOpen.constLast(), QStringLiteral("\"chegou\" Recebendo: sip:300@pbx"));
    // The incoming message must leave the one being written intact: it still goes to 200, not to
    // the sender 300.
    QCOMPARE(f.engine->calls.constLast(), QStringLiteral("SendTextMessage(200,oi,1)"));
}

void TestTextMessages::received_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");
    QTest::addRow("plain") << QStringLiteral("sip:300@pbx") << QStringLiteral("olá")
                           << QStringLiteral("\"olá\" Recebendo: sip:300@pbx");
    // The text is wrapped in quotes without escaping, so inner quotes and the line break appear in
    // the log as they came.
    QTest::addRow("quotes and line break unchanged")
        << QStringLiteral("300") << QStringLiteral("a \"b\"\nc") << QStringLiteral("\"a \"b\"\nc\" Recebendo: 300");
    QTest::addRow("empty") << QString() << QString() << QStringLiteral("\"\" Recebendo: ");
    // "Call completed" is also the text that comes with a cleared call. As a message, and in the
    // next row as an address, it must be logged like any other text and end no call.
    QTest::addRow("Call completed") << QStringLiteral("sip:300@pbx") << QStringLiteral("Call completed")
                                    << QStringLiteral("\"Call completed\" Recebendo: sip:300@pbx");
    QTest::addRow("Call completed in the address") << QStringLiteral("Call completed") << QStringLiteral("oi")
                                                   << QStringLiteral("\"oi\" Recebendo: Call completed");
}

void TestTextMessages::received()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    WindowFixture f(WindowFixture::onEmbeddedDatabase());
    const qint64 placed = f.callWithOpenRow(1, HistoryTable::Placed);
    const qint64 waiting = f.rowWaitingForItsEnd();
    QVERIFY(placed > 0 && waiting > 0);
    f.engine->calls.clear();
    const int before = f.logLines().size();

    emit f.engine->OnTextMessageReceived(address, message);

    QCOMPARE(f.logLines().size(), before + 1);
    QCOMPARE(f.logLines().constLast(), logged);
    // Nothing is closed: no recording stops, the open history rows stay open, the row waiting for its end is not
    // tried (with the database away, that would show an error).
    QVERIFY(f.engine->calls.isEmpty());
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(f.form().Calls().currentPlacedCallId(), placed);
    QCOMPARE(f.form().Calls().currentReceivedCallId(), waiting);
    QCOMPARE(f.form().Calls().receivedRowsToClose(), QList<qint64>{waiting});
}

void TestTextMessages::sentStatus_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("success");
    QTest::addColumn<QString>("logged");
    QTest::addRow("delivered") << QStringLiteral("sip:300@pbx") << QStringLiteral("OK") << 1
                               << QStringLiteral("Mensagem Enviada com Sucesso: sip:300@pbx");
    // Success is tested against zero, not against 1, so -1 counts as delivered; the reason is left
    // out of that line.
    QTest::addRow("any non-zero is delivered")
        << QStringLiteral("300") << QString() << -1 << QStringLiteral("Mensagem Enviada com Sucesso: 300");
    QTest::addRow("failed") << QStringLiteral("sip:300@pbx") << QStringLiteral("404 Not Found") << 0
                            << QStringLiteral("Falha ao Enviar Mensagem: sip:300@pbx: 404 Not Found");
    // With no reason the separator remains, so the logged line ends in a colon and a space.
    QTest::addRow("failed without reason")
        << QStringLiteral("300") << QString() << 0 << QStringLiteral("Falha ao Enviar Mensagem: 300: ");
    QTest::addRow("Call completed as reason") << QStringLiteral("300") << QStringLiteral("Call completed") << 0
                                              << QStringLiteral("Falha ao Enviar Mensagem: 300: Call completed");
}

void TestTextMessages::sentStatus()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    QFETCH(int, success);
    QFETCH(QString, logged);
    WindowFixture f(WindowFixture::onEmbeddedDatabase());
    // The same two open rows as in received(), since "Call completed" can also arrive as the
    // failure reason and must not close them.
    const qint64 placed = f.callWithOpenRow(1, HistoryTable::Placed);
    const qint64 waiting = f.rowWaitingForItsEnd();
    QVERIFY(placed > 0 && waiting > 0);
    f.engine->calls.clear();
    const int before = f.logLines().size();

    emit f.engine->OnTextMessageSentStatus(address, reason, success);

    QCOMPARE(f.logLines().size(), before + 1);
    QCOMPARE(f.logLines().constLast(), logged);
    QVERIFY(f.engine->calls.isEmpty());
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(f.form().Calls().currentPlacedCallId(), placed);
    QCOMPARE(f.form().Calls().receivedRowsToClose(), QList<qint64>{waiting});
}

QTEST_MAIN(TestTextMessages)
#include "tst_text_messages.moc"
