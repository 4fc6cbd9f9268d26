// A consult transfer on the real window: the customer (linphonec, an outside implementation) calls the operator, who
// answers, calls a colleague (an engine of ours) on line 2, goes back to the customer's line and hands the customer
// over to line 2 through the transfer dialog. Both of the operator's lines clear, their rows get their end and their
// recordings are whole, and the customer and the colleague go on talking. Then the other way round: the window is the
// colleague another operator (an engine of ours) hands a customer to. SIP 5381-5389, RTP 39400-39799 and 44000-44399.
#include "telephony/TTransferForm.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/engine/EnginePhone.h"
#include "tests/engine/LinphonecPeer.h"
#include "tests/support/ModalDialogs.h"

#include "core/WavFile.h"

using namespace E2e;

namespace {

constexpr int OperatorPort = 5381;
constexpr int CustomerPort = 5383;
constexpr int ColleaguePort = 5385;
constexpr int ColleagueWindowPort = 5386;
constexpr int HandedCustomerPort = 5387;
constexpr int OtherOperatorPort = 5388;
constexpr double ToneCustomer = 1900;
constexpr double ToneColleague = 1300;

// Whole: a 16-bit PCM WAV whose header gives exactly the samples it holds. Its length in seconds; -1 otherwise.
double recordingSeconds(const QString& path)
{
    const WavFile::Info info = WavFile::read(path);
    if (!info.isPcm16() || QFileInfo(path).size() != info.dataOffset + info.dataBytes)
        return -1;
    return double(info.dataBytes) / (info.channels * 2.0 * info.sampleRate);
}

// `place` makes a call ring on the window's line 1, and the operator answers its popup with "Sim". Empty once the call
// talks; otherwise where it stopped.
QString answerOnLine1(PhoneWindow& w, const std::function<void()>& place)
{
    TCallModel& calls = w.window->Calls();
    Script script;
    script.add(QStringLiteral("popup"), [] {
        TIncomingCallForm* dialog = incomingDialog(1);
        if (dialog)
            dialog->YesButton->click();
        return dialog != nullptr;
    });
    script.add(QStringLiteral("talking"), [&calls] { return calls.GetLine(1).IsCallEstablished; });
    place();
    script.start();
    if (QTest::qWaitFor([&] { return script.finished(); }, Timeout + 5000) && script.succeeded())
        return QString();
    return script.where() + QLatin1Char('\n') + w.describe();
}

} // namespace

class TestE2eTransfer : public QObject
{
    Q_OBJECT

private slots:
    void customerHandedToColleague();
    void colleagueTakesHandedCustomer();
};

