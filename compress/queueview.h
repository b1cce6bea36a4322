#pragma once

#include <QTreeView>

class QueueModel;

// The queue list in report style: column headers that don't react to clicks,
// whole-row and multiple selection, fixed column widths.
class QueueView : public QTreeView
{
    Q_OBJECT

public:
    explicit QueueView(QWidget *parent = nullptr);
    void setQueue(QueueModel *model);

    // Selected rows, in row order.
    std::vector<int> selectedRowNumbers() const;
};
