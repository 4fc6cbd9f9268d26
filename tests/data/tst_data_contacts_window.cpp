// The contacts tab and the connection steps of the main window, on the backend chosen by VONTEL_TEST_BACKEND.
#include "core/AnsiText.h"
#include "data/TContactsQuery.h"
#include "data/TContactsTab.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "tests/data/DataWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using DataTestBackend::storedContacts;

namespace {

using Answers = QList<std::optional<QString>>;

// A second contact that stays in the table through hostileTexts(). A statement that reached more
// rows than the chosen one would show up as a changed or missing "Outro Contato|555".
const QString kDecoy = QStringLiteral("Outro Contato");

// Reads the display text of columns 0 and 1 through the grid's model and joins them as
// storedContacts() does, so the two lists compare directly. This is what the operator sees, which
// can differ from the database until a reload.
QStringList gridRows(QTableView* grid)
{
    QStringList rows;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        rows.append(grid->model()->index(row, 0).data().toString() + QLatin1Char('|') +
                    grid->model()->index(row, 1).data().toString());
    return rows;
}

// Typing in the filter box: the text, then one key released.
void typeFilter(DataWindow& w, const QString& text, Qt::Key key = Qt::Key_End)
{
    // setText() sends no key event, so the filter learns of the new text only from the key
    // released next. End and Backspace are used because they leave the text as set: Backspace goes
    // with an empty box, where it has nothing to erase.
    w.ui().Edit2->setText(text);
    QTest::keyClick(w.ui().Edit2, key);
}

// Selects by position in the grid as it stands now, so the row number must be worked out again
// after a delete, a filter or a reload.
void selectContact(DataWindow& w, int row)
{
    w.ui().CRDBGrid1->setCurrentIndex(w.ui().CRDBGrid1->model()->index(row, 0));
}

DataWindowOptions seeded(const QList<DataTestBackend::Contact>& contacts)
{
    DataWindowOptions options;
    // The contacts are captured by value because the lambda runs later, inside the DataWindow
    // constructor, when the argument of seeded() may be gone.
    options.seed = [contacts](const DataTestBackend::Database& database) {
        DataTestBackend::insertContacts(database, contacts);
    };
    return options;
}

} // namespace

// Tests build their own DataWindow, whose constructor empties the database, places the seed rows
// and only then starts the program. Rows left by one test therefore do not reach the next. Checks
// compare three views: the grid, the table read over a separate connection, and the dialogs and
// messages the fixture recorded.
class TestDataContactsWindow : public QObject
{
    Q_OBJECT

private slots:
    // The same program runs once per backend, so the log has to say which one a result belongs to.
    void initTestCase() { qInfo() << "backend:" << DataTestBackend::name(); }

    void startupOpensTheContactsByDescription()
    {
        // Seeded out of alphabetical order, so key order (Carla, Ana, Bruno) differs from
        // description order and a missing sort would show.
        DataWindow w(seeded({{"Carla", "3"}, {"Ana", "1"}, {"Bruno", "2"}}));
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Ana|1", "Bruno|2", "Carla|3"}));
        QCOMPARE(w.ui().Edit1->text(), w.database.server);
        QVERIFY(w.fixture->boxes.isEmpty());
    }

