/*
 * Creates the controls of the contacts tab and the two history tabs at fixed pixel positions and
 * stores them in the form's members. The tab pages must already exist, since each control is
 * created as a child of its page, which then owns it. Signals and lists are attached elsewhere,
 * after this has run.
 */
#include "app/TSipPhoneFormUi.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// Returns the pointer with its own type, so that a control can be created, named, placed and
// assigned in one expression.
template <typename W> W* place(W* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top, int width)
{
    auto* b = place(new QPushButton(caption, parent), name, left, top, width, 25);
    b->setAutoDefault(false);
    return b;
}

// The grids show whole rows, no header, no in-place editing, lines between cells.
QTableView* grid(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* view = place(new QTableView(parent), name, left, top, width, height);
    view->horizontalHeader()->setVisible(false);
    view->verticalHeader()->setVisible(false);
    // One line of the window's 11-pixel font per row, as a data grid shows it.
    view->verticalHeader()->setMinimumSectionSize(1);
    // With rows of 18 pixels, the 344-pixel contacts grid shows about 19 of them.
    view->verticalHeader()->setDefaultSectionSize(18);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->setWordWrap(false);
    return view;
}

} // namespace

void TSipPhoneFormUi::setupDataTabs()
{
    // Right edges meet at 354 or 355 on this page: the grid ends at 3 + 351, the server box at 49
    // + 305 and the last button at 274 + 81.
    Button1 = button(TabSheet1, "Button1", QStringLiteral("Atualizar"), 3, 3, 75);
    Button2 = button(TabSheet1, "Button2", QStringLiteral("Novo Contato"), 193, 3, 79);
    Button3 = button(TabSheet1, "Button3", QStringLiteral("Alterar Contato"), 274, 3, 81);
    Edit2 = place(new QLineEdit(TabSheet1), "Edit2", 3, 31, 351, 19);
    CRDBGrid1 = grid(TabSheet1, "CRDBGrid1", 3, 56, 351, 344);
    Label1 = place(new QLabel(QStringLiteral("Servidor"), TabSheet1), "Label1", 3, 410, 44, 13);
    Edit1 = place(new QLineEdit(TabSheet1), "Edit1", 49, 404, 305, 19);
    Label1->setBuddy(Edit1);
    // The chain is set by hand because the grid is created before the server box, yet should
    // receive the focus after it. Each call links one pair, so they must stay in this order.
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, Button3);
    QWidget::setTabOrder(Button3, Edit2);
    QWidget::setTabOrder(Edit2, Edit1);
    QWidget::setTabOrder(Edit1, CRDBGrid1);

    // The grid ends at 400 and the buttons start at 402; moving one means moving the other. The
    // history pages share this layout.
    CRDBGrid2 = grid(TabSheet3, "CRDBGrid2", 3, 0, 352, 400);
    Button4 = button(TabSheet3, "Button4", QStringLiteral("Reproduzir Gravação"), 1, 402, 128);
    Button7 = button(TabSheet3, "Button7", QStringLiteral("Parar"), 280, 402, 75);

    CRDBGrid3 = grid(TabSheet4, "CRDBGrid3", 3, 0, 352, 400);
    Button5 = button(TabSheet4, "Button5", QStringLiteral("Reproduzir Gravação"), 2, 402, 128);
    Button6 = button(TabSheet4, "Button6", QStringLiteral("Parar"), 280, 402, 75);
}
