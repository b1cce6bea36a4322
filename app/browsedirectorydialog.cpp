/*
 * Builds a folder picker whose tree gets its file-system model on first use: setSelection(), and
 * setVisible() when it opens the dialog, call model() before they touch the tree's selection.
 * Paths enter with forward slashes and leave through pathOf() with the system's separators.
 * selectionChanged() has two sources, moves in the tree and setSelection() itself, and
 * m_settingSelection keeps one change from being announced twice. The status line keeps its full
 * text apart from the shortened one it paints.
 */
#include "app/browsedirectorydialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

// A one-line label that shortens a text too long for it with an ellipsis
// instead of growing.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent)
        : QLabel(parent)
    {
        // With an ignored width policy the layout disregards the text's length; otherwise a long
        // status would widen the dialog.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(0);
    }

    void setFullText(const QString &text)
    {
        m_text = text;
        setText(text);
        update();
    }
    QString fullText() const { return m_text; }
    QString shownText() const
    {
        return fontMetrics().elidedText(m_text, Qt::ElideRight, contentsRect().width());
    }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // The text is shortened at each paint, so the cut follows the label's width when the dialog is
    // resized.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.drawText(contentsRect(), int(alignment()), shownText());
    }

private:
    QString m_text;
};

BrowseDirectoryDialog::BrowseDirectoryDialog(QWidget *parent)
    : QDialog(parent)
{
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setWordWrap(true);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("tree"));
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);

    m_status = new ElidedLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setFullText(QStringLiteral(" "));

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_buttons);
    resize(340, 400);
}

// The file system is watched (by a thread of its own) only once the dialog is used.
QFileSystemModel *BrowseDirectoryDialog::model()
{
    // Later calls return here, so the signals below are connected once.
    if (m_model)
        return m_model;
    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_model->setReadOnly(true);
    m_model->setRootPath(QString());
    // Must come before the connection to selectionModel() below: the view makes its selection
    // model when it is given a model.
    m_tree->setModel(m_model);
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    // The folders load in the background: keep the selection in view while they come.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this] {
        if (isVisible() && m_tree->currentIndex().isValid())
            m_tree->scrollTo(m_tree->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // Silent while setSelection() moves the current item, because that method emits
                // the signal itself.
                if (!m_settingSelection)
                    emit selectionChanged(pathOf(current));
            });
    return m_model;
}

QString BrowseDirectoryDialog::pathOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    return QDir::toNativeSeparators(m_model->filePath(index));
}

void BrowseDirectoryDialog::setSelection(const QString &directory)
{
    QModelIndex index;
    if (!directory.isEmpty()) {
        QString path = QDir::fromNativeSeparators(directory);
        // "C:/Games/UT/" and "C:/Games/UT" name the same folder; "/" and "C:/" stay.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))
               && !path.endsWith(QLatin1String(":/")))
            path.chop(1);
        // For a path that is no directory the index stays invalid, and the code below then clears
        // the selection.
        if (QFileInfo(path).isDir())
            index = model()->index(path);
    }
    // Needed even when no path was looked up: without a model the tree has no selection model to
    // clear.
    model();
    m_settingSelection = true;
    m_tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_settingSelection = false;
    if (index.isValid()) {
        m_tree->scrollTo(index);
        // Emitted here because the selection model reports nothing when the current item stays the
        // same, and a caller still expects an answer for a directory selected again.
        emit selectionChanged(pathOf(index));
    }
}

QString BrowseDirectoryDialog::selection() const
{
    // Before the first use there is no selection model to ask.
    if (!m_model)
        return {};
    const QModelIndexList selected = m_tree->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QString() : pathOf(selected.first());
}

void BrowseDirectoryDialog::setTitleText(const QString &text)
{
    m_title->setText(text);
}

QString BrowseDirectoryDialog::titleText() const
{
    return m_title->text();
}

void BrowseDirectoryDialog::setStatusText(const QString &text)
{
    m_status->setFullText(text);
}

QString BrowseDirectoryDialog::statusText() const
{
    return m_status->fullText();
}

QString BrowseDirectoryDialog::shownStatusText() const
{
    return m_status->shownText();
}

void BrowseDirectoryDialog::setOkEnabled(bool enabled)
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(enabled);
}

bool BrowseDirectoryDialog::isOkEnabled() const
{
    return m_buttons->button(QDialogButtonBox::Ok)->isEnabled();
}

void BrowseDirectoryDialog::setVisible(bool visible)
{
    // Centred on the screen, not over the window; placed before it shows, so
    // that the dialog doesn't jump.
    if (visible && !isVisible()) {
        model();
        QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            // moveCenter() shifts the rectangle without resizing it. A frame of 340 by 400 on an
            // available area of 1920 by 1040 starting at 0,0 gets its corner at 790,320.
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::setVisible(visible);
    if (visible && m_tree->currentIndex().isValid())
        m_tree->scrollTo(m_tree->currentIndex(), QAbstractItemView::PositionAtCenter);
}