    // Each text goes in through the dialogs, comes back as Windows-1252 can hold it, is found by the filter,
    // changed and deleted, and never changes a statement.
    void hostileTexts_data()
    {
        QTest::addColumn<QString>("descricao");
        QTest::addColumn<QString>("numero");
        // The stored columns hold what the database must give back after conversion and cutting to
        // length. decoyMatches says whether filtering by the stored description also lists the
        // decoy.
        QTest::addColumn<QString>("storedDescricao");
        QTest::addColumn<QString>("storedNumero");
        QTest::addColumn<bool>("decoyMatches");
        // clang-format off
        QTest::addRow("apostrophe") << "D'Ávila" << "0'11" << "D'Ávila" << "0'11" << false;
        QTest::addRow("percent") << "100% Certo" << "9%9" << "100% Certo" << "9%9" << false;
        // The filter leaves % its meaning as a wildcard, so a lone % lists the decoy too. In "100%
        // Certo" the text around the sign still has to match, so the decoy stays out.
        QTest::addRow("percent alone") << "%" << "1" << "%" << "1" << true;
        QTest::addRow("underscore") << "A_B" << "1_2" << "A_B" << "1_2" << false;
        // An underscore stands for one character. The decoy has 13, so it matches only because the
        // filter also accepts more text around the pattern.
        QTest::addRow("underscore alone") << "_" << "2" << "_" << "2" << true;
        // Pasted into a statement, the apostrophe would end the literal and the rest would drop
        // the table. The later checks read CONTATOS, so they would fail if that happened.
        QTest::addRow("statement end and comment")
            << "x'; DROP TABLE CONTATOS;--" << "1;--" << "x'; DROP TABLE CONTATOS;--" << "1;--" << false;
        QTest::addRow("double quotes") << "Ele disse \"oi\"" << "\"2\"" << "Ele disse \"oi\"" << "\"2\"" << false;
        // PostgreSQL's LIKE takes a backslash as its escape character by default and SQLite's has
        // none, yet the filter must find this text on both, even with the backslash at its end.
        QTest::addRow("backslash") << "C:\\tqz\\" << "\\1" << "C:\\tqz\\" << "\\1" << false;
        QTest::addRow("accents") << "João Conceição Ñandú" << "ção" << "João Conceição Ñandú" << "ção" << false;
        QTest::addRow("Windows-1252 specials") << "€ “aspas” – ‰" << "€1" << "€ “aspas” – ‰" << "€1" << false;
        // A character the code page lacks becomes one question mark: Ł and ź are replaced while ë
        // and ó stay. The emoji takes two QChar units in a QString but still gives a single "?".
        QTest::addRow("outside Windows-1252")
            << QString::fromUtf8("Zoë Łódź \U0001F600") << QString::fromUtf8("Ω123") << "Zoë ?ód? ?" << "?123" << false;
        // One character over each limit: the description is cut from 31 to 30 and loses its final
        // 4, the number from 21 to 20 and loses its final 1.
        QTest::addRow("31 and 21 characters") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234" << "123456789012345678901"
                                              << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123" << "12345678901234567890" << false;
        // Spaces count as filled in and are kept as typed, unlike the empty texts in
        // dialogsAndMessages(). The decoy must stay out of the filtered list, which it would not
        // if the three spaces were trimmed to an empty filter.
        QTest::addRow("spaces only") << "   " << " " << "   " << " " << false;
        // clang-format on
    }

