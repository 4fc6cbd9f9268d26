#pragma once

#include "engine/linphone/TCKestPhone.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>

// One engine of a test, on 127.0.0.1 with its own SIP port, RTP ports and state folder, and a spy on every
// event it raises.
struct EnginePhone
{
    // RTP on rtpBase and the rtpCount - 1 ports above it; video RTP from `videoBase`, as many (0 leaves the
    // engine's own video range); `testPattern` offers the moving test pattern as a camera.
    // `ringLimitSeconds`: how long an incoming call rings; `transferLimitSeconds`: how long a consult transfer may
    // take; 0 leaves the engine's own limit. `sound`: the engine talks through the sound server (PULSE_SERVER) as
    // the program does, instead of through files.
    EnginePhone(const QString& user, int sipPort, int rtpBase, const QString& playFile = QString(), int rtpCount = 100,
                int videoBase = 0, bool testPattern = false, int ringLimitSeconds = 0, int transferLimitSeconds = 0,
                bool sound = false);

    // sip:<user>@127.0.0.1:<port>
    QString uri() const;
    // Ends the call of every line and leaves the phone on line 1, for the next test.
    void hangUpAll();
    // Forgets every event seen so far.
    void clearSpies();
    IKestPhone* operator->() const { return engine.get(); }

    QString user;
    int port = 0;
    QTemporaryDir dir;
    std::unique_ptr<TCKestPhone> engine;

    std::unique_ptr<QSignalSpy> initialized;
    std::unique_ptr<QSignalSpy> notified;
    std::unique_ptr<QSignalSpy> lineSwitched;
    std::unique_ptr<QSignalSpy> incoming;
    std::unique_ptr<QSignalSpy> replacing;
    std::unique_ptr<QSignalSpy> established;
    std::unique_ptr<QSignalSpy> cleared;
    std::unique_ptr<QSignalSpy> connectionUp;
    std::unique_ptr<QSignalSpy> connectionDown;
    std::unique_ptr<QSignalSpy> alerting;
    std::unique_ptr<QSignalSpy> held;
    std::unique_ptr<QSignalSpy> tones;
    std::unique_ptr<QSignalSpy> textReceived;
    std::unique_ptr<QSignalSpy> textStatus;
    std::unique_ptr<QSignalSpy> missed;
};

// Six callers with addresses of their own (liblinphone refuses a second call from an address it already has a call
// with), sending from `socket`, ring on the callee's lines 1 to 6 in turn and are never answered. Its checks fail the
// running test (QTest::currentTestFailed()).
void ringAllLines(EnginePhone& callee, QUdpSocket& socket, int timeoutMs);

// An INVITE without SDP from a caller at 127.0.0.1:fromPort that never answers back.
QByteArray rawInvite(int fromPort, int toPort, const QString& user, const QByteArray& displayName = QByteArray());

// The holder holds its call on line 1 and takes it back: each end reports the hold, then the resume, of line 1.
// Its checks fail the running test (QTest::currentTestFailed()).
void holdAndRetrieve(EnginePhone& holder, EnginePhone& other, int timeoutMs);
