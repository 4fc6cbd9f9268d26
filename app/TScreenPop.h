#pragma once

#include "app/DetachedProcesses.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>

class IConfig;

// The screen-pop into the CRM: when a call rings or is answered, as the configuration says, a page of the CRM is
// opened with the desktop's handler or a program of the administrator's is started with the call's details. The
// program is never waited for; at most four start in a second.
class TScreenPop final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The templates of the configuration, read at start and after every change; a template that cannot be used is
    // said once in the status log and left off.
    void configure(const IConfig& config);
    void callRang(int LineId, const QString& AddrFrom);
    void callAnswered(int LineId, const QString& AddrFrom, qint64 ligacao);

    static constexpr int MaxStartsPerSecond = 4;

signals:
    void statusLine(const QString& text);

private:
    void pop(int LineId, const QString& AddrFrom, qint64 ligacao);

    QString m_url;
    QString m_command;
    bool m_onRing = false;
    QString m_told;
    // Lines whose ringing call already popped: its answer does not pop again.
    QSet<int> m_poppedAtRing;
    std::deque<qint64> m_starts;
    QElapsedTimer m_clock;
    DetachedProcesses m_processes;
};
