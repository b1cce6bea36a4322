/*
 * Holds the queued files as table rows sorted by caption and works out their cells, hints and
 * states whenever a view asks for them. Each row is a heap object owned by one vector, while two
 * hashes, by folded caption and by file identity, point at it, so a row may move within or between
 * vectors but must leave both hashes before it is destroyed. Inside an update bracket a new row is
 * already in the hashes but has no row number until the outermost bracket ends. The run's setters
 * write to the row and then signal the roles affected, and data() derives the text from the
 * numbers stored there.
 */
#include "compress/queuemodel.h"

#include "compress/runlogic.h"
#include "platform/filename.h"
#include "platform/textorder.h"
#include "text/readable.h"

#include <algorithm>

QueueModel::QueueModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QueueModel::~QueueModel() = default;

int QueueModel::rowCount(const QModelIndex &parent) const
{
    // A table is flat: a valid parent is a cell, and cells have no children. Rows still waiting
    // for the end of a bracket aren't counted.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QueueModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

static Qt::Alignment columnAlignment(int column)
{
    switch (column) {
    case QueueModel::Before:
    case QueueModel::After:
        return Qt::AlignRight | Qt::AlignVCenter;
    case QueueModel::Ratio:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

namespace {

// What a row shows, worked out from its numbers each time it is asked for:
// a row holds no text but its path.
struct Shown
{
    qint64 before = 0;
    runlogic::RowResult result; // empty cells without an outcome
    qint64 after = -1;
    qint64 ratio = -1;
};

// Without an outcome only the size before is filled in, and the -1 defaults leave the other
// numbers empty.
Shown shownOf(qint64 before, const std::optional<CompressionOutcome> &outcome)
{
    Shown shown;
    shown.before = before;
    if (!outcome)
        return shown;
    shown.result = runlogic::rowResult(*outcome, before);
    if (outcome->hasUz()) {
        shown.after = outcome->uzSize;
        // A package of 0 bytes has no ratio: the division is skipped and the ratio stays -1.
        if (before != 0)
            shown.ratio = readable::roundedPercent(outcome->uzSize, before);
    }
    return shown;
}

// What an outcome recorded or cleared changes: every cell, the size before
// too (the package may have changed since it was queued).
const QList<int> ResultRoles{Qt::DisplayRole,       QueueModel::SizeRole,
                             QueueModel::HintRole,  QueueModel::RatioWarningRole,
                             QueueModel::StateRole, QueueModel::StateWarningRole};

// How far a running row is: below 100 until its outcome says it is done.
int percentDone(qint64 done, qint64 size)
{
    // A negative count means no progress is told and is passed on as -1. With a size of 0 or less
    // there is nothing to divide by, so the row shows 0.
    if (done < 0)
        return -1;
    if (size <= 0)
        return 0;
    // Whole percent, rounded down and capped: 50 of 200 bytes gives 25, and 200 of 200 gives 99
    // rather than 100.
    return int(std::min<qint64>(99, done * 100 / size));
}

} // namespace

QVariant QueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = *m_rows[index.row()];
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columnAlignment(column));
    if (role == Qt::DisplayRole && column == FileName)
        return row.caption;
    // A recorded outcome outranks progress: once there is one, the percentage is -1 whatever byte
    // count the row still holds.
    const int percent = row.outcome ? -1 : percentDone(row.done, row.size);
    if (role == ProgressRole)
        return percent;
    if (role == StateRole && percent >= 0)
        return QStringLiteral("%1%").arg(percent);
    // Views ask for many roles per cell (fonts, brushes, check states); those leave here, before a
    // result is worked out for nothing.
    if (role != Qt::DisplayRole && role != SizeRole && role != HintRole && role != RatioWarningRole && role != StateRole
        && role != StateWarningRole)
        return {};
    const Shown shown = shownOf(row.size, row.outcome);
    switch (role) {
    case Qt::DisplayRole:
        // The path was answered further up, so only the three number columns get here.
        return column == Before ? QString::number(shown.before)
               : column == After ? shown.result.after
                                 : shown.result.ratio;
    case SizeRole:
        if (column == FileName)
            return {};
        return column == Before ? shown.before : column == After ? shown.after : shown.ratio;
    case HintRole:
        return shown.result.hint;
    case StateRole:
        return shown.result.state;
    case StateWarningRole:
        return shown.result.stateWarning;
    default:
        return shown.result.ratioWarning;
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columnAlignment(section));
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case FileName: return QStringLiteral("Filename");
    case Before: return QStringLiteral("before");
    case After: return QStringLiteral("after");
    case Ratio: return QStringLiteral("ratio");
    default: return {};
    }
}

