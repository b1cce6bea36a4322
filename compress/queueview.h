#pragma once

#include <QTreeView>

class QLabel;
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

    // A line of plain text under the rows (the last run's totals); empty
    // removes it.
    void setFooter(const QString &text);
    QString footer() const;

protected:
    void updateGeometries() override;

private:
    void placeFooter();
    QLabel *m_footer = nullptr;
    QString m_footerText; // whole; the label shows what fits, ending in "…"
};
