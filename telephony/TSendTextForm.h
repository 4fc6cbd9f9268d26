#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for a text message and its destination. "Enviar" accepts; closing the window is the only way to cancel,
// and no button is the default, so Enter never sends.
class TSendTextForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TSendTextForm(QWidget* parent = nullptr);
    ~TSendTextForm() override;

    QLineEdit* MessageEdit() const;
    QLabel* Label1() const;
    QLineEdit* AddrEdit() const;
    QCheckBox* UnicodeCheckBox() const;
    QPushButton* SendButton() const;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
