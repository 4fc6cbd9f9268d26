#pragma once

#include <QListWidget>

// The status log: one line per event, the newest shown, nothing left selected.
class TStatusLog final : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

    void AppendStatusLine(const QString& Text);
};
