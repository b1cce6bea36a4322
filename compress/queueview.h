#pragma once

#include <QColor>
#include <QIdentityProxyModel>
#include <QTreeView>

class QLabel;
class QueueModel;

// The queue as the list shows it: each row's hint as the tooltip of its
// cells (plain text), and the ratio of a row that warns in the warning
// colour. Rows and columns are the queue's own.
class QueueLook : public QIdentityProxyModel
{
    Q_OBJECT

public:
    explicit QueueLook(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    void setSourceModel(QAbstractItemModel *model) override;

    // The colour of a ratio that warns.
    static QColor warningColor();
};

// The queue list in report style: column headers that don't react to clicks,
// whole-row and multiple selection, fixed column widths.
class QueueView : public QTreeView
{
    Q_OBJECT

public:
    explicit QueueView(QWidget *parent = nullptr);
    // Shows `model` through a QueueLook: the view's model() is that, with
    // the queue's rows.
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
    QueueLook *m_look = nullptr;
    QLabel *m_footer = nullptr;
    QString m_footerText; // whole; the label shows what fits, ending in "…"
};
