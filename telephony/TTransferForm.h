#pragma once

#include <QDialog>

#include <memory>

class QLineEdit;
class QPushButton;

// Asks for the address the current call is transferred to. OK is the default button, Esc cancels.
class TTransferForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TTransferForm(QWidget* parent = nullptr);
    ~TTransferForm() override;

    QLineEdit* TransferToEdit() const;
    QPushButton* OkButton() const;
    QPushButton* CancelButton() const;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
