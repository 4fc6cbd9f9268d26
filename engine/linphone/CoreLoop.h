#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// When the SIP core is iterated. It sleeps until one of the core's SIP sockets becomes readable, the engine asks
// for a turn (an API call, a queued event), or the core's own timers may be due: liblinphone gives no deadline of
// its next timer, so the pace follows what is going on. While a call, a recording or a player is up the core turns
// every 20 ms as it always did (media events, DTMF, levels); for a while after any SIP traffic every 100 ms, which
// keeps retransmissions (500 ms and up) on time; otherwise once a second, for refreshes and keep-alives.
// Everything runs on the thread that created it.
class CoreLoop final : public QObject
{
    Q_OBJECT

public:
    static constexpr int BusyMs = 20;
    static constexpr int RecentMs = 100;
    static constexpr int IdleMs = 1000;
    // A SIP transaction over UDP lasts at most 64 x T1 (32 s): after that long without traffic nothing of it is
    // left to retransmit.
    static constexpr int RecentForMs = 32000;

    // `turn(fromTimer)` iterates the core and tells whether it ran (it declines while another thread serves the
    // core); `busy()` says whether the fast pace is needed.
    CoreLoop(std::function<bool(bool fromTimer)> turn, std::function<bool()> busy, QObject* parent = nullptr);
    ~CoreLoop() override;

    void start();
    void stop();
    // Watches the sockets of this process bound to the SIP port `port` (the core's transports); 0 stops.
    void watchPort(int port);
    // A turn as soon as the event loop is free: the engine has something queued or asked something of the core.
    // Ignored off the loop's thread.
    void wake();
    // A turn at once and the quicker pace for a while: the core has a transaction under way (a registration, a
    // message) that it may have to retransmit.
    void expectTraffic();

    // The current interval between turns, in ms (for tests and the bench).
    int interval() const;
    // How many sockets are watched.
    int watchedSockets() const { return int(m_watched.size()); }

private:
    struct Watched
    {
        int fd = -1;
        unsigned long inode = 0;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    void onTimer();
    void onReadable();
    void rearm();
    void rescan();
    bool socketsChanged() const;
    void enableNotifiers(bool on);

    std::function<bool(bool)> m_turn;
    std::function<bool()> m_busy;
    QTimer m_timer;
    int m_port = 0;
    std::vector<Watched> m_watched;
    QElapsedTimer m_sinceActivity;
    bool m_running = false;
    // Readable events since the last timer turn; a socket that stays readable through many turns (nothing in
    // the core reads it) is left to the timer until its next turn rather than spinning.
    int m_readsSinceTimer = 0;
};
