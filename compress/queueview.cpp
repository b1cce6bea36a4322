#include "compress/queueview.h"

#include "compress/queuemodel.h"

#include <QHeaderView>

#include <algorithm>

QueueView::QueueView(QWidget *parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setSortingEnabled(false);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
}

void QueueView::setQueue(QueueModel *model)
{
    setModel(model);
    static constexpr int widths[] = {236, 65, 65, 50};
    for (int c = 0; c < 4; ++c) {
        header()->setSectionResizeMode(c, QHeaderView::Fixed);
        header()->resizeSection(c, widths[c]);
    }
}

std::vector<int> QueueView::selectedRowNumbers() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex &idx : selectionModel()->selectedRows())
        rows.push_back(idx.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}
