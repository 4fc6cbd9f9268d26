/*
 * Opens a page or starts a program with a call's details, at its ringing or at its answer.
 * configure() checks and stores the two templates; callRang() and callAnswered() decide which
 * moment counts and hand over to pop(), which limits the rate and does the starting. The set of
 * lines popped at ringing links the two, so one call does not pop twice. Until configure() has run
 * both templates are empty and nothing starts.
 */
#include "app/TScreenPop.h"

#include "core/Logging.h"
#include "core/ScreenPopTemplate.h"
#include "engine/IConfig.h"
#include "telephony/CallerDigits.h"

#include <QDesktopServices>

void TScreenPop::configure(const IConfig& config)
{
    m_url = config.ScreenPopUrl().trimmed();
    m_command = config.ScreenPopCommand().trimmed();
    // Only "ring" selects the ringing, with case and outer spaces ignored; any other value, an
    // empty one included, means the answer.
    m_onRing = config.ScreenPopWhen().trimmed().compare(QLatin1String("ring"), Qt::CaseInsensitive) == 0;
    // Auto-answer changes with the settings too: a call refused while it rang leaves no mark on the next one.
    m_poppedAtRing.clear();
    QStringList problems;
    if (!m_url.isEmpty()) {
        if (const QString why = ScreenPopTemplate::urlProblem(m_url); !why.isEmpty()) {
            problems.append(QStringLiteral("ScreenPopUrl %1").arg(why));
            m_url.clear();
        }
    }
    if (!m_command.isEmpty()) {
        if (const QString why = ScreenPopTemplate::commandProblem(m_command); !why.isEmpty()) {
            problems.append(QStringLiteral("ScreenPopCommand: %1").arg(why));
            m_command.clear();
        }
    }
    const QString told =
        problems.isEmpty() ? QString() : QStringLiteral("Screen-pop desligado: ") + problems.join(QStringLiteral("; "));
    // The same problem is not repeated at each change of the settings; once it is mended m_told is
    // empty again, so its return is told anew.
    if (!told.isEmpty() && told != m_told)
        emit statusLine(told);
    m_told = told;
}

void TScreenPop::callRang(int LineId, const QString& AddrFrom)
{
    if (!m_onRing)
        return;
    m_poppedAtRing.insert(LineId);
    // No ligacao is known yet: 0 becomes an empty text in the call's details.
    pop(LineId, AddrFrom, 0);
}

void TScreenPop::callAnswered(int LineId, const QString& AddrFrom, qint64 ligacao)
{
    // A call the engine answered itself never rang here: it pops at its answer whatever the setting.
    if (m_onRing && m_poppedAtRing.remove(LineId))
        return;
    pop(LineId, AddrFrom, ligacao);
}

void TScreenPop::pop(int LineId, const QString& AddrFrom, qint64 ligacao)
{
    if (m_url.isEmpty() && m_command.isEmpty())
        return;
    try {
        if (!m_clock.isValid())
            m_clock.start();
        const qint64 now = m_clock.elapsed();
        // Keeps the starts of the last second. After starts at 0, 100, 200 and 300 ms, a call at
        // 900 is skipped; at 1000 the first entry drops out, three remain and the call goes ahead.
        while (!m_starts.empty() && now - m_starts.front() >= 1000)
            m_starts.pop_front();
        if (int(m_starts.size()) >= MaxStartsPerSecond) {
            qCInfo(lcApp) << "screen-pop skipped: more than" << MaxStartsPerSecond << "in a second";
            return;
        }
        // One entry per call, even when it opens a page and starts a program; skipped calls are
        // not entered and so do not prolong the wait.
        m_starts.push_back(now);
        const ScreenPopTemplate::Call call{CallerDigits(AddrFrom), AddrFrom, LineId,
                                           ligacao > 0 ? QString::number(ligacao) : QString()};
        if (!m_url.isEmpty()) {
            QString error;
            const QUrl url = ScreenPopTemplate::url(m_url, call, &error);
            // An invalid address never reaches the desktop's handler. When only the opening fails,
            // error is empty and the message names a missing program instead.
            if (!url.isValid() || !QDesktopServices::openUrl(url))
                emit statusLine(QStringLiteral("Screen-pop: a página não pôde ser aberta (%1)")
                                    .arg(error.isEmpty() ? QStringLiteral("sem programa para abri-la") : error));
        }
        if (!m_command.isEmpty()) {
            const auto command = ScreenPopTemplate::command(m_command, call);
            QString error;
            if (command && !m_processes.start(command->program, command->arguments, &error)) {
                emit statusLine(QStringLiteral("Screen-pop: %1 não pôde ser iniciado").arg(command->program));
                qCWarning(lcApp).noquote() << "screen-pop command not started:" << error;
            }
        }
    } catch (...) {
        // Runs from the call model's signals, an answer's error path included: nothing may escape.
        qCWarning(lcApp) << "screen-pop failed:" << currentExceptionText();
    }
}
