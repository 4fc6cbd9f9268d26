#pragma once

class QTableView;
class TDataList;

// Shows a list in a grid: two columns of the given widths (the last one stretching), and a current row that
// follows the grid's selection and back.
void attachListToGrid(QTableView* grid, TDataList* list, int firstColumnWidth, int secondColumnWidth);
