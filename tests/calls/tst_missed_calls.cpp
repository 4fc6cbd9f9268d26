// Missed calls in the window: the row each one leaves, the list and its count of calls not yet seen, and the tray's
// "Não perturbe".
#include "app/TrayIcon.h"
#include "data/EmbeddedDefault.h"
#include "data/THistoryTab.h"
#include "data/TMissedCallsQuery.h"
#include "data/TMissedCallsTab.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace {

struct StoredMissedCall
{
    QString login, numero, endereco, motivo;
};

// The rows of LIGACOES_PERDIDAS as another program would read them, oldest first.
QList<StoredMissedCall> storedMissedCalls(const VontelPaths& paths)
{
    QList<StoredMissedCall> rows;
    const QString name = QStringLiteral("missed-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(EmbeddedDefault::databaseFile(paths));
        if (!db.open())
            qFatal("cannot open the embedded database");
        QSqlQuery query(
            QStringLiteral("SELECT LOGIN, NUMERO, ENDERECO, MOTIVO FROM LIGACOES_PERDIDAS ORDER BY LIGACAO"), db);
        while (query.next())
            rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString()});
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

WindowFixture::Options embeddedAs(const QString& login)
{
    WindowFixture::Options options = WindowFixture::onEmbeddedDatabase();
    options.prepareEngine = [login](ScriptedKestPhone& engine) { engine.Config()->SetRegUser(login); };
    return options;
}

} // namespace

class TestMissedCalls : public QObject
{
    Q_OBJECT

private slots:
    void missedCallLeavesItsRow_data();
    void missedCallLeavesItsRow();
    void countedUntilTheListIsShown();
    void awayFromTheTray();
};

void TestMissedCalls::missedCallLeavesItsRow_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("endereco");
    QTest::addColumn<QString>("motivo");

    QTest::newRow("caller gave up") << "sip:2001@pbx7" << 1 << int(MissedCallReason::CallerGaveUp) << "20017"
                                    << "sip:2001@pbx7"
                                    << "desistência";
    QTest::newRow("refused") << "\"Maria\" <sip:2002@pbx>" << 2 << int(MissedCallReason::Refused) << ""
                             << "sip:2002@pbx"
                             << "recusada";
    QTest::newRow("lines busy") << "sip:2003@pbx" << 0 << int(MissedCallReason::LinesBusy) << "2003"
                                << "sip:2003@pbx"
                                << "linhas ocupadas";
    QTest::newRow("away") << "sip:2004@pbx" << 0 << int(MissedCallReason::DoNotDisturb) << "2004"
                          << "sip:2004@pbx"
                          << "não perturbe";
    QTest::newRow("forwarded") << "sip:2005@pbx" << 0 << int(MissedCallReason::Forwarded) << "2005"
                               << "sip:2005@pbx"
                               << "encaminhada";
    QTest::newRow("ring limit") << "sip:2006@pbx" << 3 << int(MissedCallReason::NotAnswered) << "2006"
                                << "sip:2006@pbx"
                                << "sem resposta";
    // A hostile caller name: stored cut to its column, shown verbatim as plain text.
    const QString hostile = QStringLiteral("\"<b>x</b> & 'y'") + QString(1000, QLatin1Char('z')) + QStringLiteral("\"");
    QTest::newRow("hostile name") << hostile + QStringLiteral(" <sip:666@pbx>") << 1
                                  << int(MissedCallReason::CallerGaveUp) << ""
                                  << "sip:666@pbx"
                                  << "desistência";
}

void TestMissedCalls::missedCallLeavesItsRow()
{
    QFETCH(QString, from);
    QFETCH(int, line);
    QFETCH(int, reason);
    QFETCH(QString, numero);
    QFETCH(QString, endereco);
    QFETCH(QString, motivo);

    WindowFixture f(embeddedAs(QStringLiteral("op1")));
    QFile::remove(f.paths.callerNumberFile());
    const int logged = f.engine->calls.size();
    emit f.engine->OnMissedCall(from, line, MissedCallReason(reason));

    const QList<StoredMissedCall> rows = storedMissedCalls(f.paths);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].login, QStringLiteral("op1"));
    QCOMPARE(rows[0].numero, numero);
    QCOMPARE(rows[0].endereco, endereco);
    QCOMPARE(rows[0].motivo, motivo);
    // A missed call writes no caller-number file, starts no recording and brings up no box.
    QVERIFY(!QFile::exists(f.paths.callerNumberFile()));
    for (const QString& call : f.engine->calls.mid(logged))
        QVERIFY2(!call.startsWith(QStringLiteral("StartRecording")), qPrintable(call));
    QVERIFY(f.errorTexts().isEmpty());

    // The list shows it; a double-click puts its address in the address box.
    f.ui().PageControl1->setCurrentWidget(f.ui().TabSheet3);
    f.ui().MissedButton->click();
    QVERIFY(f.ui().MissedTab->isVisibleTo(f.ui().TabSheet3));
    TMissedCallsTab* tab = f.ui().MissedTab;
    QCOMPARE(tab->List()->rows().size(), 1);
    QCOMPARE(tab->List()->rows().at(0).endereco, endereco);
    tab->Grid->setCurrentIndex(tab->Grid->model()->index(0, 0));
    tab->GridDblClick();
    QCOMPARE(f.ui().AddressComboBox->currentText(), endereco);
}

