// The operator's roads end to end: the real main window on the real SIP engine and an SQLite database, against
// two baresip peers that the test fixture (baresip-peers.sh) starts on 127.0.0.1 in E2E_PEERS_DIR. Peer "a" is
// sip:2001@127.0.0.1:5290 (console 5296), peer "b" sip:2002@127.0.0.1:5293 (console 5297); both answer every call
// on their own and send a 1 kHz tone.
#include "app/FileDialogs.h"
#include "app/LocalFiles.h"
#include "app/MessageBoxes.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "data/SqlDialect.h"
#include "engine/EngineFactory.h"
#include "engine/TCKestPhone.h"
#include "settings/TSettingsForm.h"
#include "settings/TSettingsFormUi.h"
#include "telephony/CallerDigits.h"
#include "telephony/TIncomingCallForm.h"
#include "telephony/TSendTextForm.h"
#include "tests/data/DataTestBackend.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Generous: two cores shared with other builds and tests.
constexpr int Timeout = 30000;
const QString Login = QStringLiteral("op1");
const QString PeerA = QStringLiteral("sip:2001@127.0.0.1:5290");
constexpr quint16 ConsoleA = 5296;
constexpr quint16 ConsoleB = 5297;

QByteArray peerLog(const char* peer)
{
    QFile file(QStringLiteral(E2E_PEERS_DIR "/%1/baresip.log").arg(QLatin1String(peer)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A peer's console: one command per datagram. The peer answers, and shows what reaches it from outside (a text
// message), to the address of the last command, so one socket per peer keeps everything it printed.
class PeerConsole
{
public:
    explicit PeerConsole(quint16 port) : m_port(port) { m_socket.bind(QHostAddress::LocalHost, 0); }
    void send(const QByteArray& command)
    {
        m_socket.writeDatagram(command + '\n', QHostAddress::LocalHost, m_port);
        m_socket.waitForBytesWritten(1000);
    }
    QByteArray output()
    {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray datagram(int(m_socket.pendingDatagramSize()), '\0');
            m_socket.readDatagram(datagram.data(), datagram.size());
            m_output += datagram;
        }
        return m_output;
    }

private:
    quint16 m_port;
    QUdpSocket m_socket;
    QByteArray m_output;
};

std::unique_ptr<PeerConsole> consoleA;
std::unique_ptr<PeerConsole> consoleB;

void tellPeer(quint16 consolePort, const QByteArray& command)
{
    (consolePort == ConsoleA ? consoleA : consoleB)->send(command);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 le32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// Empty when the file is a complete 16-bit PCM WAV file (RIFF and data sizes agree with the file's length);
// otherwise what is wrong.
QString wavProblem(const QString& path)
{
    const QByteArray bytes = readAll(path);
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return QStringLiteral("not a WAV file (%1 bytes)").arg(bytes.size());
    if (le32(bytes, 4) != quint32(bytes.size() - 8))
        return QStringLiteral("RIFF size %1, file %2 bytes").arg(le32(bytes, 4)).arg(bytes.size());
    qsizetype at = 12;
    bool pcm16 = false;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(bytes, at + 4);
        if (id == "fmt " && at + 24 <= bytes.size())
            pcm16 = quint8(bytes.at(at + 8)) == 1 && quint8(bytes.at(at + 22)) == 16;
        if (id == "data") {
            if (!pcm16)
                return QStringLiteral("not 16-bit PCM");
            if (at + 8 + qsizetype(size) != bytes.size())
                return QStringLiteral("data size %1 at %2, file %3 bytes").arg(size).arg(at).arg(bytes.size());
            return QString();
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return QStringLiteral("no data chunk");
}

// Root mean square of the samples of a 16-bit PCM WAV file; -1 when it is not one.
double wavRms(const QString& path)
{
    const QByteArray bytes = readAll(path);
    const qsizetype data = bytes.indexOf("data");
    if (data < 0 || bytes.size() < data + 10)
        return -1;
    QDataStream in(bytes.mid(data + 8));
    in.setByteOrder(QDataStream::LittleEndian);
    double sum = 0;
    qint64 count = 0;
    while (!in.atEnd()) {
        qint16 sample = 0;
        in >> sample;
        sum += double(sample) * sample;
        ++count;
    }
    return count ? std::sqrt(sum / double(count)) : -1;
}

// A finished recording: a complete WAV file whose samples carry the peer's tone. The engine first reserves the
// name with an empty WAV and puts the recording there once the call is gone.
QString recordingProblem(const QString& path)
{
    const QString problem = wavProblem(path);
    if (!problem.isEmpty())
        return problem;
    const double rms = wavRms(path);
    if (rms > 500)
        return QString();
    QStringList state;
    const QFileInfo info(path);
    for (const QFileInfo& file : QDir(info.absolutePath() + QStringLiteral("/.engine")).entryInfoList(QDir::Files))
        state.append(QStringLiteral("%1 (%2 bytes)").arg(file.fileName()).arg(file.size()));
    return QStringLiteral("no tone in the recording (rms %1); engine folder: %2")
        .arg(rms)
        .arg(state.join(QStringLiteral(", ")));
}

using DataTestBackend::StoredCall;
using DataTestBackend::storedCalls;

// A top folder as a workstation has it: the SQLite database from the schema, the server-name file naming it, and an
// engine configuration with the operator's login, our SIP port and the network interface (none chosen, as after a
// first start, unless given).
struct TopFolder
{
    QTemporaryDir temp;
    VontelPaths paths;
    DataTestBackend::Database database;

    explicit TopFolder(int sipPort, const QString& networkInterface = QString())
        : paths(temp.path() + QStringLiteral("/tqz"))
    {
        QDir().mkpath(paths.topFolder());
        database = DataTestBackend::prepare(paths.topFolder());
        QFile ini(paths.databaseIniFile());
        if (ini.open(QIODevice::WriteOnly))
            ini.write(DataTestBackend::iniText(database.settings));
        ini.close();
        LocalFiles::writeLine(paths.serverNameFile(), database.server);
        QFile config(paths.configFile());
        if (config.open(QIODevice::WriteOnly)) {
            config.write(
                QStringLiteral("[VONTEL]\r\nListenPort=%1\r\nRegUser=%2\r\nActiveNetworkInterface=%3\r\n")
                    .arg(sipPort)
                    .arg(Login, networkInterface)
                    .toUtf8());
        }
    }
};

// An older answered call of the same operator, put in behind the program's back.
void insertReceivedCall(const DataTestBackend::Database& database, const QDateTime& when, const QString& numero)
{
    const QString name = QStringLiteral("e2e-seed");
    {
        QSqlDatabase db = DataTestBackend::openDirect(database, name);
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO %1 (DATA_HORA, LOGIN, NUMERO, FIM) VALUES (?, ?, ?, ?)")
                          .arg(SqlDialect::tableName(HistoryTable::Received)));
        query.addBindValue(when);
        query.addBindValue(Login);
        query.addBindValue(numero);
        query.addBindValue(when.addSecs(60));
        if (!query.exec())
            qFatal("%s", qPrintable(query.lastError().text()));
    }
    DataTestBackend::closeDirect(name);
}

// The program's main window with the program's own engine factory. Message boxes and file dialogs are answered here.
struct PhoneWindow
{
    std::unique_ptr<TSipPhoneForm> window;
    QList<MessageBoxes::Shown> boxes;
    QStringList fileAnswers;

    explicit PhoneWindow(const VontelPaths& paths)
    {
        QApplication::setApplicationDisplayName(QStringLiteral("VONTEL"));
        MessageBoxes::setInterceptor([this](const MessageBoxes::Shown& shown) { boxes.append(shown); });
        FileDialogs::setInterceptor([this](const FileDialogs::Request&) {
            return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
        });
        window = std::make_unique<TSipPhoneForm>(makeKestPhoneFactory(paths), paths);
        window->show();
    }
    ~PhoneWindow()
    {
        window.reset();
        MessageBoxes::setInterceptor({});
        FileDialogs::setInterceptor({});
    }

    TSipPhoneFormUi& ui() const { return window->Ui(); }
    TCKestPhone* engine() const { return dynamic_cast<TCKestPhone*>(window->Engine()); }
    QStringList log() const
    {
        QStringList lines;
        const QListWidget* list = ui().StatusLogListBox;
        for (int i = 0; i < list->count(); ++i)
            lines.append(list->item(i)->text());
        return lines;
    }
    // Index of the first line from `from` on that contains the text; -1 when none.
    int logLine(const QString& text, int from = 0) const
    {
        const QStringList lines = log();
        for (int i = from; i < lines.size(); ++i) {
            if (lines.at(i).contains(text))
                return i;
        }
        return -1;
    }
    QString describe() const
    {
        QStringList boxTexts;
        for (const MessageBoxes::Shown& shown : boxes)
            boxTexts.append(shown.text);
        return QStringLiteral("log:\n  %1\nboxes: %2")
            .arg(log().join(QStringLiteral("\n  ")), boxTexts.join(QStringLiteral(" | ")));
    }
};

// Runs steps one after the other from a timer, so they also run inside modal dialogs' own loops, as an operator
// acts. A step returns true when it is done. A script that does not finish in time refuses every shown dialog,
// cancels any other modal one and reports where it stopped.
class Script
{
public:
    using Step = std::function<bool()>;

    void add(const QString& name, Step step) { m_steps.append({name, std::move(step)}); }
    void start()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_elapsed.start();
        m_timer.start();
    }
    bool finished() const { return m_next >= m_steps.size() || m_failed; }
    bool succeeded() const { return m_next >= m_steps.size() && !m_failed; }
    QString where() const
    {
        return m_next < m_steps.size() ? QStringLiteral("stopped at step \"%1\"").arg(m_steps.at(m_next).first)
                                       : QStringLiteral("done");
    }

private:
    void tick()
    {
        if (finished()) {
            m_timer.stop();
            return;
        }
        if (m_elapsed.elapsed() > Timeout) {
            m_failed = true;
            m_timer.stop();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                    dialog->reject();
            }
            return;
        }
        if (m_steps.at(m_next).second()) {
            ++m_next;
            m_elapsed.restart();
        }
    }

    QList<QPair<QString, Step>> m_steps;
    qsizetype m_next = 0;
    bool m_failed = false;
    QElapsedTimer m_elapsed;
    QTimer m_timer;
};

// The shown incoming-call dialog of a line, or null.
TIncomingCallForm* incomingDialog(int lineId)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<TIncomingCallForm*>(widget);
        if (dialog && dialog->isVisible() && dialog->LineIdEdit->text() == QStringLiteral("Linha%1").arg(lineId))
            return dialog;
    }
    return nullptr;
}

