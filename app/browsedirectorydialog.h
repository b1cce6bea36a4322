#pragma once

#include <QDialog>

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QTreeView;

class ElidedLabel;

// Modal folder dialog over the file system's directories, whose OK button and
// status line the program sets while the selection changes, so that it can
// accept only some directories. Its OK state and status text stay as they
// are from one opening to the next.
class BrowseDirectoryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BrowseDirectoryDialog(QWidget *parent = nullptr);

    // Selects `directory` (a path with either separator) for the next opening,
    // or nothing when it is empty or doesn't exist; selectionChanged() follows
    // for a directory, even when it was selected already.
    void setSelection(const QString &directory);
    // The selected directory, with the system's separators; empty when nothing
    // is selected.
    QString selection() const;

    void setTitleText(const QString &text);
    QString titleText() const;

    void setStatusText(const QString &text);
    QString statusText() const;
    // The status text as shown, shortened with an ellipsis when it is too long.
    QString shownStatusText() const;

    void setOkEnabled(bool enabled);
    bool isOkEnabled() const;

    QTreeView *tree() const { return m_tree; }

    void setVisible(bool visible) override;

signals:
    // The selection moved to `path`, with the system's separators; empty for
    // an item without a file-system path.
    void selectionChanged(const QString &path);

private:
    QFileSystemModel *model();
    QString pathOf(const QModelIndex &index) const;

    QLabel *m_title = nullptr;
    QTreeView *m_tree = nullptr;
    QFileSystemModel *m_model = nullptr;
    ElidedLabel *m_status = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    bool m_settingSelection = false;
};
