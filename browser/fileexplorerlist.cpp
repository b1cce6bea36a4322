/*
 * Shows browser entries in a wrapping list view and adds clicks on free space to the view's own
 * clicked signal. setEntries replaces the model's rows as a whole, and entry and selectedRows let
 * callers get from the selection back to the entries. The mouse handlers share two flags that
 * decide whether a release still has to be reported as a click.
 */
#include "browser/fileexplorerlist.h"

#include "controls/imagelist.h"
#include "platform/filename.h"

#include <QAbstractListModel>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>

// A flat, read-only model over the entries; the view reads and replaces them through it.
class FileExplorerModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // Rows have no children, so a valid parent has none to count.
        return parent.isValid() ? 0 : int(entries.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const browserentries::BrowserEntry &e = entries[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            // Only the display goes through shownFileName; entry() hands out the caption as
            // stored.
            return platform::shownFileName(e.caption);
        case Qt::DecorationRole:
            return images ? QVariant(images->icon(e.image)) : QVariant();
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void replace(std::vector<browserentries::BrowserEntry> newEntries)
    {
        // The reset makes the view drop its selection and current index, which would otherwise
        // refer to the old rows.
        beginResetModel();
        entries = std::move(newEntries);
        endResetModel();
    }

    std::vector<browserentries::BrowserEntry> entries;
    // Not owned. QPointer turns null when the image list is destroyed, and the rows are then drawn
    // without pictures.
    QPointer<ImageList> images;
};

FileExplorerList::FileExplorerList(QWidget *parent)
    : QListView(parent)
    , m_model(new FileExplorerModel(this))
{
    setModel(m_model);
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    // Lets mouseReleaseEvent see whether the base class has reported the click itself.
    connect(this, &QAbstractItemView::clicked, this, [this] { m_clickedEmitted = true; });
}

FileExplorerList::~FileExplorerList() = default;

void FileExplorerList::setSmallImages(ImageList *images)
{
    // Set without a model signal, so the repaint has to be requested here.
    m_model->images = images;
    viewport()->update();
}

void FileExplorerList::setEntries(std::vector<browserentries::BrowserEntry> entries)
{
    m_model->replace(std::move(entries));
}

int FileExplorerList::count() const
{
    return m_model->rowCount();
}

const browserentries::BrowserEntry &FileExplorerList::entry(int row) const
{
    // at() throws for a row out of range. The reference holds only until the next setEntries.
    return m_model->entries.at(size_t(row));
}

std::vector<int> FileExplorerList::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    // The selection model promises no order, so the rows are sorted to follow the list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FileExplorerList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The release that follows belongs to the double click and must not count as another click on
    // free space.
    m_releaseEndsDoubleClick = true;
    QListView::mouseDoubleClickEvent(event);
}

void FileExplorerList::mouseReleaseEvent(QMouseEvent *event)
{
    const bool endsDoubleClick = m_releaseEndsDoubleClick;
    // Cleared at once, so the flag covers a single release.
    m_releaseEndsDoubleClick = false;
    // Must be reset before the base call, which emits clicked synchronously for an entry. On free
    // space indexAt gives an invalid index, so receivers of clicked have to accept one.
    m_clickedEmitted = false;
    QListView::mouseReleaseEvent(event);
    // The view reports clicks on entries only; a click on the free space
    // (which clears the selection) counts as a click on the list as well.
    if (!m_clickedEmitted && !endsDoubleClick && event->button() == Qt::LeftButton)
        emit clicked(indexAt(event->position().toPoint()));
}
