// "Mascarar gravação": the mask belongs to the call of a line. The box shows the shown line's own state, the engine
// is told for that line only, the call's end lifts it, and the digits the far end keys meanwhile are kept nowhere.
#include "app/TRemoteControl.h"
#include "tests/support/WindowFixture.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

namespace {

void establish(WindowFixture& f, int LineId, int ConnId)
{
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:%1@pbx").arg(ConnId), QStringLiteral("sip:op@pbx"),
                                           ConnId, LineId);
    emit f.engine->OnEstablishedCall(QStringLiteral("Call established"), LineId);
}

ControlProtocol::Reply mask(TRemoteControl& remote, bool on)
{
    ControlProtocol::Request request;
    request.command = ControlProtocol::Request::Command::Mask;
    request.on = on;
    return remote.execute(request);
}

QJsonArray statusOf(TRemoteControl& remote)
{
    ControlProtocol::Request request;
    request.command = ControlProtocol::Request::Command::Status;
    return QJsonDocument::fromJson(remote.execute(request).text.toUtf8()).array();
}

} // namespace

class TestRecordingMask : public QObject
{
    Q_OBJECT

private slots:
    void boxFollowsTheShownLinesCall();
    void callEndLiftsTheMask();
    void digitsWhileMaskedAreKeptNowhere();
    void remoteMaskNeedsAnEstablishedCall();
};

void TestRecordingMask::boxFollowsTheShownLinesCall()
{
    WindowFixture f;
    QCheckBox* box = f.ui().MaskRecordingBox;
    QVERIFY(!box->isEnabled());
    establish(f, 1, 11);
    establish(f, 2, 12);
    QVERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());

    box->click();
    QVERIFY(box->isChecked());
    QVERIFY(f.form().Calls().GetLine(1).IsRecordingMasked);
    QCOMPARE(f.engine->count(QStringLiteral("SetRecordingMasked")), 1);
    QVERIFY(f.engine->calls.contains(QStringLiteral("SetRecordingMasked(1,on)")));
    QVERIFY(f.logLines().contains(QStringLiteral("Gravação mascarada. Linha: 1")));

    // Line 2's call is its own: unmasked, and its box says so; line 1's state comes back with line 1.
    emit f.engine->OnLineSwiched(2);
    QVERIFY(box->isEnabled());
    QVERIFY(!box->isChecked());
    QVERIFY(!f.form().Calls().GetLine(2).IsRecordingMasked);
    emit f.engine->OnLineSwiched(1);
    QVERIFY(box->isChecked());

    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(f.engine->calls.contains(QStringLiteral("SetRecordingMasked(1,off)")));
    QVERIFY(f.logLines().contains(QStringLiteral("Gravação retomada. Linha: 1")));
    QCOMPARE(f.engine->count(QStringLiteral("SetRecordingMasked")), 2);
    QVERIFY(f.errorTexts().isEmpty());
}

void TestRecordingMask::callEndLiftsTheMask()
{
    WindowFixture f;
    establish(f, 1, 11);
    f.ui().MaskRecordingBox->click();
    QVERIFY(f.form().Calls().GetLine(1).IsRecordingMasked);
    emit f.engine->OnClearedConnection(11, 1);
    emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 1);
    QVERIFY(!f.form().Calls().GetLine(1).IsRecordingMasked);
    QVERIFY(!f.ui().MaskRecordingBox->isChecked());
    QVERIFY(!f.ui().MaskRecordingBox->isEnabled());

    // The next call on the line starts unmasked, and the engine was told nothing more (it lifts the mask itself).
    establish(f, 1, 13);
    QVERIFY(!f.ui().MaskRecordingBox->isChecked());
    QCOMPARE(f.engine->count(QStringLiteral("SetRecordingMasked")), 1);
}

void TestRecordingMask::digitsWhileMaskedAreKeptNowhere()
{
    WindowFixture f;
    establish(f, 1, 11);
    emit f.engine->OnToneReceived('1', 11, 1);
    f.ui().MaskRecordingBox->click();
    for (const char digit : QByteArray("4111"))
        emit f.engine->OnToneReceived(digit, 11, 1);
    f.ui().MaskRecordingBox->click();
    emit f.engine->OnToneReceived('#', 11, 1);

    QCOMPARE(f.form().Calls().GetLine(1).UserInputString, QStringLiteral("1#"));
    QCOMPARE(f.ui().UserInputLabel->text(), QStringLiteral("1#"));
    for (const QString& line : f.logLines())
        QVERIFY2(!line.contains(QStringLiteral("4111")), qPrintable(line));
}

void TestRecordingMask::remoteMaskNeedsAnEstablishedCall()
{
    WindowFixture f;
    TRemoteControl remote(f.form());
    const ControlProtocol::Reply idle = mask(remote, true);
    QVERIFY(!idle.done);
    QCOMPARE(idle.text, QStringLiteral("a linha 1 não tem chamada estabelecida"));
    QCOMPARE(f.engine->count(QStringLiteral("SetRecordingMasked")), 0);

    establish(f, 1, 11);
    QVERIFY(mask(remote, true).done);
    QVERIFY(f.ui().MaskRecordingBox->isChecked());
    QCOMPARE(statusOf(remote)[0].toObject()[QStringLiteral("masked")].toBool(), true);
    QCOMPARE(statusOf(remote)[1].toObject()[QStringLiteral("masked")].toBool(), false);
    // Masking a masked call again changes nothing and says nothing more.
    QVERIFY(mask(remote, true).done);
    QCOMPARE(f.engine->count(QStringLiteral("SetRecordingMasked")), 1);
    QCOMPARE(f.logLines().count(QStringLiteral("Gravação mascarada. Linha: 1")), 1);
    QVERIFY(mask(remote, false).done);
    QCOMPARE(statusOf(remote)[0].toObject()[QStringLiteral("masked")].toBool(), false);
    QVERIFY(f.errorTexts().isEmpty());
}

QTEST_MAIN(TestRecordingMask)
#include "tst_recording_mask.moc"