void TestMissedCalls::countedUntilTheListIsShown()
{
    WindowFixture f(embeddedAs(QStringLiteral("op1")));
    TMissedCallTracker& missed = f.form().Calls().missedCalls();
    QSignalSpy notified(&missed, &TMissedCallTracker::callMissed);
    QCOMPARE(missed.unseenCount(), 0);
    emit f.engine->OnMissedCall(QStringLiteral("\"Maria\" <sip:2002@pbx>"), 1, MissedCallReason::CallerGaveUp);
    emit f.engine->OnMissedCall(QStringLiteral("sip:2003@pbx"), 0, MissedCallReason::LinesBusy);
    QCOMPARE(missed.unseenCount(), 2);
    QCOMPARE(notified.size(), 2);
    QCOMPARE(notified.at(0).at(0).toString(), QStringLiteral("Maria"));
    QCOMPARE(notified.at(1).at(0).toString(), QStringLiteral("2003"));
    QCOMPARE(trayToolTip(QStringLiteral("VONTEL"), false, missed.unseenCount()),
             QStringLiteral("VONTEL\n2 chamadas perdidas"));

    QCOMPARE(f.ui().MissedButton->text(), QStringLiteral("Perdidas (2)"));

    // Showing the list counts them as seen; the received calls do not.
    f.ui().PageControl1->setCurrentWidget(f.ui().TabSheet3);
    QCOMPARE(missed.unseenCount(), 2);
    f.ui().MissedButton->click();
    QCOMPARE(missed.unseenCount(), 0);
    QCOMPARE(f.ui().MissedButton->text(), QStringLiteral("Perdidas"));
    QVERIFY(!f.ui().ReceivedTab->ReplayButton->isEnabled());
    QCOMPARE(f.ui().MissedTab->List()->rows().size(), 2);
    // Another missed call while the list is shown on its tab is seen at once only when the tab is shown again.
    f.ui().MissedButton->click();
    QVERIFY(f.ui().ReceivedTab->Grid->isVisibleTo(f.ui().TabSheet3));
    QVERIFY(f.ui().ReceivedTab->ReplayButton->isEnabled());
    QCOMPARE(trayToolTip(QStringLiteral("VONTEL"), true, 1), QStringLiteral("VONTEL\nNão perturbe\n1 chamada perdida"));
}

// The tray's "Não perturbe" sends the operator away and back: the engine's configuration says so and is stored,
// and the status log tells.
void TestMissedCalls::awayFromTheTray()
{
    WindowFixture f;
    QMenu* menu = makeTrayMenu(f.form(), f.window.get());
    QAction* away = menu->findChild<QAction*>(QStringLiteral("TrayDoNotDisturb"));
    QVERIFY(away);
    QVERIFY(away->isCheckable());
    QVERIFY(!away->isChecked());
    QSignalSpy changed(&f.form(), &TSipPhoneForm::doNotDisturbChanged);

    away->trigger();
    QVERIFY(away->isChecked());
    QCOMPARE(f.engine->Config()->DoNotDisturb(), 1);
    QVERIFY(f.engine->calls.contains(QStringLiteral("Config.Store(%1)").arg(f.form().ConfigFileName())));
    QVERIFY(f.logLines().last().startsWith(QStringLiteral("Não perturbe: ")));
    QCOMPARE(changed.size(), 1);
    QVERIFY(f.form().isDoNotDisturb());

    away->trigger();
    QVERIFY(!away->isChecked());
    QCOMPARE(f.engine->Config()->DoNotDisturb(), 0);
    QVERIFY(f.logLines().last().startsWith(QStringLiteral("Não perturbe desligado")));

    // A configuration that cannot be stored: the error box, and the item shows what the engine does.
    f.engine->config.failStore = true;
    away->trigger();
    QCOMPARE(f.errorTexts().size(), 1);
    QCOMPARE(away->isChecked(), f.form().isDoNotDisturb());
}

QTEST_MAIN(TestMissedCalls)
#include "tst_missed_calls.moc"
