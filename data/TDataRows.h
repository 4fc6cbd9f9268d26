#pragma once

#include "data/TDataList.h"

#include <QList>

#include <utility>

// The rows of a list, held in memory as the select returned them: what the contacts and history lists keep alike.
template <typename Row>
class TDataRows : public TDataList
{
public:
    using TDataList::TDataList;

    const QList<Row>& rows() const { return m_rows; }
    const Row* current() const { return rowAt(currentRow()); }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

protected:
    // Freshly read rows replace the old ones; the list is open and its first row current.
    void setRows(QList<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        setOpened();
    }
    const Row* rowAt(int row) const { return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr; }

    void clearRows() override { m_rows.clear(); }
    void eraseRow(int row) override { m_rows.removeAt(row); }
    int listRowCount() const override { return static_cast<int>(m_rows.size()); }

    QList<Row> m_rows;
};
