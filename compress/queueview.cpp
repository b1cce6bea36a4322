#include "compress/queueview.h"

#include "compress/queuemodel.h"
#include "compress/runlogic.h"
#include "controls/tooltiptext.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace queuecaption {

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
#else
    return c == QLatin1Char('/');
#endif
}

} // namespace

QString elidedPath(const QString &path, const QFontMetrics &metrics, int width)
{
    const auto fits = [&](const QString &text) { return metrics.horizontalAdvance(text) <= width; };
    if (fits(path))
        return path;
    const QString name = runlogic::fileNameOf(path);
    // The folders, each with the separator after it (a drive "C:" without).
    QStringList folders;
    qsizetype from = 0;
    for (qsizetype i = 0; i < path.size() - name.size(); ++i) {
        if (isSeparator(path[i])) {
            folders.append(path.mid(from, i + 1 - from));
            from = i + 1;
        }
    }
    if (from < path.size() - name.size())
        folders.append(path.mid(from, path.size() - name.size() - from));
    const QString ellipsis(QChar(0x2026));
    const QChar separator = !folders.isEmpty() && isSeparator(folders.constLast().back()) ? folders.constLast().back()
                                                                                          : QLatin1Char('/');
    // The first `head` folders, an ellipsis for those left out, the folders
    // from `tail` on, the name.
    const auto shown = [&](qsizetype head, qsizetype tail) {
        return folders.mid(0, head).join(QString()) + ellipsis + separator + folders.mid(tail).join(QString()) + name;
    };
    if (folders.isEmpty() || !fits(shown(0, folders.size())))
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    // Whole folders, from the file's own outwards and from the root inwards
    // by turns, for as long as they fit; cut words read worse than a gap.
    qsizetype head = 0;
    qsizetype tail = folders.size();
    bool fromTail = true;
    int refused = 0;
    while (tail - head > 1 && refused < 2) {
        const qsizetype h = fromTail ? head : head + 1;
        const qsizetype t = fromTail ? tail - 1 : tail;
        if (fits(shown(h, t))) {
            head = h;
            tail = t;
            refused = 0;
        } else {
            ++refused;
        }
        fromTail = !fromTail;
    }
    return shown(head, tail);
}

Shown fit(const QString &path, const QString &state, const QFontMetrics &metrics, int width)
{
    if (state.isEmpty())
        return {elidedPath(path, metrics, width), {}};
    const int gap = 2 * metrics.horizontalAdvance(QLatin1Char(' '));
    // Room for the name behind an ellipsis at least, where the cell has it.
    const int nameWidth = metrics.horizontalAdvance(QString(QChar(0x2026)) + QLatin1Char('/')
                                                    + runlogic::fileNameOf(path));
    const int pathRoom = std::max(width - gap - metrics.horizontalAdvance(state), std::min(nameWidth, width));
    Shown shown;
    shown.path = elidedPath(path, metrics, pathRoom);
    // Measured as it is drawn: elidedText() may find a text a pixel wider.
    const int stateRoom = width - gap - metrics.horizontalAdvance(shown.path);
    shown.state = metrics.horizontalAdvance(state) <= stateRoom ? state
                                                                : metrics.elidedText(state, Qt::ElideRight, stateRoom);
    // An ellipsis alone says nothing.
    if (shown.state.size() <= 1)
        shown.state.clear();
    return shown;
}

} // namespace queuecaption

QueueLook::QueueLook(QObject *parent)
    : QIdentityProxyModel(parent)
{
}

QVariant QueueLook::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ToolTipRole) {
        const QString path =
            QDir::toNativeSeparators(QIdentityProxyModel::data(index.siblingAtColumn(QueueModel::FileName),
                                                               Qt::DisplayRole)
                                         .toString());
        const QString hint = QIdentityProxyModel::data(index, QueueModel::HintRole).toString();
        return plainTooltip(hint.isEmpty() ? path : path + QLatin1Char('\n') + hint);
    }
    if (role == Qt::ForegroundRole) {
        if (index.column() == QueueModel::Ratio
            && QIdentityProxyModel::data(index, QueueModel::RatioWarningRole).toBool())
            return warningColor();
        return {};
    }
    return QIdentityProxyModel::data(index, role);
}

void QueueLook::setSourceModel(QAbstractItemModel *model)
{
    if (sourceModel())
        disconnect(sourceModel(), &QAbstractItemModel::dataChanged, this, nullptr);
    QIdentityProxyModel::setSourceModel(model);
    if (!model)
        return;
    // What the queue says of its own roles changes what is shown in these.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                QList<int> shown;
                if (roles.contains(QueueModel::HintRole))
                    shown.append(Qt::ToolTipRole);
                if (roles.contains(QueueModel::RatioWarningRole))
                    shown.append(Qt::ForegroundRole);
                if (!shown.isEmpty())
                    emit dataChanged(mapFromSource(from), mapFromSource(to), shown);
            });
}