Qt::ItemFlags QueueModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString QueueModel::foldKey(const QString &caption)
{
    // Two captions are the same file when the file system says so.
    return platform::fileNameKey(caption);
}

bool QueueModel::contains(const QString &caption) const
{
    return m_byKey.contains(foldKey(caption));
}

// A row added in a bracket that is still open is known to contains() but gives -1 here, as it has
// no place in the table yet.
int QueueModel::findCaption(const QString &caption) const
{
    const Row *row = m_byKey.value(foldKey(caption));
    if (!row)
        return -1;
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [row](const auto &r) { return r.get() == row; });
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

bool QueueModel::add(const QString &caption, qint64 before, std::optional<FileIdentity> identity)
{
    const QString key = foldKey(caption);
    // Both hashes cover waiting rows as well, so a file added twice within one bracket is refused
    // the second time.
    if (m_byKey.contains(key) || (identity && m_byIdentity.contains(*identity)))
        return false;
    auto row = std::make_unique<Row>();
    row->caption = caption;
    row->size = before;
    row->identity = identity;
    // The hashes keep plain pointers; they stay good when the row is moved on below, because
    // moving a unique_ptr doesn't move the Row it owns.
    m_byKey.insert(key, row.get());
    if (identity)
        m_byIdentity.insert(*identity, row.get());
    if (m_updateDepth > 0)
        m_pending.push_back(std::move(row));
    else
        insertSorted(std::move(row));
    return true;
}

void QueueModel::insertSorted(std::unique_ptr<Row> row)
{
    const QString &caption = row->caption;
    // After any equal captions: a new row never jumps ahead of its equals.
    const auto pos = std::upper_bound(m_rows.begin(), m_rows.end(), caption,
                                      [](const QString &c, const std::unique_ptr<Row> &r) {
                                          return platform::compareText(c, r->caption) < 0;
                                      });
    const int at = int(pos - m_rows.begin());
    beginInsertRows({}, at, at);
    m_rows.insert(pos, std::move(row));
    endInsertRows();
}

void QueueModel::beginUpdate()
{
    ++m_updateDepth;
}

void QueueModel::endUpdate()
{
    // An end without a matching begin is ignored, so the depth never goes below zero.
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        flushPending();
}

void QueueModel::flushPending()
{
    if (m_pending.empty())
        return;
    std::vector<std::unique_ptr<Row>> pending = std::move(m_pending);
    m_pending.clear();

    QStringList captions;
    captions.reserve(qsizetype(pending.size()));
    for (const auto &r : pending)
        captions.append(r->caption);
    // The sort yields positions in the waiting list, and each row is moved out by its position.
    std::vector<std::unique_ptr<Row>> sorted;
    sorted.reserve(pending.size());
    for (qsizetype i : platform::sortedOrder(captions))
        sorted.push_back(std::move(pending[size_t(i)]));

    // With nothing to merge into, a plain insertion does, and no persistent index needs moving.
    if (m_rows.empty()) {
        beginInsertRows({}, 0, int(sorted.size()) - 1);
        m_rows = std::move(sorted);
        endInsertRows();
        return;
    }

    // Append, then move every row to its place in one layout change, so that
    // the selection and other persistent indexes follow their rows.
    const int oldCount = int(m_rows.size());
    beginInsertRows({}, oldCount, oldCount + int(sorted.size()) - 1);
    std::vector<Row *> appended;
    for (auto &r : sorted) {
        appended.push_back(r.get());
        m_rows.push_back(std::move(r));
    }
    endInsertRows();

    // Must come before the persistent indexes are read: views may store their selection and
    // current item as persistent indexes in answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    // Rows are remembered by address, the one thing about them that the merge leaves unchanged.
    QHash<const Row *, int> oldRowOf;
    for (const QModelIndex &idx : persistent)
        oldRowOf.insert(m_rows[idx.row()].get(), idx.row());

    // Merges two sorted halves: the old rows up to oldCount and the appended ones after it. Old A,
    // C with new B, D becomes A, B, C, D.
    std::vector<std::unique_ptr<Row>> merged;
    merged.reserve(m_rows.size());
    auto a = m_rows.begin();
    auto aEnd = m_rows.begin() + oldCount;
    auto b = aEnd;
    while (a != aEnd || b != m_rows.end()) {
        // Existing rows first among equals.
        if (b == m_rows.end()
            || (a != aEnd && platform::compareText((*b)->caption, (*a)->caption) >= 0))
            merged.push_back(std::move(*a++));
        else
            merged.push_back(std::move(*b++));
    }
    m_rows = std::move(merged);

    QHash<int, int> newRowOf;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const auto it = oldRowOf.constFind(m_rows[i].get());
        if (it != oldRowOf.constEnd())
            newRowOf.insert(it.value(), i);
    }
    QModelIndexList to;
    to.reserve(persistent.size());
    // index() checks against the current row count, so the merged rows must be in place by now.
    // The column is kept, only the row changes.
    for (const QModelIndex &idx : persistent)
        to.append(index(newRowOf.value(idx.row()), idx.column()));
    changePersistentIndexList(persistent, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rows 5, 2, 3, 3 become 2, 3, 5 and go as two removals: 5 first, then 2 to 3. Working from the
// end keeps the smaller numbers valid while later rows disappear.
void QueueModel::removeRowsAt(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the end, one contiguous run at a time.
    auto end = rows.end();
    while (end != rows.begin()) {
        auto first = end - 1;
        while (first != rows.begin() && *(first - 1) == *first - 1)
            --first;
        const int from = *first;
        const int to = *(end - 1);
        if (from >= 0 && to < rowCount()) {
            beginRemoveRows({}, from, to);
            for (int i = from; i <= to; ++i) {
                // Hash entries go first: the caption and identity are needed to find them, and
                // erasing the row would leave their pointers dangling.
                m_byKey.remove(foldKey(m_rows[i]->caption));
                if (m_rows[i]->identity)
                    m_byIdentity.remove(*m_rows[i]->identity);
            }
            m_rows.erase(m_rows.begin() + from, m_rows.begin() + to + 1);
            endRemoveRows();
        }
        end = first;
    }
}

QString QueueModel::caption(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[row]->caption : QString();
}

QString QueueModel::text(int row, Column column) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return data(index(row, column), Qt::DisplayRole).toString();
}