template <typename D> D* modal()
{
    return qobject_cast<D*>(QApplication::activeModalWidget());
}

} // namespace

class TestE2eWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        consoleA = std::make_unique<PeerConsole>(ConsoleA);
        consoleB = std::make_unique<PeerConsole>(ConsoleB);
    }
    void cleanupTestCase()
    {
        consoleA.reset();
        consoleB.reset();
    }
    void cleanup();
    void placedCallIsListedRecordedAndClosed();
    void answeredCallWritesNumberRowAndReplayableRecording();
    void tonesHoldAndTextMessagesBothWays();
    void secondCallerTakesLineTwoAndLeavesFirstDialog();
    void settingsSurviveRestart();
};

// Whatever a failed test left going at the peers ends before the next one.
void TestE2eWindow::cleanup()
{
    tellPeer(ConsoleA, "/hangup");
    tellPeer(ConsoleB, "/hangup");
    QTest::qWait(300);
}

void TestE2eWindow::placedCallIsListedRecordedAndClosed()
{
    TopFolder folder(5261);
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));

    w.ui().AddressComboBox->setEditText(PeerA);
    w.ui().StartCallBtn->click();
    const int dialled = w.logLine(QStringLiteral("Chamando ") + PeerA + QStringLiteral("..."));
    QVERIFY2(dialled >= 0, qPrintable(w.describe()));
    QCOMPARE(w.ui().StartCallBtn->text(), QStringLiteral("Desligar"));

    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);
    QVERIFY2(w.logLine(QStringLiteral("Alerta Remoto: 180"), dialled) > dialled, qPrintable(w.describe()));
    QCOMPARE(w.ui().ConnectionsListBox->count(), 1);
    QVERIFY2(w.ui().ConnectionsListBox->item(0)->text().contains(QStringLiteral("sip:2001@127.0.0.1")),
             qPrintable(w.ui().ConnectionsListBox->item(0)->text()));

    const QList<StoredCall> rows = storedCalls(folder.database, HistoryTable::Placed);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().login, Login);
    QCOMPARE(rows.first().numero, PeerA);
    QVERIFY(rows.first().fim.isNull());
    const QString recording = folder.paths.placedRecordingBase(rows.first().ligacao) + QStringLiteral(".wav");
    QVERIFY2(QFile::exists(recording), qPrintable(w.describe()));

    // The peer's tone flows for a while.
    QTest::qWait(2500);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) > dialled, qPrintable(w.describe()), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui().Line1Button->text(), QStringLiteral("Linha 1"), Timeout);
    QCOMPARE(w.ui().StartCallBtn->text(), QStringLiteral("Ligar"));
    QCOMPARE(w.ui().ConnectionsListBox->count(), 0);
    QVERIFY(!storedCalls(folder.database, HistoryTable::Placed).first().fim.isNull());
    QCOMPARE(w.window->CurrentPlacedCallId, 0);

    QTRY_VERIFY2_WITH_TIMEOUT(recordingProblem(recording).isEmpty(), qPrintable(recordingProblem(recording)), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

void TestE2eWindow::answeredCallWritesNumberRowAndReplayableRecording()
{
    TopFolder folder(5263);
    insertReceivedCall(folder.database, QDateTime::currentDateTime().addDays(-1), QStringLiteral("5550000"));
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

    QString caller;
    Script script;
    script.add(QStringLiteral("dialog on line 1"), [&] {
        TIncomingCallForm* dialog = incomingDialog(1);
        if (!dialog)
            return false;
        caller = dialog->CallerEdit->text();
        dialog->YesButton->click();
        return true;
    });
    script.start();
    tellPeer(ConsoleA, "/dial sip:op1@127.0.0.1:5263");
    QTRY_VERIFY2_WITH_TIMEOUT(script.finished(), qPrintable(w.describe()), Timeout + 5000);
    QVERIFY2(script.succeeded(), qPrintable(script.where() + QLatin1Char('\n') + w.describe()));
    QVERIFY2(caller.contains(QStringLiteral("sip:2001@127.0.0.1")), qPrintable(caller));

    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);
    const QString digits = CallerDigits(caller);
    QVERIFY2(digits.startsWith(QStringLiteral("2001127001")), qPrintable(digits));
    QCOMPARE(readAll(folder.paths.callerNumberFile()), digits.toLatin1() + "\r\n");
    QCOMPARE(w.ui().ConnectionsListBox->count(), 1);
    QVERIFY(w.ui().ConnectionsListBox->item(0)->text().contains(QStringLiteral("sip:2001@127.0.0.1")));

    const QList<StoredCall> rows = storedCalls(folder.database, HistoryTable::Received);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.last().login, Login);
    QCOMPARE(rows.last().numero, digits);
    QVERIFY(rows.last().fim.isNull());
    const qint64 key = rows.last().ligacao;
    const QString recording = folder.paths.receivedRecordingBase(key) + QStringLiteral(".wav");

    QTest::qWait(2500);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY(!storedCalls(folder.database, HistoryTable::Received).last().fim.isNull());
    QTRY_VERIFY2_WITH_TIMEOUT(recordingProblem(recording).isEmpty(), qPrintable(recordingProblem(recording)), Timeout);

    // The received-calls tab lists the call first; its replay button plays the recording on this computer.
    w.ui().PageControl1->setCurrentWidget(w.ui().TabSheet3);
    const QAbstractItemModel* model = w.ui().CRDBGrid2->model();
    QVERIFY(model);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, Timeout);
    const auto rowText = [model](int row) {
        QStringList texts;
        for (int column = 0; column < model->columnCount(); ++column)
            texts.append(model->index(row, column).data().toString());
        return texts;
    };
    QVERIFY2(rowText(0).contains(digits), qPrintable(rowText(0).join(QLatin1Char('|'))));
    QVERIFY2(rowText(1).contains(QStringLiteral("5550000")), qPrintable(rowText(1).join(QLatin1Char('|'))));
    w.ui().CRDBGrid2->selectRow(0);

    const int before = w.log().size();
    w.ui().Button4->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Play Finalizada"), before) >= 0 ||
                                  w.logLine(QStringLiteral("PlayFile"), before) >= 0,
                              qPrintable(w.describe()), Timeout);
    QVERIFY2(w.logLine(QStringLiteral("PlayFile"), before) < 0, qPrintable(w.describe()));
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

