// The phone driven from outside: each control command done on the window as the operator's click would be, and
// what a command that cannot be done leaves (nothing) and says.
#include "app/TRemoteControl.h"
#include "tests/calls/IncomingDialogs.h"
#include "tests/support/WindowFixture.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using Command = ControlProtocol::Request::Command;

ControlProtocol::Request request(Command command, bool on = false)
{
    ControlProtocol::Request r;
    r.command = command;
    r.on = on;
    return r;
}

QJsonArray statusOf(TRemoteControl& remote)
{
    const ControlProtocol::Reply reply = remote.execute(request(Command::Status));
    if (!reply.done)
        return {};
    return QJsonDocument::fromJson(reply.text.toUtf8()).array();
}

} // namespace

class TestRemoteControl : public QObject
{
    Q_OBJECT

private slots:
    // Two callers ring, the second's popup over the first's: answer takes the topmost, refuse the one left.
    void answerAndRefuseTheTopmostPopup()
    {
        WindowFixture f;
        TRemoteControl remote(f.form());
        ControlProtocol::Reply answered, refused, nothingLeft;
        QJsonArray whileRinging;
        IncomingDialogs::whenShown(QStringLiteral("sip:1@pbx"), [&](TIncomingCallForm*) {
            IncomingDialogs::whenShown(QStringLiteral("sip:2@pbx"), [&](TIncomingCallForm*) {
                whileRinging = statusOf(remote);
                answered = remote.execute(request(Command::Answer));
                // The second popup's loop ends once control is back in it; the first's is then topmost.
                QTimer::singleShot(50, [&] { refused = remote.execute(request(Command::Refuse)); });
            });
            emit f.engine->OnIncomingCall(QStringLiteral("sip:2@pbx"), 2);
        });
        emit f.engine->OnIncomingCall(QStringLiteral("sip:1@pbx"), 1);
        nothingLeft = remote.execute(request(Command::Answer));

        QVERIFY(answered.done);
        QVERIFY(refused.done);
        QVERIFY(!nothingLeft.done);
        QCOMPARE(nothingLeft.text, QStringLiteral("nenhuma chamada tocando"));
        const QStringList calls = f.engine->calls;
        const qsizetype answer = calls.indexOf(QStringLiteral("AnswerCall"));
        QVERIFY2(answer > 0 && calls.at(answer - 1) == QStringLiteral("SetCurrentLine(2)"),
                 qPrintable(calls.join(' ')));
        QCOMPARE(calls.count(QStringLiteral("AnswerCall")), 1);
        // Line 1 was not the shown line: its caller is refused through his connection, never by answering.
        QVERIFY(!f.form().Calls().GetLine(1).IsRinging);

        QCOMPARE(whileRinging.size(), 6);
        QCOMPARE(whileRinging[0].toObject()[QStringLiteral("state")].toString(), QStringLiteral("ringing"));
        QCOMPARE(whileRinging[0].toObject()[QStringLiteral("peers")].toArray(),
                 QJsonArray{QStringLiteral("sip:1@pbx")});
        QCOMPARE(whileRinging[1].toObject()[QStringLiteral("state")].toString(), QStringLiteral("ringing"));
        QCOMPARE(whileRinging[2].toObject()[QStringLiteral("state")].toString(), QStringLiteral("idle"));
    }

    // Hang-up and hold act on the shown line only when it has a call; the call button's other meaning (dial what
    // the address box holds) is never reached from outside.
    void hangupAndHoldNeedACall()
    {
        WindowFixture f;
        TRemoteControl remote(f.form());
        f.ui().AddressComboBox->setEditText(QStringLiteral("sip:2001@pbx"));
        const int before = int(f.engine->calls.size());

        const ControlProtocol::Reply hangup = remote.execute(request(Command::Hangup));
        const ControlProtocol::Reply hold = remote.execute(request(Command::Hold));
        QVERIFY(!hangup.done);
        QCOMPARE(hangup.text, QStringLiteral("a linha 1 não tem chamada"));
        QVERIFY(!hold.done);
        QCOMPARE(hold.text, QStringLiteral("a linha 1 não tem chamada estabelecida"));
        QCOMPARE(f.engine->calls.mid(before), QStringList());

        // A call on the shown line: hold, retrieve and hang up as the buttons do.
        f.form().Calls().PlaceCall(QStringLiteral("sip:2001@pbx"));
        emit f.engine->OnEstablishedConnection(QString(), QStringLiteral("sip:2001@pbx"), 11, 1);
        emit f.engine->OnEstablishedCall(QStringLiteral("Call established"), 1);
        QVERIFY(remote.execute(request(Command::Hold)).done);
        QCOMPARE(statusOf(remote)[0].toObject()[QStringLiteral("held")].toBool(), true);
        QVERIFY(remote.execute(request(Command::Hold)).done);
        QCOMPARE(statusOf(remote)[0].toObject()[QStringLiteral("held")].toBool(), false);
        const QJsonObject talking = statusOf(remote)[0].toObject();
        QCOMPARE(talking[QStringLiteral("state")].toString(), QStringLiteral("established"));
        QCOMPARE(talking[QStringLiteral("peers")].toArray(), QJsonArray{QStringLiteral("sip:2001@pbx")});
        QVERIFY(remote.execute(request(Command::Hangup)).done);
        QCOMPARE(f.engine->calls.count(QStringLiteral("HoldRetrieveCall(1)")), 2);
        QVERIFY(f.engine->calls.contains(QStringLiteral("HangUpLine(1)")) ||
                f.engine->calls.contains(QStringLiteral("HangUp(11)")));
        QCOMPARE(f.engine->calls.count(QStringLiteral("StartCall(sip:2001@pbx)")), 1);
    }

