/*
 * Builds the buttons and grids of the data tabs and ties a grid to its list in both directions. A
 * row picked in the grid becomes the list's current row, and a row change reported by the list
 * moves the grid's selection.
 */
#include "data/DataGrids.h"

#include "data/TDataList.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

QPushButton* dataTabButton(QWidget* parent, const char* name, const QString& caption, int left, int top, int width)
{
    auto* b = placeOnTab(new QPushButton(caption, parent), name, left, top, width, 25);
    b->setAutoDefault(false);
    return b;
}

QTableView* dataGrid(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* view = placeOnTab(new QTableView(parent), name, left, top, width, height);
    view->horizontalHeader()->setVisible(false);
    view->verticalHeader()->setVisible(false);
    // One line of the window's 11-pixel font per row, as a data grid shows it.
    view->verticalHeader()->setMinimumSectionSize(1);
    view->verticalHeader()->setDefaultSectionSize(18);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->setWordWrap(false);
    return view;
}

void attachListToGrid(QTableView* grid, TDataList* list, int firstColumnWidth, int secondColumnWidth)
{
    grid->setModel(list);
    grid->setColumnWidth(0, firstColumnWidth);
    grid->setColumnWidth(1, secondColumnWidth);
    // setModel gives the grid a new selection model, so this connection must come after it; made
    // earlier, it would watch the wrong object.
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, list,
                     [list](const QModelIndex& current) {
                         // An invalid index, as when the grid loses its current row, leaves the
                         // list's row alone.
                         if (current.isValid())
                             list->setCurrentRow(current.row());
                     });
    QObject::connect(list, &TDataList::currentRowChanged, grid, [grid, list](int row) {
        if (row < 0) {
            grid->clearSelection();
            return;
        }
        // Moving the grid from row 2 to 5 makes it report 5 back to the list; skipping an equal
        // row avoids needless repeats.
        if (grid->currentIndex().row() != row)
            grid->setCurrentIndex(list->index(row, 0));
        // Needed even when the row is unchanged, because clearSelection removes the highlight but
        // keeps the current index.
        grid->selectRow(row);
        grid->scrollTo(list->index(row, 0));
    });
}