void TestE2eTransfer::customerHandedToColleague()
{
    QTemporaryDir tones;
    const QString customerTone = tones.filePath(QStringLiteral("customer.wav"));
    const QString colleagueTone = tones.filePath(QStringLiteral("colleague.wav"));
    QVERIFY(ToneTools::writeTone(customerTone, ToneCustomer, 120));
    QVERIFY(ToneTools::writeTone(colleagueTone, ToneColleague, 120));

    TopFolder folder(OperatorPort, QStringLiteral("127.0.0.1"));
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);
    LinphonecPeer customer(QStringLiteral("cliente"), CustomerPort, 39400, customerTone);
    QString error;
    QVERIFY2(customer.start(&error), qPrintable(error));
    EnginePhone colleague(QStringLiteral("colega"), ColleaguePort, 39600, colleagueTone);
    connect(colleague.engine.get(), &IKestPhone::OnIncomingCall, this, [&] { colleague->AnswerCall(); });
    TCallModel& calls = w.window->Calls();

    // The customer calls; the operator answers with "Sim".
    const QString stopped =
        answerOnLine1(w, [&] { customer.command(QStringLiteral("call sip:op1@127.0.0.1:%1").arg(OperatorPort)); });
    QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
    QTest::qWait(1000);

    // Line 2: the colleague; the customer waits, held by the switch.
    w.ui().Line2Button->click();
    QTRY_COMPARE_WITH_TIMEOUT(calls.currentLineId(), 2, Timeout);
    w.ui().AddressComboBox->setEditText(colleague.uri());
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(calls.GetLine(2).IsCallEstablished, qPrintable(w.describe()), Timeout);
    QTest::qWait(1000);

    // Back to the customer, and the customer is handed to line 2.
    w.ui().Line1Button->click();
    QTRY_COMPARE_WITH_TIMEOUT(calls.currentLineId(), 1, Timeout);
    QTest::qWait(500);
    const int colleagueCalls = colleague.established->count();
    QStringList offered;
    bool chosen = false;
    onNextModal<TTransferForm>([&](TTransferForm* form) {
        QComboBox* lines = form->ConsultLineComboBox();
        for (int i = 0; i < lines->count(); ++i)
            offered.append(lines->itemText(i));
        lines->setCurrentIndex(lines->findText(QStringLiteral("Linha2")));
        chosen = form->GetSelectedLineId() == 2;
        form->OkButton()->click();
    });
    w.ui().TransferButton->click();
    QCOMPARE(offered, (QStringList{QStringLiteral("Endereço"), QStringLiteral("Linha2")}));
    QVERIFY(chosen);

    QTRY_VERIFY2_WITH_TIMEOUT(!calls.GetLine(1).IsCallEstablished && !calls.GetLine(2).IsCallEstablished,
                              qPrintable(w.describe()), Timeout);
    // The colleague now talks with the customer: a new call of his, from the customer's address.
    QTRY_VERIFY_WITH_TIMEOUT(colleague.established->count() > colleagueCalls, Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(!colleague.connectionUp->isEmpty() &&
                                  colleague.connectionUp->last().at(0).toString().contains(QStringLiteral("cliente")),
                              qPrintable(customer.output().right(2000)), Timeout);

    // Each row has its end, and each recording is whole and as long as its call.
    QTRY_VERIFY_WITH_TIMEOUT(storedCalls(folder.database, HistoryTable::Received).size() == 1 &&
                                 storedCalls(folder.database, HistoryTable::Received).first().fim.isValid(),
                             Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(storedCalls(folder.database, HistoryTable::Placed).size() == 1 &&
                                 storedCalls(folder.database, HistoryTable::Placed).first().fim.isValid(),
                             Timeout);
    const qint64 received = storedCalls(folder.database, HistoryTable::Received).first().ligacao;
    const qint64 placed = storedCalls(folder.database, HistoryTable::Placed).first().ligacao;
    const QString receivedWav = folder.paths.receivedRecordingBase(received) + QStringLiteral(".wav");
    const QString placedWav = folder.paths.placedRecordingBase(placed) + QStringLiteral(".wav");
    QTRY_VERIFY2_WITH_TIMEOUT(recordingSeconds(receivedWav) > 2.5, qPrintable(receivedWav), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(recordingSeconds(placedWav) > 1.0, qPrintable(placedWav), Timeout);
    QVERIFY2(recordingSeconds(receivedWav) > recordingSeconds(placedWav), qPrintable(receivedWav));
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
    customer.command(QStringLiteral("terminate all"));
}

// Another operator calls the window, talks, and hands his customer over to it. The customer's call replaces the
// answered one: it never rings, the shown line follows it, and it gets its own row and recording, while the replaced
// call's row ends.
void TestE2eTransfer::colleagueTakesHandedCustomer()
{
    QTemporaryDir tones;
    const QString customerTone = tones.filePath(QStringLiteral("customer.wav"));
    const QString otherTone = tones.filePath(QStringLiteral("other.wav"));
    QVERIFY(ToneTools::writeTone(customerTone, ToneCustomer, 120));
    QVERIFY(ToneTools::writeTone(otherTone, ToneColleague, 120));

    TopFolder folder(ColleagueWindowPort, QStringLiteral("127.0.0.1"));
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);
    LinphonecPeer customer(QStringLiteral("cliente"), HandedCustomerPort, 44000, customerTone);
    QString error;
    QVERIFY2(customer.start(&error), qPrintable(error));
    EnginePhone other(QStringLiteral("outro"), OtherOperatorPort, 44200, otherTone);
    TCallModel& calls = w.window->Calls();

    // The other operator's line 1: the customer.
    other->StartCall(customer.uri());
    QTRY_COMPARE_WITH_TIMEOUT(other.established->count(), 1, Timeout);
    // His line 2: this window, answered with "Sim".
    other->SetCurrentLine(2);
    QTRY_COMPARE_WITH_TIMEOUT(other.held->count(), 1, Timeout);
    const QString stopped =
        answerOnLine1(w, [&] { other->StartCall(QStringLiteral("sip:op1@127.0.0.1:%1").arg(ColleagueWindowPort)); });
    QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
    QTest::qWait(1000);

    // From now on no popup may show.
    bool rang = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] { rang = rang || incomingDialog(2) || incomingDialog(1); });
    watch.start(20);
    other->TransferCallToLine(1, 2);
    QTRY_COMPARE_WITH_TIMEOUT(other.cleared->count(), 2, Timeout);

    QTRY_VERIFY2_WITH_TIMEOUT(calls.GetLine(2).IsCallEstablished && !calls.GetLine(1).IsCallEstablished,
                              qPrintable(w.describe()), Timeout);
    QCOMPARE(calls.currentLineId(), 2);
    QVERIFY2(w.logLine(QStringLiteral("Transferência recebida na linha 2: ")) >= 0, qPrintable(w.describe()));
    QVERIFY2(w.log().at(w.logLine(QStringLiteral("Transferência recebida"))).contains(QStringLiteral("cliente")),
             qPrintable(w.describe()));
    QTest::qWait(2000);
    QVERIFY(!rang);

    // The replaced call's row has its end; the customer's is open while the call lasts.
    QList<DataTestBackend::StoredCall> rows = storedCalls(folder.database, HistoryTable::Received);
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.at(0).fim.isValid());
    QVERIFY(!rows.at(1).fim.isValid());
    const QString customerWav = folder.paths.receivedRecordingBase(rows.at(1).ligacao) + QStringLiteral(".wav");

    // The operator ends the customer's call with the call button.
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(!calls.GetLine(2).IsCallEstablished, qPrintable(w.describe()), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(storedCalls(folder.database, HistoryTable::Received).at(1).fim.isValid(), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(recordingSeconds(customerWav) > 1.5, qPrintable(customerWav), Timeout);
    QVERIFY(!rang);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

QTEST_MAIN(TestE2eTransfer)
#include "tst_e2e_transfer.moc"
