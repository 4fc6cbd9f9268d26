#pragma once

#include <QDialog>

// The "Chamando..." dialog that asks the operator whether to answer an incoming call.
class TIncomingCallForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TIncomingCallForm(QWidget* parent = nullptr);
    ~TIncomingCallForm() override;
};
