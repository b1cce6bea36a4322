#include "compress/queueview.h"

#include "compress/queuemodel.h"
#include "controls/tooltiptext.h"

#include <QHeaderView>
#include <QLabel>

#include <algorithm>

QueueLook::QueueLook(QObject *parent)
    : QIdentityProxyModel(parent)
{
}

QVariant QueueLook::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ToolTipRole) {
        const QString hint = QIdentityProxyModel::data(index, QueueModel::HintRole).toString();
        return hint.isEmpty() ? QVariant() : QVariant(plainTooltip(hint));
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
    const int height = shown ? fontMetrics().height() + 4 : 0;
    setViewportMargins(0, header()->isHidden() ? 0 : header()->sizeHint().height(), 0, height);
    // In the margin under the rows, beside the vertical scroll bar and above
    // a horizontal one.
    if (!shown)
        return;
    m_footer->setGeometry(viewport()->x(), viewport()->geometry().bottom() + 1, viewport()->width(), height);
    const int room = m_footer->contentsRect().width() - 2 * m_footer->indent();
    m_footer->setText(m_footer->fontMetrics().elidedText(m_footerText, Qt::ElideRight, room));
}
