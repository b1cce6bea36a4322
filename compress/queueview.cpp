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
    // Disabled for the whole of a compression run, the list must still show
    // its rows as they fill: greyed text as the system draws it, not the
    // toolkit's light grey that vanishes on the silver background.
    QPalette pal = palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    setPalette(pal);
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
