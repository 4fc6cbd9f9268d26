#include "data/DataGrids.h"

#include "data/TDataList.h"

#include <QItemSelectionModel>
#include <QTableView>

void attachListToGrid(QTableView* grid, TDataList* list, int firstColumnWidth, int secondColumnWidth)
{
    grid->setModel(list);
    grid->setColumnWidth(0, firstColumnWidth);
    grid->setColumnWidth(1, secondColumnWidth);
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, list,
                     [list](const QModelIndex& current) {
                         if (current.isValid())
                             list->setCurrentRow(current.row());
                     });
    QObject::connect(list, &TDataList::currentRowChanged, grid, [grid, list](int row) {
        if (row < 0) {
            grid->clearSelection();
            return;
        }
        if (grid->currentIndex().row() != row)
            grid->setCurrentIndex(list->index(row, 0));
        grid->selectRow(row);
        grid->scrollTo(list->index(row, 0));
    });
}
