/*
 * Keeps the configuration in step with a file fetched from a server at a fixed period. A fetched
 * file goes through received(), which has m_config check it, compares the result with the saved
 * copy and either applies it or leaves it in m_pending while m_busy() says so. m_idleCheck then
 * retries through applyWhenIdle(). applyPending() saves the copy, reloads the configuration and
 * calls m_apply(), and puts the former copy back if any of that throws.
 */
#include "settings/TProvisioning.h"

#include "core/Logging.h"
#include "core/VontelError.h"
#include "engine/IConfig.h"

#include <QFile>
#include <QSaveFile>

#include <chrono>
#include <utility>

namespace {

QByteArray readCopy(const QString& fileName, bool* exists)
{
    QFile file(fileName);
    *exists = file.open(QIODevice::ReadOnly);
    return *exists ? file.readAll() : QByteArray();
}

// Owner-only from the start, like the operator's own file beside it.
void writeCopy(const QString& fileName, const QByteArray& content)
{
    // The earlier copy stays in place until commit() succeeds, so a throw from here leaves it
    // whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw VontelError(QStringLiteral("não foi possível gravar %1: %2").arg(fileName, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(content);
    if (!file.commit())
        throw VontelError(QStringLiteral("não foi possível gravar %1: %2").arg(fileName, file.errorString()));
}

} // namespace

TProvisioning::TProvisioning(IConfig& config, QString configFile, std::function<bool()> busy,
                             std::function<void()> apply, QObject* parent)
    : QObject(parent), m_config(config), m_configFile(std::move(configFile)), m_busy(std::move(busy)),
      m_apply(std::move(apply))
{
    connect(&m_download, &ProvisioningDownload::finished, this, &TProvisioning::received);
    connect(&m_download, &ProvisioningDownload::failed, this, &TProvisioning::refused);
    m_period.callOnTimeout(this, &TProvisioning::fetchNow);
    m_idleCheck.setInterval(IdleCheckMs);
    m_idleCheck.callOnTimeout(this, &TProvisioning::applyWhenIdle);
}

bool TProvisioning::start()
{
    m_url = QUrl(m_config.ProvisioningUrl());
    m_caFile = m_config.ProvisioningCaFile();
    if (m_config.ProvisioningUrl().isEmpty())
        return false;
    // Zero or negative hours count as one; a zero period would fire without pause.
    m_period.start(std::chrono::hours(qMax(1, m_config.ProvisioningHours())));
    QTimer::singleShot(0, this, &TProvisioning::fetchNow);
    return true;
}

void TProvisioning::fetchNow()
{
    // A period that ends during a download is skipped, because starting again would drop the
    // running one.
    if (m_download.isRunning() || m_url.isEmpty())
        return;
    m_download.start(m_url, m_caFile);
}

void TProvisioning::refused(const QString& why)
{
    emit statusLine(QStringLiteral("Configuração remota não aplicada: %1").arg(why));
    emit fetchEnded();
}

void TProvisioning::received(const QByteArray& content)
{
    QByteArray usable;
    QStringList notices;
    // An empty answer means accepted. From here on usable, not the raw content, is compared and
    // saved.
    const QString why = m_config.CheckProvisioned(content, &usable, &notices);
    if (!why.isEmpty())
        return refused(why);
    for (const QString& notice : std::as_const(notices))
        emit statusLine(notice);
    bool exists = false;
    const QByteArray current = readCopy(m_config.ProvisionedCopyFile(), &exists);
    if (exists && current == usable) {
        // The server's file as it was: nothing to apply, and a change still waiting is no longer wanted.
        m_pending.clear();
        m_idleCheck.stop();
        qCDebug(lcApp) << "provisioned settings unchanged";
        emit fetchEnded();
        return;
    }
    // A newer file replaces the one waiting, but the waiting message is shown only for the first.
    const bool wasWaiting = !m_pending.isEmpty();
    m_pending = usable;
    // An empty m_busy counts as never busy; m_apply has no such check and must be set.
    if (m_busy && m_busy()) {
        if (!wasWaiting)
            emit statusLine(QStringLiteral("Configuração remota recebida de %1; será aplicada quando não houver "
                                           "chamadas")
                                .arg(host()));
        m_idleCheck.start();
        emit fetchEnded();
        return;
    }
    applyPending();
    emit fetchEnded();
}

void TProvisioning::applyWhenIdle()
{
    // Happens when received() applied a newer file itself between two ticks: m_pending is then
    // empty while the timer still runs.
    if (m_pending.isEmpty()) {
        m_idleCheck.stop();
        return;
    }
    if (m_busy && m_busy())
        return;
    m_idleCheck.stop();
    applyPending();
}

void TProvisioning::applyPending()
{
    const QString copyFile = m_config.ProvisionedCopyFile();
    // Emptied before the attempt, so the idle timer does not repeat a failed one. The next fetch
    // does, since the restored copy still differs from the server's file.
    const QByteArray content = std::exchange(m_pending, QByteArray());
    bool existed = false;
    const QByteArray before = readCopy(copyFile, &existed);
    try {
        // The order matters: the copy is on disk before Load(), and m_apply() runs on the reloaded
        // configuration.
        writeCopy(copyFile, content);
        m_config.Load(m_configFile);
        m_apply();
    } catch (...) {
        // The engine goes on with what it ran on; so do the copy and the configuration.
        const QString text = currentExceptionText();
        // A failure while restoring is only logged; the status line keeps the first error, whose
        // text was taken above.
        try {
            if (existed)
                writeCopy(copyFile, before);
            else
                QFile::remove(copyFile);
            m_config.Load(m_configFile);
        } catch (...) {
            qCWarning(lcApp) << "provisioned copy not put back:" << currentExceptionText();
        }
        emit statusLine(QStringLiteral("Configuração remota não aplicada: %1").arg(text));
        return;
    }
    emit statusLine(QStringLiteral("Configuração remota aplicada (%1)").arg(host()));
    emit applied();
}