qint64 QueueModel::sizeBefore(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[row]->size : 0;
}

std::optional<CompressionOutcome> QueueModel::outcome(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[row]->outcome : std::nullopt;
}

// Any outcome that didn't succeed counts as Failed, a cancelled or busy one too, so failedRows()
// lists it.
void QueueModel::setOutcome(int row, const CompressionOutcome &outcome)
{
    if (row < 0 || row >= rowCount())
        return;
    Row &r = *m_rows[row];
    r.outcome = outcome;
    r.done = -1;
    // The package may have changed since it was queued: the row goes by
    // the size that was compressed, and so does the next run that can't
    // read it.
    r.size = outcome.sizeBefore(r.size);
    r.result = outcome.succeeded() ? Result::Done : Result::Failed;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1), ResultRoles);
}

// For a row out of range index() is invalid and data() returns nothing, which makes this an empty
// string; state() works the same way.
QString QueueModel::hint(int row) const
{
    return data(index(row, 0), HintRole).toString();
}

QString QueueModel::state(int row) const
{
    return data(index(row, 0), StateRole).toString();
}

bool QueueModel::ratioWarning(int row) const
{
    return data(index(row, 0), RatioWarningRole).toBool();
}

QueueModel::Result QueueModel::result(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[row]->result : Result::None;
}

// Sends no signal, because no role of data() reads the result.
void QueueModel::setResult(int row, Result result)
{
    if (row >= 0 && row < rowCount())
        m_rows[row]->result = result;
}

void QueueModel::setProgress(int row, qint64 done)
{
    if (row < 0 || row >= rowCount())
        return;
    Row &r = *m_rows[row];
    // The percentage is taken before and after the change and compared: in a package of 1000
    // bytes, going from 431 to 438 stays at 43 and is silent, while 440 signals 44. A row with an
    // outcome gives -1 both times and stays silent too.
    const int before = progress(row);
    r.done = done;
    // Told a few times a second while most changes stay within the percent.
    if (progress(row) != before)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {StateRole, ProgressRole});
}

int QueueModel::progress(int row) const
{
    return data(index(row, 0), ProgressRole).toInt();
}

std::vector<int> QueueModel::failedRows() const
{
    std::vector<int> rows;
    for (int k = 0; k < rowCount(); ++k) {
        if (m_rows[k]->result == Result::Failed)
            rows.push_back(k);
    }
    return rows;
}

void QueueModel::clearResults()
{
    std::vector<int> rows(m_rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k] = int(k);
    clearResults(rows);
}

// The rows must be in ascending order, since the first and last bound the signalled range: for 2
// and 7 the views refresh 2 to 7, the untouched rows between included. A row number beyond the
// table throws from at().
void QueueModel::clearResults(const std::vector<int> &rows)
{
    if (rows.empty())
        return;
    for (const int k : rows) {
        Row &r = *m_rows.at(k);
        r.outcome.reset();
        r.result = Result::None;
        r.done = -1;
    }
    emit dataChanged(index(rows.front(), 0), index(rows.back(), ColumnCount - 1), ResultRoles);
}