    // The seconds count from the call's first establishment: a hold and a re-INVITE do not start them again.
    void secondsCountFromTheFirstEstablishment()
    {
        WindowFixture f;
        TRemoteControl remote(f.form());
        f.form().Calls().PlaceCall(QStringLiteral("sip:2001@pbx"));
        QCOMPARE(statusOf(remote)[0].toObject()[QStringLiteral("state")].toString(), QStringLiteral("calling"));
        QCOMPARE(statusOf(remote)[0].toObject()[QStringLiteral("seconds")].toInt(), 0);
        emit f.engine->OnEstablishedCall(QStringLiteral("Call established"), 1);
        QTest::qWait(2100);
        emit f.engine->OnEstablishedCall(QStringLiteral("Call established"), 1);
        QCOMPARE(statusOf(remote)[0].toObject()[QStringLiteral("seconds")].toInt(), 2);
        emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 1);
        const QJsonObject ended = statusOf(remote)[0].toObject();
        QCOMPARE(ended[QStringLiteral("state")].toString(), QStringLiteral("idle"));
        QCOMPARE(ended[QStringLiteral("seconds")].toInt(), 0);
    }

    // Away through the control is the tray's "Não perturbe": kept in the configuration file.
    void doNotDisturbIsKept()
    {
        WindowFixture f;
        TRemoteControl remote(f.form());
        QSignalSpy changed(&f.form(), &TSipPhoneForm::doNotDisturbChanged);
        QVERIFY(remote.execute(request(Command::DoNotDisturb, true)).done);
        QVERIFY(f.form().isDoNotDisturb());
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.logLines().contains(
            QStringLiteral("Não perturbe: as chamadas recebidas são recusadas e guardadas como perdidas")));
        QVERIFY(remote.execute(request(Command::DoNotDisturb, false)).done);
        QVERIFY(!f.form().isDoNotDisturb());
    }

    // Locked by the machine's settings, "Não perturbe" stays as the administrator set it, from the tray and from
    // outside alike.
    void lockedDoNotDisturbStays()
    {
        WindowFixture f;
        f.engine->config.locked = QStringList{QStringLiteral("DoNotDisturb")};
        TRemoteControl remote(f.form());
        QSignalSpy changed(&f.form(), &TSipPhoneForm::doNotDisturbChanged);
        const int stores = f.engine->count(QStringLiteral("Config.Store"));
        const ControlProtocol::Reply away = remote.execute(request(Command::DoNotDisturb, true));
        QVERIFY(!away.done);
        QCOMPARE(away.text, QStringLiteral("o \"Não perturbe\" é definido pelo administrador"));
        f.form().DoNotDisturbClick(true);
        QVERIFY(!f.form().isDoNotDisturb());
        // The tray's check mark is put back.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).toBool(), false);
        QCOMPARE(f.logLines().count(QStringLiteral("Não perturbe: definido pelo administrador, não pode ser mudado")),
                 1);
        QCOMPARE(f.engine->count(QStringLiteral("Config.Store")), stores);
    }

    void withoutAnEngineNothingIsDone()
    {
        WindowFixture::Options options;
        options.engineMissing = true;
        WindowFixture f(options);
        f.boxes.clear();
        TRemoteControl remote(f.form());
        const ControlProtocol::Reply away = remote.execute(request(Command::DoNotDisturb, true));
        QVERIFY(!away.done);
        QCOMPARE(away.text, QStringLiteral("o motor SIP não está disponível"));
        QCOMPARE(remote.execute(request(Command::Status)).text, QStringLiteral("o motor SIP não está disponível"));
        QCOMPARE(f.boxes.size(), 0);
    }
};

QTEST_MAIN(TestRemoteControl)
#include "tst_remote_control.moc"
