// What the end-to-end tests share: the outside peers (baresip-peers.sh), a prepared top folder, the program's window
// on its own engine, scripted operator steps that also run inside modal dialogs, and checks of WAV recordings.
#pragma once

#include "app/TLinePanel.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "core/LocalFiles.h"
#include "data/SqlDialect.h"
#include "engine/linphone/EngineFactory.h"
#include "engine/linphone/TCKestPhone.h"
#include "settings/TSettingsForm.h"
#include "settings/TSettingsFormUi.h"
#include "telephony/CallerDigits.h"
#include "telephony/TIncomingCallForm.h"
#include "telephony/TSendTextForm.h"
#include "tests/data/DataTestBackend.h"
#include "tests/engine/ToneTools.h"
#include "widgets/FileDialogs.h"
#include "widgets/MessageBoxes.h"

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


namespace E2e {

// Generous: two cores shared with other builds and tests.
inline constexpr int Timeout = 30000;
inline const QString Login = QStringLiteral("op1");
inline const QString PeerA = QStringLiteral("sip:2001@127.0.0.1:5290");
inline const QString PeerB = QStringLiteral("sip:2002@127.0.0.1:5293");
inline constexpr double ToneA = 1000;
inline constexpr double ToneB = 1700;
inline constexpr quint16 ConsoleA = 5296;
inline constexpr quint16 ConsoleB = 5297;

inline QByteArray peerLog(const char* peer)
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

inline std::unique_ptr<PeerConsole> consoleA;
inline std::unique_ptr<PeerConsole> consoleB;

inline void tellPeer(quint16 consolePort, const QByteArray& command)
{
    (consolePort == ConsoleA ? consoleA : consoleB)->send(command);
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline quint32 le32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// Empty when the file is a complete 16-bit PCM WAV file (RIFF and data sizes agree with the file's length);
// otherwise what is wrong.
inline QString wavProblem(const QString& path)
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
inline double wavRms(const QString& path)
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
inline QString recordingProblem(const QString& path)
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
inline void insertReceivedCall(const DataTestBackend::Database& database, const QDateTime& when, const QString& numero)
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

    // The program's own engine factory unless another is given.
    explicit PhoneWindow(const VontelPaths& paths, KestPhoneFactory factory = {})
    {
        QApplication::setApplicationDisplayName(QStringLiteral("VONTEL"));
        MessageBoxes::setInterceptor([this](const MessageBoxes::Shown& shown) { boxes.append(shown); });
        FileDialogs::setInterceptor([this](const FileDialogs::Request&) {
            return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
        });
        window = std::make_unique<TSipPhoneForm>(factory ? factory : makeKestPhoneFactory(paths), paths);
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
inline TIncomingCallForm* incomingDialog(int lineId)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<TIncomingCallForm*>(widget);
        if (dialog && dialog->isVisible() && dialog->LineIdEdit->text() == QStringLiteral("Linha%1").arg(lineId))
            return dialog;
    }
    return nullptr;
}

template <typename D> inline D* modal()
{
    return qobject_cast<D*>(QApplication::activeModalWidget());
}


} // namespace E2e
