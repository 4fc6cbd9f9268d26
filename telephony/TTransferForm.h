#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

// Asks for the address the current call is transferred to. OK is the default button, Esc cancels. When other lines
// have established calls, a list left of OK also offers them: the call then goes to that line's far end (a consult
// transfer) and the typed address is not used.
class TTransferForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TTransferForm(QWidget* parent = nullptr);
    ~TTransferForm() override;

    // The lines the call may be handed to; none keeps the dialog as an address box only.
    void SetConsultLines(const QList<int>& LineIds);
    // The line chosen in the list; 0 for the typed address.
    int GetSelectedLineId() const;

    QLineEdit* TransferToEdit() const;
    QComboBox* ConsultLineComboBox() const;
    QPushButton* OkButton() const;
    QPushButton* CancelButton() const;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
};