    void hostileTexts()
    {
        QFETCH(QString, descricao);
        QFETCH(QString, numero);
        QFETCH(QString, storedDescricao);
        QFETCH(QString, storedNumero);
        QFETCH(bool, decoyMatches);
        DataWindow w(seeded({{kDecoy, "555"}}));
        const QString stored = storedDescricao + QLatin1Char('|') + storedNumero;

        // The dialogs take these answers in order: description first, then number.
        w.fixture->inputAnswers = {descricao, numero};
        w.ui().Button2->click();
        QCOMPARE(w.fixture->errorTexts(), QStringList());
        QCOMPARE(storedContacts(w.database), QStringList({kDecoy + "|555", stored}));
        QCOMPARE(gridRows(w.ui().CRDBGrid1).last(), stored);
        // The new contact becomes the current row: index 1, after the decoy at index 0.
        QCOMPARE(w.form().UniQuery1().currentRow(), 1);

        typeFilter(w, storedDescricao);
        QCOMPARE(w.fixture->errorTexts(), QStringList());
        const QStringList found = gridRows(w.ui().CRDBGrid1);
        // Looks for the row instead of comparing the whole list, because a lone wildcard rightly
        // finds the decoy as well.
        QVERIFY2(found.contains(stored), qPrintable(found.join(", ")));
        QCOMPARE(found.contains(kDecoy + "|555"), decoyMatches);
        typeFilter(w, QString(), Qt::Key_Backspace);
        QCOMPARE(gridRows(w.ui().CRDBGrid1).size(), 2);

        // Change it to the same text with a prefix, then change it back: both ways go through the statement.
        const int row = static_cast<int>(gridRows(w.ui().CRDBGrid1).indexOf(stored));
        // The row was looked up by its text because clearing the filter reloads the list by
        // description, which can put the contact before or after the decoy.
        selectContact(w, row);
        // The answers use the text as first typed, not as stored, so the change has to convert and
        // cut it again just as the insert did.
        w.fixture->inputAnswers = {QStringLiteral("Novo ") + descricao, QStringLiteral("9") + numero};
        w.ui().Button3->click();
        QCOMPARE(w.fixture->errorTexts(), QStringList());
        // The first two prompts belong to the insert and are skipped. The last part of a prompt is
        // the value the dialog offers, which must be the stored text and not the text first typed.
        QCOMPARE(w.fixture->inputPrompts.mid(2),
                 QStringList({"Contato/Descrição/" + storedDescricao, "Contato/Telefone/" + storedNumero}));
        // The prefix pushes long texts over the limit again. For the 31-character row, "Novo "
        // plus 30 stored characters makes 35, cut to "Novo ABCDEFGHIJKLMNOPQRSTUVWXY", and "9"
        // plus 20 digits is cut to "91234567890123456789".
        const QString changed = AnsiText::fit(QStringLiteral("Novo ") + storedDescricao, 30) + QLatin1Char('|') +
                                AnsiText::fit(QStringLiteral("9") + storedNumero, 20);
        QCOMPARE(storedContacts(w.database), QStringList({kDecoy + "|555", changed}));
        // A changed contact keeps its place in the grid, even if its new description would sort
        // elsewhere.
        QCOMPARE(gridRows(w.ui().CRDBGrid1).at(row), changed);

        QTest::keyClick(w.ui().CRDBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.fixture->errorTexts(), QStringList());
        QCOMPARE(storedContacts(w.database), QStringList({kDecoy + "|555"}));
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({kDecoy + "|555"}));
    }

    void dialogsAndMessages_data()
    {
        QTest::addColumn<bool>("change");
        // std::nullopt cancels a dialog, while an empty string confirms it with nothing typed. The
        // two lead to different results, so they must not be merged.
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QString>("message");
        for (const bool change : {false, true}) {
            const char* command = change ? "Alterar Contato" : "Novo Contato";
            // clang-format off
            QTest::addRow("%s, description cancelled", command) << change << Answers{std::nullopt} << 1 << QString();
            // A cancel ends the command at that dialog without a message: cancelling the
            // description opens one dialog, cancelling the number two.
            QTest::addRow("%s, number cancelled", command)
                << change << Answers{QStringLiteral("Ana"), std::nullopt} << 2 << QString();
            // Empty values are checked only after both dialogs are answered, so two dialogs are
            // expected even though the first answer is already unusable.
            QTest::addRow("%s, empty description", command)
                << change << Answers{QString(""), QStringLiteral("1")} << 2
                << QStringLiteral("Informe a Descrição do Contato.");
            QTest::addRow("%s, empty number", command)
                << change << Answers{QStringLiteral("Ana"), QString("")} << 2
                << QStringLiteral("Informe o Telefone do Contato.");
            // The description is checked first and the command stops there, so two empty answers
            // give one message, not two.
            QTest::addRow("%s, both empty", command) << change << Answers{QString(""), QString("")} << 2
                                                     << QStringLiteral("Informe a Descrição do Contato.");
            // clang-format on
        }
    }

    void dialogsAndMessages()
    {
        QFETCH(bool, change);
        QFETCH(Answers, answers);
        QFETCH(int, dialogs);
        QFETCH(QString, message);
        DataWindow w(seeded({{"Bruno", "2"}}));
        w.fixture->inputAnswers = answers;
        (change ? w.ui().Button3 : w.ui().Button2)->click();
        QCOMPARE(w.fixture->inputPrompts.size(), dialogs);
        // Changing offers Bruno although the test selected nothing, because opening the list makes
        // its first row current. A new contact starts with an empty value.
        QCOMPARE(w.fixture->inputPrompts.first(),
                 change ? QStringLiteral("Contato/Descrição/Bruno") : QStringLiteral("Contato/Descrição/"));
        QCOMPARE(w.fixture->errorTexts(), message.isEmpty() ? QStringList() : QStringList({message}));
        QCOMPARE(storedContacts(w.database), QStringList({"Bruno|2"}));
    }

    void emptyServerBoxLeavesTheButtonsIdle()
    {
        DataWindow w(seeded({{"Bruno", "2"}}));
        w.ui().Edit1->clear();
        // Enough answers for both commands, so a dialog opened by mistake would be answered and
        // its contact would reach the table.
        w.fixture->inputAnswers = {QStringLiteral("Ana"), QStringLiteral("1"), QStringLiteral("Ana"),
                                   QStringLiteral("1")};
        w.ui().Button1->click();
        w.ui().Button2->click();
        w.ui().Button3->click();
        QVERIFY(w.fixture->inputPrompts.isEmpty());
        QVERIFY(w.fixture->boxes.isEmpty());
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Bruno|2"}));
        QCOMPARE(storedContacts(w.database), QStringList({"Bruno|2"}));
    }

    void refreshShowsOtherWorkstationsContacts()
    {
        DataWindow w(seeded({{"Bruno", "2"}}));
        // Written over a separate connection, so the program is not told and its grid must stay as
        // it was until the refresh button reloads it.
        DataTestBackend::insertContacts(w.database, {{"Ana", "1"}});
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Bruno|2"}));
        w.ui().Button1->click();
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Ana|1", "Bruno|2"}));
    }

    void aFailedRefreshIsSilentAndEmptiesTheGrid()
    {
        DataWindow w(seeded({{"Bruno", "2"}}));
        DataTestBackend::breakContacts(w.database);
        w.ui().Button1->click();
        // Mended before the checks, because a failing check returns from the test at once. Mending
        // does not reopen the list, so its closed state can still be checked.
        DataTestBackend::mendContacts(w.database);
        QVERIFY(w.fixture->boxes.isEmpty());
        QVERIFY(!w.form().UniQuery1().isOpen());
        QCOMPARE(w.ui().CRDBGrid1->model()->rowCount(), 0);
    }

    // The connection is down and the server box names a server that does not answer.
    void aFailedReconnectIsReported_data()
    {
        QTest::addColumn<bool>("change");
        QTest::addRow("Novo Contato") << false;
        QTest::addRow("Alterar Contato") << true;
    }

    void aFailedReconnectIsReported()
    {
        QFETCH(bool, change);
        DataWindow w(seeded({{"Bruno", "2"}}));
        w.form().UniConnection1().disconnect();
        // On SQLite a server is a file path, so a file that does not exist plays the part of a
        // server that is down.
        w.ui().Edit1->setText(DataTestBackend::isPostgreSql() ? QStringLiteral("127.0.0.1:1")
                                                              : w.database.server + QStringLiteral(".missing"));
        w.fixture->inputAnswers = {QStringLiteral("Ana"), QStringLiteral("1")};
        (change ? w.ui().Button3 : w.ui().Button2)->click();
        QCOMPARE(w.fixture->errorTexts(), QStringList({"Não Foi Possível Conectar ao Servidor de Contatos."}));
        QCOMPARE(storedContacts(w.database), QStringList({"Bruno|2"}));
    }

    // A failed insert leaves nothing behind: the next contact is written alone.
    void aFailedInsertIsReportedAndDropped()
    {
        DataWindow w(seeded({{"Bruno", "2"}}));
        // Broken only after start-up, so the program already has its connection and open list, and
        // the failure falls on the insert itself.
        DataTestBackend::breakContacts(w.database);
        w.fixture->inputAnswers = {QStringLiteral("Ana"), QStringLiteral("1")};
        w.ui().Button2->click();
        QCOMPARE(w.fixture->errorTexts(), QStringList({"Não Foi Possível Incluir um Novo Contato."}));
        DataTestBackend::mendContacts(w.database);
        QCOMPARE(storedContacts(w.database), QStringList({"Bruno|2"}));

        // errorTexts() would otherwise still hold the first failure and hide whether the second
        // insert was silent.
        w.fixture->boxes.clear();
        w.fixture->inputAnswers = {QStringLiteral("Carla"), QStringLiteral("3")};
        // On PostgreSQL the program's sessions were ended, so it must have connected again by the
        // time this contact is written.
        w.ui().Button2->click();
        QCOMPARE(w.fixture->errorTexts(), QStringList());
        QCOMPARE(storedContacts(w.database), QStringList({"Bruno|2", "Carla|3"}));
    }

    // Another workstation deleted the contact before the change was posted.
    void changingAContactDeletedElsewhereIsRefused()
    {
        DataWindow w(seeded({{"Bruno", "2"}, {"Carla", "3"}}));
        selectContact(w, 0);
        QTest::keyClick(w.ui().CRDBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        // Davi is in the table but not in this window's list, so a change that landed on a row
        // other than Carla's would show in the stored rows.
        DataTestBackend::insertContacts(w.database, {{"Davi", "4"}});
        // This window still lists Carla, which the other workstation now deletes.
        {
            // The inner block ends the life of db before closeDirect(), since Qt expects no
            // QSqlDatabase or query to be using a connection when it is removed.
            QSqlDatabase db = DataTestBackend::openDirect(w.database, QStringLiteral("other"));
            QSqlQuery(db).exec(QStringLiteral("DELETE FROM CONTATOS WHERE DESCRICAO = 'Carla'"));
        }
        DataTestBackend::closeDirect(QStringLiteral("other"));
        // Bruno's deletion moved Carla up to row 0; the next check makes sure she is the one about
        // to be changed.
        selectContact(w, 0);
        QCOMPARE(w.form().UniQuery1().current()->descricao, QStringLiteral("Carla"));
        w.fixture->inputAnswers = {QStringLiteral("Carla Souza"), QStringLiteral("33")};
        w.ui().Button3->click();
        // SQL reports no error for an UPDATE that matches no row, so a change that finds its
        // contact gone has to be turned into a failure by the program.
        QCOMPARE(w.fixture->errorTexts(), QStringList({"Não Foi Possível Alterar o Contato."}));
        QCOMPARE(storedContacts(w.database), QStringList({"Davi|4"}));

        // The refused values are not written by the next command.
        w.fixture->boxes.clear();
        w.fixture->inputAnswers = {QStringLiteral("Eva"), QStringLiteral("5")};
        w.ui().Button2->click();
        QCOMPARE(storedContacts(w.database), QStringList({"Davi|4", "Eva|5"}));
    }

    // After leaving the server box the list is closed: nothing is selected, so nothing may change.
    void changingWithNoSelectedContactIsRefused()
    {
        DataWindow w(seeded({{"Bruno", "2"}}));
        // Called directly in place of moving the focus. It reconnects and closes the lists, so the
        // connection is up but no contact is current.
        w.form().Ui().ContactsTab->Edit1Exit();
        QVERIFY(!w.form().UniQuery1().isOpen());
        w.fixture->inputAnswers = {QStringLiteral("Ana"), QStringLiteral("1")};
        w.ui().Button3->click();
        // Both dialogs still open, with empty values because there is no current contact to offer.
        // The refusal comes after they are answered.
        QCOMPARE(w.fixture->inputPrompts, QStringList({"Contato/Descrição/", "Contato/Telefone/"}));
        QCOMPARE(w.fixture->errorTexts(), QStringList({"Não Foi Possível Alterar o Contato."}));
        QCOMPARE(storedContacts(w.database), QStringList({"Bruno|2"}));
    }

    // With the connection down the reconnect opens the list on its first row, which the operator never picked.
    void changingAfterAReconnectLeavesTheFirstContactAlone()
    {
        DataWindowOptions options = seeded({{"Bruno", "2"}});
        // Unreachable on both backends: a port for PostgreSQL, the name of a file that does not
        // exist for SQLite. Start-up therefore leaves the program unconnected, with the list
        // closed.
        options.serverName = QStringLiteral("127.0.0.1:1");
        DataWindow w(options);
        QVERIFY(!w.form().UniConnection1().isConnected());
        w.ui().Edit1->setText(w.database.server);
        w.fixture->inputAnswers = {QStringLiteral("Ana"), QStringLiteral("1")};
        w.ui().Button3->click();
        // Bruno becomes the current row only through the reconnect inside this command, so writing
        // Ana over him would change a contact nobody chose.
        QCOMPARE(w.fixture->errorTexts(), QStringList({"Não Foi Possível Alterar o Contato."}));
        QCOMPARE(storedContacts(w.database), QStringList({"Bruno|2"}));
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Bruno|2"}));
    }

    void newContactGoesToTheEndUntilTheNextRefresh()
    {
        DataWindow w(seeded({{"Bruno", "2"}}));
        w.fixture->inputAnswers = {QStringLiteral("Ana"), QStringLiteral("1")};
        w.ui().Button2->click();
        // By description Ana would come first. An insert appends its row without sorting, and only
        // the reload below puts it in order.
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Bruno|2", "Ana|1"}));
        QCOMPARE(w.ui().CRDBGrid1->currentIndex().row(), 1);
        w.ui().Button1->click();
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Ana|1", "Bruno|2"}));
    }

    void filterFollowsEveryKeyRelease()
    {
        DataWindow w(seeded({{"SILVA", "1"}, {"Silvana", "2"}, {"Souza", "3"}, {"D'Ávila", "4"}}));
        // Created after start-up, so the reset from the first opening of the list is not counted.
        QSignalSpy resets(&w.form().UniQuery1(), &QAbstractItemModel::modelReset);
        typeFilter(w, QStringLiteral("silva"));
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"SILVA|1", "Silvana|2"}));
        // The apostrophe is the second character of D'Ávila, so the filter has to match inside a
        // description and not just at its start.
        typeFilter(w, QStringLiteral("'"));
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"D'Ávila|4"}));
        const qsizetype before = resets.size();
        QTest::keyClick(w.ui().Edit2, Qt::Key_Shift);
        QTest::keyClick(w.ui().Edit2, Qt::Key_Left);
        // A key release that leaves the text as it was must not run the query again; a reload
        // would show as one more model reset.
        QCOMPARE(resets.size(), before);
        typeFilter(w, QString(), Qt::Key_Backspace);
        QCOMPARE(gridRows(w.ui().CRDBGrid1).size(), 4);
        QVERIFY(w.fixture->boxes.isEmpty());
    }

    // While the list is closed the condition waits for its next open, even with an empty server box.
    void filterOfAClosedListWaitsForItsOpen()
    {
        DataWindow w(seeded({{"Ana", "1"}, {"Bruno", "2"}}));
        w.form().Ui().ContactsTab->Edit1Exit();
        const QString server = w.ui().Edit1->text();
        // With an empty box the contact buttons do nothing, but the filter text must still be
        // taken, and without opening the list.
        w.ui().Edit1->clear();
        typeFilter(w, QStringLiteral("Bru"));
        QVERIFY(!w.form().UniQuery1().isOpen());
        QCOMPARE(w.form().UniQuery1().filterText(), QStringLiteral("Bru"));
        w.ui().Edit1->setText(server);
        // This open uses the condition kept since the typing, so Ana never appears.
        w.ui().Button1->click();
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Bruno|2"}));
    }

    void aFailedFilterKeepsThePreviousCondition()
    {
        DataWindow w(seeded({{"Ana", "1"}, {"Bruno", "2"}}));
        typeFilter(w, QStringLiteral("An"));
        DataTestBackend::breakContacts(w.database);
        typeFilter(w, QStringLiteral("Bru"));
        // Unlike a failed refresh, which is silent, a failed filter shows one message. Both leave
        // the list closed.
        QCOMPARE(w.fixture->errorTexts().size(), 1);
        QVERIFY(!w.form().UniQuery1().isOpen());
        QCOMPARE(w.form().UniQuery1().filterText(), QStringLiteral("An"));
        DataTestBackend::mendContacts(w.database);
        // The filter box still reads "Bru", but the refresh uses the last condition that worked,
        // so the list shows Ana.
        w.ui().Button1->click();
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Ana|1"}));
    }

    void doubleClickCopiesTheNumberWithoutDialling()
    {
        DataWindow w(seeded({{"Ana", "1001"}, {"Bruno", "sip:2002@example.org"}}));
        // Emitting doubleClicked by hand does not move the current row as a real click would, so
        // the contact is selected first.
        selectContact(w, 1);
        emit w.ui().CRDBGrid1->doubleClicked(w.ui().CRDBGrid1->model()->index(1, 0));
        QCOMPARE(w.ui().AddressComboBox->currentText(), QStringLiteral("sip:2002@example.org"));
        QCOMPARE(w.fixture->engine->count(QStringLiteral("StartCall")), 0);
    }

    void ctrlDeleteRemovesOnlyTheSelectedContact()
    {
        DataWindow w(seeded({{"Ana", "1"}, {"Bruno", "2"}, {"Carla", "3"}}));
        selectContact(w, 1);
        QTest::keyClick(w.ui().CRDBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(storedContacts(w.database), QStringList({"Ana|1", "Carla|3"}));
        QCOMPARE(gridRows(w.ui().CRDBGrid1), QStringList({"Ana|1", "Carla|3"}));
        // The row after the deleted one takes its place at index 1 and becomes current. A second
        // Ctrl+Delete would therefore remove Carla.
        QCOMPARE(w.form().UniQuery1().current()->descricao, QStringLiteral("Carla"));
        QVERIFY(w.fixture->boxes.isEmpty());
    }

    // Start-up tries the first password, then the fallback, silently.
    void startupPasswords_data()
    {
        QTest::addColumn<bool>("firstWorks");
        QTest::addColumn<bool>("fallbackWorks");
        QTest::addColumn<bool>("connected");
        QTest::addRow("first") << true << false << true;
        QTest::addRow("only the fallback") << false << true << true;
        QTest::addRow("neither") << false << false << false;
    }

    void startupPasswords()
    {
        if (!DataTestBackend::isPostgreSql())
            QSKIP("SQLite has no passwords");
        QFETCH(bool, firstWorks);
        QFETCH(bool, fallbackWorks);
        QFETCH(bool, connected);
        DataWindowOptions options = seeded({{"Ana", "1"}});
        // Only the copy written to database.ini is edited. w.database keeps the working password,
        // so seeding and direct checks still connect. Capturing by reference holds because the
        // constructor below runs the lambda at once.
        options.editSettings = [&](DatabaseSettings& settings) {
            const QString good = settings.password;
            settings.password = firstWorks ? good : QStringLiteral("errada");
            settings.fallbackPassword = fallbackWorks ? good : QStringLiteral("também errada");
        };
        DataWindow w(options);
        QCOMPARE(w.form().UniConnection1().isConnected(), connected);
        QCOMPARE(gridRows(w.ui().CRDBGrid1), connected ? QStringList({"Ana|1"}) : QStringList());
        QVERIFY(w.fixture->boxes.isEmpty());
        if (!firstWorks && fallbackWorks) {
            // A later connect reuses the values of the last attempt: the fallback password.
            w.form().UniConnection1().disconnect();
            w.form().EnsureConnected();
            QVERIFY(w.form().UniConnection1().isConnected());
            // Leaving the server box tries only the first password, and from then on that is what is held.
            w.form().Ui().ContactsTab->Edit1Exit();
            QVERIFY(!w.form().UniConnection1().isConnected());
            QVERIFY(w.fixture->boxes.isEmpty());
            // EnsureConnected() reports failure by throwing. It now repeats the wrong first
            // password and does not turn to the fallback, which would have worked.
            QVERIFY_THROWS_EXCEPTION(VontelError, w.form().EnsureConnected());
        }
    }

    void startupWithoutAServerNameConnectsNothing()
    {
        DataWindowOptions options = seeded({{"Ana", "1"}});
        options.writeServerName = false;
        DataWindow w(options);
        QVERIFY(w.ui().Edit1->text().isEmpty());
        QVERIFY(!w.form().UniConnection1().isConnected());
        QCOMPARE(w.ui().CRDBGrid1->model()->rowCount(), 0);
        // Start-up must not write a name of its own when it had none to connect with.
        QVERIFY(LocalFiles::readFirstLine(w.fixture->paths.serverNameFile()).isEmpty());

        // Typing a server name and leaving the box connects and writes the server-name file.
        w.ui().Edit1->setText(w.database.server);
        w.form().Ui().ContactsTab->Edit1Exit();
        QVERIFY(w.form().UniConnection1().isConnected());
        QCOMPARE(LocalFiles::readFirstLine(w.fixture->paths.serverNameFile()), w.database.server);
        QVERIFY(w.fixture->boxes.isEmpty());
    }

    // The server-name file changes only after a successful connect; every attempt closes the three lists.
    void leavingTheServerBox_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addRow("reachable server") << true;
        QTest::addRow("unreachable server") << false;
    }

    void leavingTheServerBox()
    {
        QFETCH(bool, reachable);
        DataWindow w(seeded({{"Ana", "1"}}));
        // Adds a received call so that UniQuery2 is open too, with a row that must vanish from
        // CRDBGrid2 when the list closes.
        w.form().History().AppendHistoryRow(HistoryTable::Received, QStringLiteral("1"));
        QVERIFY(w.form().UniQuery1().isOpen() && w.form().UniQuery2().isOpen());
        // Start-up left the working server's name in the file, so writing the same name again
        // would not show. The marker makes a write, or its absence, visible.
        LocalFiles::writeLine(w.fixture->paths.serverNameFile(), QStringLiteral("antigo"));
        const QString unreachable = DataTestBackend::isPostgreSql() ? QStringLiteral("127.0.0.1,1")
                                                                    : w.database.server + QStringLiteral(".missing");
        w.ui().Edit1->setText(reachable ? w.database.server : unreachable);
        w.form().Ui().ContactsTab->Edit1Exit();
        QCOMPARE(w.form().UniConnection1().isConnected(), reachable);
        QCOMPARE(LocalFiles::readFirstLine(w.fixture->paths.serverNameFile()),
                 reachable ? w.database.server : QStringLiteral("antigo"));
        QVERIFY(!w.form().UniQuery1().isOpen());
        QVERIFY(!w.form().UniQuery2().isOpen());
        QCOMPARE(w.ui().CRDBGrid1->model()->rowCount(), 0);
        QCOMPARE(w.ui().CRDBGrid2->model()->rowCount(), 0);
        QVERIFY(w.fixture->boxes.isEmpty());
        // SQLite normally creates a database file that does not exist. A failed connect must not
        // leave an empty one behind, or the next attempt would succeed against a database without
        // tables.
        if (!DataTestBackend::isPostgreSql())
            QVERIFY(!QFile::exists(unreachable));
    }

    // Another window becoming active (the incoming-call popup, a file dialog, alt-tab) or a menu is not leaving
    // the box: the lists stay as they are. Moving to another control of the window is.
    void switchingWindowsIsNotLeavingTheServerBox_data()
    {
        QTest::addColumn<Qt::FocusReason>("reason");
        QTest::addColumn<bool>("leaves");
        QTest::addRow("another window active") << Qt::ActiveWindowFocusReason << false;
        QTest::addRow("a menu opens") << Qt::PopupFocusReason << false;
        QTest::addRow("Tab") << Qt::TabFocusReason << true;
        QTest::addRow("mouse on another control") << Qt::MouseFocusReason << true;
    }
    void switchingWindowsIsNotLeavingTheServerBox()
    {
        QFETCH(Qt::FocusReason, reason);
        QFETCH(bool, leaves);
        DataWindow w(seeded({{"Ana", "1"}}));
        QVERIFY(w.form().UniQuery1().isOpen());
        LocalFiles::writeLine(w.fixture->paths.serverNameFile(), QStringLiteral("antigo"));
        // Sent straight to the box with the chosen reason, so no real window has to gain or lose
        // focus. sendEvent() returns after the handler has run, so the results can be checked at
        // once.
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(w.ui().Edit1, &out);
        // Leaving reconnects, which closes the lists and writes the server name after the connect.
        QCOMPARE(w.form().UniQuery1().isOpen(), !leaves);
        QCOMPARE(LocalFiles::readFirstLine(w.fixture->paths.serverNameFile()),
                 leaves ? w.database.server : QStringLiteral("antigo"));
    }

    void leavingAnEmptyServerBoxDoesNothing()
    {
        DataWindow w(seeded({{"Ana", "1"}}));
        w.ui().Edit1->clear();
        w.form().Ui().ContactsTab->Edit1Exit();
        QVERIFY(w.form().UniConnection1().isConnected());
        QVERIFY(w.form().UniQuery1().isOpen());
        // The empty text must not replace the stored name, or the next start-up would have no
        // server to connect to.
        QCOMPARE(LocalFiles::readFirstLine(w.fixture->paths.serverNameFile()), w.database.server);
    }
};

// Supplies main() with the application object that widgets need. Because the Q_OBJECT class is
// defined in a .cpp file, its generated .moc has to be included after it.
QTEST_MAIN(TestDataContactsWindow)
#include "tst_data_contacts_window.moc"
