#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class IConfig;

// The "Vídeo" tab's two panels as the engine sees them: their native windows while they can be seen, none while
// they cannot (another tab, the window collapsed or minimized), so that a hidden panel costs no drawing. The
// engine follows the handles in the configuration on its own.
class VideoPanels final : public QObject
{
    Q_OBJECT

public:
    VideoPanels(QWidget* remote, QWidget* local, IConfig* config);

    // The handle a panel gives the engine now; 0 when it cannot be seen or the platform has no native windows
    // the engine can draw into.
    static quintptr visibleHandle(QWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QWidget> m_remote;
    QPointer<QWidget> m_local;
    IConfig* m_config;
    bool m_pending = false;
};
