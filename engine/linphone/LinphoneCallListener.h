#pragma once

#include <QObject>
#include <QString>

#include <linphone++/linphone.hh>

// Re-emits the ACKs of a call as a Qt signal, with the From and To headers they carry, and nothing else. The tags of
// those headers are the only way to the call's dialog (for the Replaces header of a consult transfer): the C++ API
// gives a call's Call-ID and remote Contact but not its tags.
class LinphoneCallListener final : public QObject, public linphone::CallListener
{
    Q_OBJECT

public:
    using QObject::QObject;

    void onAckProcessing(const std::shared_ptr<linphone::Call>& call, const std::shared_ptr<linphone::Headers>& ack,
                         bool isReceived) override
    {
        if (ack)
            emit ackProcessed(call, QString::fromStdString(ack->getValue("From")),
                              QString::fromStdString(ack->getValue("To")), isReceived);
    }

signals:
    void ackProcessed(const std::shared_ptr<linphone::Call>& call, const QString& from, const QString& to,
                      bool received);
};
