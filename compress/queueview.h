#pragma once

#include <QColor>
#include <QIdentityProxyModel>
#include <QStyledItemDelegate>
#include <QTreeView>

class QFontMetrics;
class QLabel;
class QueueModel;

namespace queuecaption {

// `path` as it fits in `width` pixels of `metrics`: whole when it fits;
// else its folders cut in their middle ("/home/ada/…/Maps/DM-Deck.unr") so
// that the file's own name shows whole; a name too long even for that is
// cut in its own middle, its extension kept.
QString elidedPath(const QString &path, const QFontMetrics &metrics, int width);

// A row's caption and its state (QueueModel::state()) as they share a cell
// `width` pixels wide: the state at the end, the path cut to what it leaves;
// the file's name goes first, the state takes what is left after it.
struct Shown
{
    QString path;
    QString state; // empty when there is none, or no room for it
};
Shown fit(const QString &path, const QString &state, const QFontMetrics &metrics, int width);

} // namespace queuecaption

// The queue as the list shows it: each row's full path (native separators)
// as the tooltip of its cells, its hint on the lines under it (plain text),
// and the ratio of a row that warns in the warning colour. Rows and columns
// are the queue's own.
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

// The path column: each caption cut to its cell by queuecaption::fit(),
// the row's state drawn at the cell's end, in the warning colour when it
// warns (the queue's text itself stays whole: it sorts and finds the rows).
class QueueCaptionDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The caption and state as they are drawn in the cell `option` describes.
    queuecaption::Shown shown(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The colour of a state that doesn't warn.
    static QColor stateColor();

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    queuecaption::Shown fitted(const QStyleOptionViewItem &option, const QModelIndex &index) const;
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

    // The caption and state of `row` as its cell shows them now.
    queuecaption::Shown shownCaption(int row) const;

    // A line of plain text under the rows (the last run's totals); empty
    // removes it. Too long for one line, it takes two, broken after its
    // first ": " (the counts, then the rest); each line still too long ends
    // in "…".
    void setFooter(const QString &text);
    QString footer() const;

protected:
    void updateGeometries() override;

private:
    void placeFooter();
    QueueLook *m_look = nullptr;
    QueueCaptionDelegate *m_captionDelegate = nullptr;
    QLabel *m_footer = nullptr;
    QString m_footerText; // whole; the label shows what fits
};
