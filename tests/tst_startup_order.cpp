// The program's start: the window paints before the engine is loaded and created, and then shows every start-up
// step's outcome as a window that starts the engine in its constructor does.
#include "app/EngineLoader.h"
#include "core/VontelError.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

struct Outcome
{
    QStringList log;
    QStringList operations;
    QStringList configuration;
    QStringList errors;
    bool completed = false;
    bool callButton = false;
    bool settings = false;
    int width = 0;
};

Outcome outcomeOf(WindowFixture& f)
{
    Outcome o;
    o.log = f.logLines();
    o.operations = f.engine ? f.engine->operations() : QStringList();
    // The panels' window handles and the top folders differ from one window to the next.
    for (QString call : f.engine ? f.engine->calls : QStringList()) {
        if (!call.contains(QLatin1String("VideoWindow")))
            o.configuration.append(call.replace(f.temp.path(), QStringLiteral("TEMP")));
    }
    o.errors = f.errorTexts();
    o.completed = f.form().StartupCompleted();
    o.callButton = f.ui().StartCallBtn->isEnabled();
    o.settings = f.ui().SettingsMenu->isEnabled();
    o.width = f.form().width();
    return o;
}

WindowFixture::Options options(const QString& engine, bool afterFirstPaint)
{
    WindowFixture::Options o;
    o.engineMissing = engine == QLatin1String("missing");
    o.prepareEngine = [engine](ScriptedKestPhone& e) {
        e.config.loadResult = 0;
        e.failApplyConfig = engine == QLatin1String("refusing");
        e.failInitialize = engine == QLatin1String("failing");
    };
    o.engineAfterFirstPaint = afterFirstPaint;
    return o;
}

} // namespace

class TestStartupOrder final : public QObject
{
    Q_OBJECT

private slots:
    void sameOutcomeAfterFirstPaint_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("working") << QStringLiteral("working");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("refusing its configuration") << QStringLiteral("refusing");
        QTest::newRow("failing to initialize") << QStringLiteral("failing");
    }

    // Whatever the engine does, the window ends as a window that started it in its constructor; before its first
    // paint nothing of the engine exists and nothing that reaches it can be used.
    void sameOutcomeAfterFirstPaint()
    {
        QFETCH(QString, engine);
        WindowFixture now(options(engine, false));
        const Outcome expected = outcomeOf(now);

        WindowFixture later(options(engine, true));
        QSignalSpy finished(&later.form(), &TSipPhoneForm::StartupFinished);
        QVERIFY(later.engine == nullptr);
        QVERIFY(later.form().Engine() == nullptr);
        QVERIFY(!later.form().StartupCompleted());
        QVERIFY(later.logLines().isEmpty());
        QVERIFY(!later.ui().StartCallBtn->isEnabled());
        QVERIFY(!later.ui().AddressComboBox->isEnabled());
        QVERIFY(!later.ui().SettingsMenu->isEnabled());
        QVERIFY(!later.ui().Reinicializao1->isEnabled());
        // The window opens at the width it keeps.
        QCOMPARE(later.form().width(), TSipPhoneForm::ExpandedWidth);

        later.form().show();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        const Outcome got = outcomeOf(later);
        QCOMPARE(got.log, expected.log);
        QCOMPARE(got.operations, expected.operations);
        QCOMPARE(got.configuration, expected.configuration);
        QCOMPARE(got.errors, expected.errors);
        QCOMPARE(got.completed, expected.completed);
        QCOMPARE(got.callButton, expected.callButton);
        QCOMPARE(got.settings, expected.settings);
        if (expected.completed)
            QCOMPARE(got.width, expected.width);
        // The engine's steps run once.
        QTest::qWait(300);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(outcomeOf(later).operations, expected.operations);
    }

    // A link handed over while the engine is starting is dialled once it is up, and only then.
    void addressDuringStartIsDialledOnceUp()
    {
        WindowFixture f(options(QStringLiteral("working"), true));
        f.form().DialAddress(QStringLiteral("sip:2001@127.0.0.1"));
        QVERIFY(f.engine == nullptr);
        f.form().show();
        QTRY_VERIFY_WITH_TIMEOUT(f.form().StartupCompleted(), 30000);
        QCOMPARE(f.engine->count(QStringLiteral("StartCall(")), 1);
        QCOMPARE(f.ui().AddressComboBox->currentText(), QStringLiteral("sip:2001@127.0.0.1"));
    }

    // A program without its engine module still opens its window: the factory says why, for the error box.
    void missingModuleIsTheOperatorsError()
    {
        EngineLoader loader;
        KestPhoneFactory factory = loader.factory(VontelPaths(QDir::tempPath() + QStringLiteral("/tqz")));
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                factory();
                QFAIL("an engine without its module");
            } catch (const VontelError& error) {
                QVERIFY2(error.text().startsWith(QStringLiteral("O motor SIP não está disponível: ")),
                         qPrintable(error.text()));
                QVERIFY2(error.text().contains(QLatin1String(EngineModuleFileName)), qPrintable(error.text()));
            }
        }
    }
};

QTEST_MAIN(TestStartupOrder)
#include "tst_startup_order.moc"
