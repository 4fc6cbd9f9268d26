#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QPushButton;

// Lets the operator choose the line whose call is joined into the current line's call.
class TJoinForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TJoinForm(QWidget* parent = nullptr);
    ~TJoinForm() override;

    // Lists "Linha1".."Linha6" without LineId and chooses the first of them.
    void SetCurrentLineId(int LineId);
    // The chosen line number; 0 until a list is set.
    int GetSelectedLineId() const { return SelectedLineId; }
    void LineComboBoxChange();

    QComboBox* LineComboBox() const;
    QPushButton* OkButton() const;
    QPushButton* CancelButton() const;

private:
    struct Ui;
    std::unique_ptr<Ui> ui;
    int CurrentLineId = 0;
    int SelectedLineId = 0;
};
