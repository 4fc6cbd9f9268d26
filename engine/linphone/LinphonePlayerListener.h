#pragma once

#include <QObject>

#include <linphone++/linphone.hh>

// Re-emits a player's end of file as a Qt signal, and nothing else.
class LinphonePlayerListener final : public QObject, public linphone::PlayerListener
{
    Q_OBJECT

public:
    using QObject::QObject;

    void onEofReached(const std::shared_ptr<linphone::Player>& player) override { emit eofReached(player); }

signals:
    void eofReached(const std::shared_ptr<linphone::Player>& player);
};