void TestE2eWindow::tonesHoldAndTextMessagesBothWays()
{
    // Peer a's contact is this port: its "/message" comes here.
    TopFolder folder(5265);
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

    w.ui().AddressComboBox->setEditText(PeerA);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);

    // Keypad: "1", "5", "#".
    const auto events = [](const char* tone) { return peerLog("a").count(QByteArray("received event: ") + tone); };
    const qsizetype ones = events("'1'"), fives = events("'5'"), hashes = events("'#'");
    for (int key : {0, 4, 11}) {
        w.ui().DtmfKeys.at(key)->click();
        QTest::qWait(300);
    }
    QTRY_VERIFY_WITH_TIMEOUT(events("'1'") > ones, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(events("'5'") > fives, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(events("'#'") > hashes, Timeout);

    // The peer's keys appear beside "Entrada".
    tellPeer(ConsoleA, "/sndcode 79*");
    QTRY_COMPARE_WITH_TIMEOUT(w.ui().UserInputLabel->text(), QStringLiteral("79*"), Timeout);

    // Hold and back.
    w.ui().HoldButton->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Linha: 1 Aguardando")) >= 0, qPrintable(w.describe()), Timeout);
    QCOMPARE(w.ui().HoldButton->text(), QStringLiteral("Recuperar"));
    w.ui().HoldButton->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Linha: 1 Recuperada")) >= 0, qPrintable(w.describe()), Timeout);
    QCOMPARE(w.ui().HoldButton->text(), QStringLiteral("Reter"));
    QCOMPARE(w.ui().Line1Button->text(), QStringLiteral("[x]Linha 1"));

    // A text to the peer, addressed as dialled.
    const QByteArray text = "Bom dia, baresip";
    QString offeredAddress;
    Script script;
    script.add(QStringLiteral("send-text dialog"), [&] {
        auto* form = modal<TSendTextForm>();
        if (!form)
            return false;
        offeredAddress = form->AddrEdit()->text();
        form->MessageEdit()->setText(QString::fromLatin1(text));
        form->SendButton()->click();
        return true;
    });
    script.start();
    w.ui().SendTextButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), Timeout + 5000);
    QVERIFY2(script.succeeded(), qPrintable(script.where()));
    QCOMPARE(offeredAddress, PeerA);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Mensagem Enviada com Sucesso: ") + PeerA) >= 0,
                              qPrintable(w.describe()), Timeout);
    QTRY_VERIFY2_WITH_TIMEOUT(consoleA->output().contains(text), consoleA->output().right(2000).constData(), Timeout);

    // And one from the peer.
    tellPeer(ConsoleA, "/message Oi VONTEL");
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("\"Oi VONTEL\" Recebendo: ")) >= 0, qPrintable(w.describe()),
                              Timeout);
    QVERIFY(w.log().at(w.logLine(QStringLiteral("\"Oi VONTEL\" Recebendo: "))).contains(QStringLiteral("2001")));

    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

