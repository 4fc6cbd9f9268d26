#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

// linphonec (Debian linphone-cli: liblinphone's own console phone, an implementation nobody here wrote) as the outside
// party of a test, on 127.0.0.1 with its own SIP port and audio port, sending a WAV file and recording what it hears.
//
// How it runs headless: `linphonec -c RC` with its standard input a pipe. It needs no terminal: the core iterates while
// the console waits for a line, and each line is one command. What it needs instead:
//   - a configuration of its own for every run (it rewrites the file when it quits): [sip] sip_port, bind_address and
//     contact on 127.0.0.1, no TCP/TLS; [rtp] audio_rtp_port and bind_address; [net] auto_net_state_mon=0 (else it may
//     decide the network is down); [video] off; [storage] in memory. Without a usable database its core never leaves
//     the start-up state and binds no SIP port (the console says "sip port = 0");
//   - HOME set to a folder of its own: it keeps its command history, a ZRTP cache and PulseAudio's cookie there;
//   - "soundcard use files", then "play FILE" (what it sends in place of a microphone) and "record FILE" (what it
//     hears, one call after the other in the same file), and "autoanswer enable" to take calls. `call URI`, `terminate
//     all` and `quit` do the rest;
//   - with a registrar, a [proxy_0] (reg_proxy, reg_identity, reg_sendregister=1), an [auth_info_0] and [sip]
//     default_proxy=0. It prints no line when it registers: "status register" answers "registered, identity=..." once
//     it has ("registered=-1" before). ("states proxies" would tell as well, but asked while the registration is under
//     way it has been seen to stop the console halfway through its answer.)
// Its console reports calls as "Call 1 with sip:... connected.", "Media streams established with ... for call 2",
// "Call 1 with ... ended (...)"; a REFER it receives it carries out by itself (liblinphone's sip/auto_accept_refer).
class LinphonecPeer
{
public:
    struct Registrar
    {
        // host:port of the registrar, the user and the password.
        QString address;
        QString user;
        QString password;
    };

    LinphonecPeer(const QString& user, int sipPort, int rtpPort, const QString& playFile,
                  const Registrar& registrar = Registrar());
    ~LinphonecPeer();
    LinphonecPeer(const LinphonecPeer&) = delete;
    LinphonecPeer& operator=(const LinphonecPeer&) = delete;

    // Starts it and waits (spinning the event loop) until its SIP port is bound and, with a registrar, it is
    // registered; false, with the reason, otherwise.
    bool start(QString* error);
    void command(const QString& line);
    // Everything its console printed so far.
    QString output() const { return m_output; }
    // How many lines of its console so far match.
    int count(const QRegularExpression& pattern) const;
    // sip:<user>@127.0.0.1:<port>
    QString uri() const;
    // What it heard: the file "record" wrote.
    QString recordFile() const { return m_dir.filePath(QStringLiteral("heard.wav")); }

private:
    void readOutput();

    QString m_user;
    int m_sipPort;
    int m_rtpPort;
    QString m_playFile;
    Registrar m_registrar;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_output;
};
