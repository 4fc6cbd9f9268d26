#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

#include <memory>

class IConfig;
struct TSettingsFormUi;

// The operator's view of the engine configuration. It keeps nothing itself: SetSettings copies the
// configuration into the controls, SetupUserInput writes every control back after OK.
class TSettingsForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TSettingsForm(QWidget* parent = nullptr);
    ~TSettingsForm() override;

    // The configuration SetupUserInput writes into; set by SetSettings.
    IConfig* Settings = nullptr;

    void SetSettings(IConfig* settings, const QString& version, const QString& addr);
    void SetupUserInput();
    // The ticked codecs in list order, each followed by "|".
    QString GetCodecsString() const;
    void MoveCodec(int oldIndex, int newIndex);

    void MoveUpButtonClick();
    void MoveDownButtonClick();
    // Registers the program to start with the desktop session; acts at once, whatever OK or Cancel do later.
    void Button1Click();

    // Where Button1 writes the autostart entry on XDG desktops; tests point it at a folder of their own.
    void setAutostartFolder(const QString& folder) { m_autostartFolder = folder; }
    QString autostartFolder() const { return m_autostartFolder; }

private:
    int selectedCodecIndex() const;
    // Each setting the administrator may lock (its key in vontel.ini) with the controls that edit it; RegAuthIdEdit
    // is never editable, locked or not.
    QList<QPair<const char*, QList<QWidget*>>> lockableControls() const;

    std::unique_ptr<TSettingsFormUi> ui;
    QString m_autostartFolder;
};
