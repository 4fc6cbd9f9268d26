#include "engine/linphone/RecorderBranch.h"

#include <QTest>

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfactory.h>

// The call recorder's second branch is built from the Opus encoder found by its filter id; hidden, mediastreamer
// falls back to G.711 there, while calls still find the Opus encoder by codec name. Shown again, all is as before.
class TestEngineRecorderBranch : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setRecorderBranchWithoutOpus(false); }
    void opusEncoderById_data();
    void opusEncoderById();
};

void TestEngineRecorderBranch::opusEncoderById_data()
{
    QTest::addColumn<QList<bool>>("steps");
    QTest::addColumn<bool>("foundById");
    QTest::addRow("untouched") << QList<bool>{} << true;
    QTest::addRow("hidden") << QList<bool>{true} << false;
    QTest::addRow("hidden twice") << QList<bool>{true, true} << false;
    QTest::addRow("hidden, shown") << QList<bool>{true, false} << true;
    QTest::addRow("shown, hidden") << QList<bool>{false, true} << false;
}

void TestEngineRecorderBranch::opusEncoderById()
{
    QFETCH(QList<bool>, steps);
    QFETCH(bool, foundById);
    for (bool on : steps)
        setRecorderBranchWithoutOpus(on);
    // A factory made afterwards, as each core makes its own: the table is the library's.
    MSFactory* factory = ms_factory_new();
    ms_factory_init_voip(factory);
    QVERIFY(factory);
    MSFilter* byId = ms_factory_create_filter(factory, MS_OPUS_ENC_ID);
    MSFilter* byCodec = ms_factory_create_encoder(factory, "opus");
    const bool found = byId != nullptr;
    const bool codecFound = byCodec != nullptr;
    if (byId)
        ms_filter_destroy(byId);
    if (byCodec)
        ms_filter_destroy(byCodec);
    ms_factory_destroy(factory);
    QCOMPARE(found, foundById);
    QVERIFY2(codecFound, "an Opus call could not find its encoder");
}

QTEST_GUILESS_MAIN(TestEngineRecorderBranch)
#include "tst_engine_recorder_branch.moc"
