#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QTableView;
class TDataList;

// Shows a list in a grid: two columns of the given widths (the last one stretching), and a current row that
// follows the grid's selection and back.
void attachListToGrid(QTableView* grid, TDataList* list, int firstColumnWidth, int secondColumnWidth);

// The controls of the data tabs, each at its fixed place.
template <typename W> W* placeOnTab(W* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}
QPushButton* dataTabButton(QWidget* parent, const char* name, const QString& caption, int left, int top, int width);
// Whole rows, no header, no in-place editing, lines between cells.
QTableView* dataGrid(QWidget* parent, const char* name, int left, int top, int width, int height);
