// The embedded default: scripts/prepare-top-folder makes the SQLite database and the server-name file, the
// window connects to them at start-up, and running the script again keeps what the operator wrote.
#include "data/TCallHistory.h"
#include "data/TContactsQuery.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Runs once as the fixture's folder hook and once more in mid-test. A failing QVERIFY here returns
// from this helper only, so the failure is recorded but the calling test carries on.
void prepareTopFolder(const QString& top)
{
    QProcess script;
    // The script gets its target folder through VONTEL_TOP. Starting from the system environment
    // keeps PATH and the rest, which a script needs to find its tools.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VONTEL_TOP"), top);
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(VONTEL_SOURCE_DIR "/scripts/prepare-top-folder"), {});
    // False after 60 seconds or when the script could not be started, so the exit code below is
    // read only for a finished run.
    QVERIFY(script.waitForFinished(60000));
    QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
}

} // namespace

class TestDataPreparedFolder : public QObject
{
    Q_OBJECT

private slots:
    void windowWorksOnThePreparedDatabase()
    {
        WindowFixture::Options options;
        options.emptyServerName = false;
        options.prepareFolder = [](const VontelPaths& paths) { prepareTopFolder(paths.topFolder()); };
        options.prepareEngine = [](ScriptedKestPhone& engine) {
            engine.config.values[QStringLiteral("RegUser")] = QStringLiteral("op1");
        };
        qint64 call = 0;
        QString top;
        {
            WindowFixture f(options);
            top = f.paths.topFolder();
            const QString db = f.paths.vontelFolder() + QStringLiteral("/contatos.db");
            QVERIFY(QFile::exists(db));
            QCOMPARE(f.ui().Edit1->text(), db);
            QVERIFY(f.form().UniConnection1().isConnected());
            QVERIFY(f.form().UniQuery1().isOpen());

            // The answers must be in place before click(), which runs the connected slots before
            // it returns.
            f.inputAnswers = {QStringLiteral("Ana"), QStringLiteral("1001")};
            f.ui().Button2->click();
            // The returned key closes the same row on the next line and is compared with ligacao
            // at the end.
            call = f.form().History().AppendHistoryRow(HistoryTable::Placed, QStringLiteral("1001"));
            f.form().History().WriteHistoryEnd(HistoryTable::Placed, call);
            QVERIFY(f.errorTexts().isEmpty());

            // Running the script again changes nothing.
            prepareTopFolder(top);
            f.ui().Button1->click();
            // Exactly one row shows that the second run neither emptied the table nor doubled the
            // contact.
            QCOMPARE(f.form().UniQuery1().rows().size(), 1);
            QCOMPARE(f.form().UniQuery1().rows().first().descricao, QStringLiteral("Ana"));
            f.ui().PageControl1->setCurrentWidget(f.ui().TabSheet4);
            QCOMPARE(f.form().UniQuery3().rows().size(), 1);
            QCOMPARE(f.form().UniQuery3().current()->ligacao, call);
            QVERIFY(f.form().UniQuery3().current()->fim.isValid());
        }
    }
};

QTEST_MAIN(TestDataPreparedFolder)
#include "tst_data_prepared_folder.moc"