// Peer a calls and its dialog waits; peer b calls meanwhile. b's dialog names line 2 and is refused; a's dialog is
// still up and a's call still rings, and answering it then connects line 1.
void TestE2eWindow::secondCallerTakesLineTwoAndLeavesFirstDialog()
{
    TopFolder folder(5267);
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

    QString secondCaller;
    bool firstShownWithSecond = false;
    bool firstShownAfterRefusal = false;
    QElapsedTimer sinceRefusal;
    Script script;
    script.add(QStringLiteral("first dialog"), [&] {
        if (!incomingDialog(1))
            return false;
        tellPeer(ConsoleB, "/dial sip:op1@127.0.0.1:5267");
        return true;
    });
    script.add(QStringLiteral("second dialog"), [&] {
        TIncomingCallForm* second = incomingDialog(2);
        if (!second)
            return false;
        secondCaller = second->CallerEdit->text();
        firstShownWithSecond = incomingDialog(1) != nullptr;
        second->NoButton->click();
        sinceRefusal.start();
        return true;
    });
    script.add(QStringLiteral("second call gone"), [&] {
        // Line 2's connection is gone once the engine has ended b's call; a little longer for stray events.
        if (!w.window->LinesTbl.at(1).Connections.isEmpty() || sinceRefusal.elapsed() < 1500)
            return false;
        TIncomingCallForm* first = incomingDialog(1);
        firstShownAfterRefusal = first != nullptr;
        if (first)
            first->YesButton->click();
        return true;
    });
    script.start();
    tellPeer(ConsoleA, "/dial sip:op1@127.0.0.1:5267");
    QTRY_VERIFY2_WITH_TIMEOUT(script.finished(), qPrintable(w.describe()), 3 * Timeout);
    QVERIFY2(script.succeeded(), qPrintable(script.where() + QLatin1Char('\n') + w.describe()));
    QVERIFY2(secondCaller.contains(QStringLiteral("sip:2002@127.0.0.1")), qPrintable(secondCaller));
    QVERIFY(firstShownWithSecond);
    QVERIFY2(firstShownAfterRefusal, qPrintable(w.describe()));

    // a's call is answered on line 1 and is the one recorded and numbered; b left nothing behind.
    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);
    QCOMPARE(w.ui().Line2Button->text(), QStringLiteral("Linha 2"));
    QVERIFY(readAll(folder.paths.callerNumberFile()).startsWith("2001127001"));
    const QList<StoredCall> rows = storedCalls(folder.database, HistoryTable::Received);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().numero.startsWith(QStringLiteral("2001")));

    QTest::qWait(1500);
    w.window->SelectLine(1);
    QTRY_COMPARE_WITH_TIMEOUT(w.window->CurrentLineId, 1, Timeout);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed. Linha: 1")) >= 0 ||
                                  w.logLine(QStringLiteral("Linha: 1. Status: 0")) >= 0,
                              qPrintable(w.describe()), Timeout);
    const QString recording = folder.paths.receivedRecordingBase(rows.first().ligacao) + QStringLiteral(".wav");
    QTRY_VERIFY2_WITH_TIMEOUT(recordingProblem(recording).isEmpty(), qPrintable(recordingProblem(recording)), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

void TestE2eWindow::settingsSurviveRestart()
{
    TopFolder folder(5269, QStringLiteral("127.0.0.1"));
    QStringList chosenOrder;
    QString portBefore;
    bool networkKept = false;
    {
        PhoneWindow w(folder.paths);
        QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

        Script script;
        script.add(QStringLiteral("settings dialog"), [&] {
            auto* form = modal<TSettingsForm>();
            if (!form)
                return false;
            auto* port = form->findChild<QLineEdit*>(QStringLiteral("SipPortEdit"));
            auto* codecs = form->findChild<QListWidget*>(QStringLiteral("CodecsListBox"));
            auto* up = form->findChild<QPushButton*>(QStringLiteral("MoveUpButton"));
            auto* ok = form->findChild<QPushButton*>(QStringLiteral("OkButton"));
            if (!port || !codecs || !up || !ok) {
                form->reject();
                return true;
            }
            portBefore = port->text();
            port->setText(QStringLiteral("5271"));
            // PCMA first.
            const QList<QListWidgetItem*> pcma = codecs->findItems(QStringLiteral("PCMA/8000"), Qt::MatchExactly);
            if (pcma.size() == 1) {
                codecs->setCurrentItem(pcma.first());
                pcma.first()->setSelected(true);
                while (codecs->row(pcma.first()) > 0)
                    up->click();
            }
            for (int i = 0; i < codecs->count(); ++i) {
                if (codecs->item(i)->checkState() == Qt::Checked)
                    chosenOrder.append(codecs->item(i)->text());
            }
            ok->click();
            return true;
        });
        script.start();
        w.ui().SettingsMenu->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(script.finished(), Timeout + 5000);
        QVERIFY2(script.succeeded(), qPrintable(script.where()));
        QCOMPARE(portBefore, QStringLiteral("5269"));
        QVERIFY2(!chosenOrder.isEmpty() && chosenOrder.first() == QStringLiteral("PCMA/8000"),
                 qPrintable(chosenOrder.join(QLatin1Char(','))));
        QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));

        const QString stored = QString::fromUtf8(readAll(folder.paths.configFile()));
        QVERIFY2(stored.contains(QStringLiteral("ListenPort=5271")), qPrintable(stored));
        QVERIFY2(stored.contains(QStringLiteral("CodecOrder=") + chosenOrder.join(QLatin1Char('|')) + QLatin1Char('|')),
                 qPrintable(stored));
        networkKept = stored.contains(QStringLiteral("ActiveNetworkInterface=127.0.0.1"));
    }

    // The program starts again on the same folder.
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY2(w.logLine(QStringLiteral("5271")) >= 0, qPrintable(w.describe()));
    QUdpSocket probe;
    QVERIFY2(!probe.bind(QHostAddress::LocalHost, 5271, QAbstractSocket::DontShareAddress),
             "nothing listens on the new port");

    QString shownPort;
    QStringList shownOrder;
    Script script;
    script.add(QStringLiteral("settings dialog again"), [&] {
        auto* form = modal<TSettingsForm>();
        if (!form)
            return false;
        shownPort = form->findChild<QLineEdit*>(QStringLiteral("SipPortEdit"))->text();
        auto* codecs = form->findChild<QListWidget*>(QStringLiteral("CodecsListBox"));
        for (int i = 0; i < codecs->count(); ++i) {
            if (codecs->item(i)->checkState() == Qt::Checked)
                shownOrder.append(codecs->item(i)->text());
        }
        form->reject();
        return true;
    });
    script.start();
    w.ui().SettingsMenu->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), Timeout + 5000);
    QCOMPARE(shownPort, QStringLiteral("5271"));
    QCOMPARE(shownOrder, chosenOrder);

    // The engine lists this machine's addresses, so the dialog kept the loopback address the folder started with.
    QVERIFY2(networkKept, "OK in the settings dialog cleared ActiveNetworkInterface (127.0.0.1)");

    // The engine offers the codecs in that order: the peer, which takes PCMU and PCMA, answers with PCMA.
    w.ui().AddressComboBox->setEditText(PeerA);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);
    QVERIFY(w.engine());
    QTRY_COMPARE_WITH_TIMEOUT(w.engine()->callCodec(1), QStringLiteral("PCMA/8000"), Timeout);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

QTEST_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
