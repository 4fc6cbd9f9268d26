/*
 * Runs a linphonec console as a child process that answers calls by itself, for tests that need a
 * second phone. start() writes its configuration into a temporary folder, launches it, sends its
 * commands through standard input and waits until it reports its port and, if a registrar is
 * given, its registration. All it prints is gathered in m_output by readOutput(), and count()
 * searches that text; this needs a running event loop.
 */
#include "LinphonecPeer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

LinphonecPeer::LinphonecPeer(const QString& user, int sipPort, int rtpPort, const QString& playFile,
                             const Registrar& registrar)
    : m_user(user), m_sipPort(sipPort), m_rtpPort(rtpPort), m_playFile(playFile), m_registrar(registrar)
{
    // Error output joins the normal output, so that it also ends up in m_output and in the message
    // of a failed start.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setChildProcessModifier([] {
        // liblinphone opens its sockets without close-on-exec: a linphonec started after an engine would hold that
        // engine's SIP port. And it must not outlive a test that crashed.
        close_range(3, ~0U, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
}

// Asks the console to quit and gives it 5 s to leave in order; only then is it killed.
LinphonecPeer::~LinphonecPeer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    command(QStringLiteral("quit"));
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString LinphonecPeer::uri() const
{
    return QStringLiteral("sip:%1@127.0.0.1:%2").arg(m_user).arg(m_sipPort);
}

// `error` is written to without a check, so it must not be null; it is set only when the result is
// false.
bool LinphonecPeer::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QString rc =
        QStringLiteral("[sip]\nsip_port=%1\nsip_tcp_port=-1\nsip_tls_port=-1\nbind_address=127.0.0.1\n"
                       "guess_hostname=0\nuse_ipv6=0\ncontact=sip:%2@127.0.0.1:%1\n"
                       "[rtp]\naudio_rtp_port=%3\nbind_address=127.0.0.1\nvideo_rtp_port=-1\ntext_rtp_port=-1\n"
                       "[video]\nenabled=0\ncapture=0\ndisplay=0\n"
                       "[net]\nauto_net_state_mon=0\n"
                       "[sound]\ntone_indications=0\n"
                       "[lime]\nenabled=0\n"
                       "[storage]\nbackend=sqlite3\nuri=:memory:\ncall_logs_db_uri=null\nfriends_db_uri=null\n"
                       "zrtp_secrets_db_uri=null\n")
            .arg(m_sipPort)
            .arg(m_user)
            .arg(m_rtpPort);
    if (!m_registrar.address.isEmpty()) {
        rc.replace(QStringLiteral("[sip]\n"), QStringLiteral("[sip]\ndefault_proxy=0\n"));
        // All three values go into one arg() call, which fills them in together, so a "%1" inside
        // a password would stay as it is.
        rc += QStringLiteral("[proxy_0]\nreg_proxy=<sip:%1;transport=udp>\nreg_identity=sip:%2@%1\nreg_expires=120\n"
                             "reg_sendregister=1\n"
                             "[auth_info_0]\nusername=%2\npasswd=%3\n")
                  .arg(m_registrar.address, m_registrar.user, m_registrar.password);
    }
    const QString rcFile = m_dir.filePath(QStringLiteral("linphonerc"));
    QFile file(rcFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(rc.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ") + rcFile;
        return false;
    }
    // Closing writes out what QFile still buffers; linphonec must find the whole file when it
    // starts.
    file.close();
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(m_dir.path());
    m_process.start(QStringLiteral("linphonec"), {QStringLiteral("-c"), rcFile});
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("linphonec did not start: ") + m_process.errorString();
        return false;
    }
    command(QStringLiteral("soundcard use files"));
    command(QStringLiteral("play ") + m_playFile);
    command(QStringLiteral("record ") + recordFile());
    command(QStringLiteral("autoanswer enable"));
    // Asked last: its answer is what the loop below waits for, and it is asked once, so exactly
    // one matching line is expected.
    command(QStringLiteral("ports"));
    // Anchored at both ends, so that port 507 does not match a line about 5070.
    const QRegularExpression bound(QStringLiteral("^sip port = %1$").arg(m_sipPort));
    // The console prints no registration of its own accord: it is asked until its account says so.
    const QRegularExpression registered(QStringLiteral("^registered, identity="));
    QDeadlineTimer deadline(15000);
    for (int turn = 0; !deadline.hasExpired() && m_process.state() == QProcess::Running &&
                       (count(bound) == 0 || (!m_registrar.address.isEmpty() && count(registered) == 0));
         ++turn) {
        // A turn waits 20 ms, so the question is repeated about every 200 ms, first on turn 9.
        if (!m_registrar.address.isEmpty() && turn % 10 == 9)
            command(QStringLiteral("status register"));
        // qWait() runs the event loop, which delivers the process's output to readOutput(); a
        // plain sleep would leave the counts at 0.
        QTest::qWait(20);
    }
    if (count(bound) == 1 && (m_registrar.address.isEmpty() || count(registered) > 0))
        return true;
    *error = (m_process.state() == QProcess::Running
                  ? QStringLiteral("linphonec is not ready:\n")
                  : QStringLiteral("linphonec ended (%1, status %2):\n")
                        .arg(m_process.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                           : QStringLiteral("exited"))
                        .arg(m_process.exitCode())) +
             m_output;
    return false;
}

void LinphonecPeer::command(const QString& line)
{
    m_process.write(line.toUtf8() + '\n');
}

// Counts the matching lines in everything printed since the start, not just in the latest output.
int LinphonecPeer::count(const QRegularExpression& pattern) const
{
    int n = 0;
    for (const QString& line : m_output.split(QLatin1Char('\n'))) {
        // The console's prompt comes before what a command prints, without a newline of its own.
        QString text = line.trimmed();
        // Several prompts can stand in a row, as in "linphonec> linphonec> sip port = 5070", so
        // they are taken off one by one, 11 characters each, before the anchored patterns are
        // tried.
        while (text.startsWith(QLatin1String("linphonec> ")))
            text = text.mid(11);
        n += pattern.match(text).hasMatch() ? 1 : 0;
    }
    return n;
}

void LinphonecPeer::readOutput()
{
    m_output += QString::fromUtf8(m_process.readAllStandardOutput());
}
