#pragma once

#include "browser/browserentries.h"

#include <QListView>

#include <vector>

class ImageList;
class FileExplorerModel;

// The browser list: small pictures with captions, laid out in columns, any
// number of entries selected. It shows what it is given, in that order.
class FileExplorerList : public QListView
{
    Q_OBJECT

public:
    explicit FileExplorerList(QWidget *parent = nullptr);
    ~FileExplorerList() override;

    // The pictures the entries' image numbers refer to.
    void setSmallImages(ImageList *images);

    // Replaces every entry at once: one reset, one redraw.
    void setEntries(std::vector<browserentries::BrowserEntry> entries);

    int count() const;
    const browserentries::BrowserEntry &entry(int row) const;
    // Rows of the selected entries, in list order.
    std::vector<int> selectedRows() const;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    FileExplorerModel *m_model;
    bool m_releaseEndsDoubleClick = false;
    bool m_clickedEmitted = false;
};