QColor QueueLook::warningColor()
{
    return QColor(0xC0, 0x00, 0x00);
}

namespace {

// Where the style draws an item's text in the cell `option` describes, less
// the margin it keeps on each side (and a pixel, so that it never finds the
// text a little too wide).
QRect textArea(const QStyleOptionViewItem &option)
{
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return rect.adjusted(margin, 0, -margin - 1, 0);
}

} // namespace

queuecaption::Shown QueueCaptionDelegate::fitted(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Asked for a size hint there is no cell yet.
    if (option.rect.width() <= 0)
        return {option.text, {}};
    return queuecaption::fit(option.text, index.data(QueueModel::StateRole).toString(), option.fontMetrics,
                             textArea(option).width());
}

queuecaption::Shown QueueCaptionDelegate::shown(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    QStyledItemDelegate::initStyleOption(&cell, index);
    return fitted(cell, index);
}

void QueueCaptionDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = fitted(*option, index).path;
}

void QueueCaptionDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    QStyledItemDelegate::initStyleOption(&cell, index);
    const queuecaption::Shown shown = fitted(cell, index);
    cell.text = shown.path;
    const QWidget *widget = cell.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    if (shown.state.isEmpty())
        return;
    QColor color;
    if (cell.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                                                 : QPalette::Inactive;
        color = cell.palette.color(group, QPalette::HighlightedText);
    } else {
        color = index.data(QueueModel::StateWarningRole).toBool() ? QueueLook::warningColor() : stateColor();
    }
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(color);
    painter->drawText(textArea(cell), int(Qt::AlignRight | Qt::AlignVCenter) | Qt::TextSingleLine, shown.state);
    painter->restore();
}

QColor QueueCaptionDelegate::stateColor()
{
    return QColor(0x00, 0x60, 0x00);
}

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

    // Made with the view, hidden, so that showing the totals at the end of
    // a run costs no font loading then.
    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("queueFooter"));
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setIndent(3);
    m_footer->setAutoFillBackground(true);
    m_footer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette footerPalette = m_footer->palette();
    footerPalette.setColor(QPalette::Window, palette().color(QPalette::Button).darker(110));
    m_footer->setPalette(footerPalette);
    m_footer->hide();
}

void QueueView::setQueue(QueueModel *model)
{
    if (!m_look)
        m_look = new QueueLook(this);
    m_look->setSourceModel(model);
    setModel(m_look);
    if (!m_captionDelegate) {
        m_captionDelegate = new QueueCaptionDelegate(this);
        setItemDelegateForColumn(QueueModel::FileName, m_captionDelegate);
    }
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

queuecaption::Shown QueueView::shownCaption(int row) const
{
    const QModelIndex index = model() ? model()->index(row, QueueModel::FileName) : QModelIndex();
    if (!index.isValid())
        return {};
    // Another delegate would draw the queue's own text.
    const auto *delegate = qobject_cast<const QueueCaptionDelegate *>(itemDelegateForIndex(index));
    if (!delegate)
        return {index.data().toString(), {}};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return delegate->shown(option, index);
}

void QueueView::setFooter(const QString &text)
{
    m_footerText = text;
    m_footer->setToolTip(text);
    m_footer->setVisible(!text.isEmpty());
    placeFooter();
}

QString QueueView::footer() const
{
    return m_footerText;
}

void QueueView::updateGeometries()
{
    QTreeView::updateGeometries(); // sets the margin for the header
    placeFooter();
}

void QueueView::placeFooter()
{
    const bool shown = !m_footer->isHidden();
    // As wide as the rows, beside the vertical scroll bar.
    const int scrollBar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    const int room = width() - 2 * frameWidth() - scrollBar - 2 * m_footer->indent() - 2 * m_footer->margin();
    const QFontMetrics metrics = m_footer->fontMetrics();
    QStringList lines{m_footerText};
    const qsizetype colon = m_footerText.indexOf(QLatin1String(": "));
    if (metrics.horizontalAdvance(m_footerText) > room && colon > 0)
        lines = QStringList{m_footerText.left(colon + 1), m_footerText.mid(colon + 2)};
    for (QString &line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, room);
    const int height = shown ? int(lines.size()) * metrics.lineSpacing() + 4 : 0;
    setViewportMargins(0, header()->isHidden() ? 0 : header()->sizeHint().height(), 0, height);
    // In the margin under the rows, beside the vertical scroll bar and above
    // a horizontal one.
    if (!shown)
        return;
    m_footer->setGeometry(viewport()->x(), viewport()->geometry().bottom() + 1, viewport()->width(), height);
    m_footer->setText(lines.join(QLatin1Char('\n')));
}
