#pragma once

#include "compress/outcome.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The compression queue: one row per file, kept in the system's text order by
// caption (the file's full path), no two captions naming the same file (on
// Windows: equal when case is ignored), and no two rows of one file reached
// by two paths (links) when the caller says which file a path is.
// Columns: the path, the size before, the size after (or "[ERROR]"), the ratio.
// A row keeps numbers (its package's size, the outcome of its last run) and
// the model writes them out as they are shown.
//
// Adding is bracketed by beginUpdate()/endUpdate(), which nest. Outside a
// bracket a row goes straight to its sorted place; inside one, rows are
// collected and merged into place, all at once, when the outermost bracket
// ends, so a drop of n files costs one sort instead of n.
class QueueModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { FileName, Before, After, Ratio, ColumnCount };
    // What a row holds besides what its cells show, for whoever shows it.
    enum Role {
        HintRole = Qt::UserRole, // QString, every cell of the row: hint()
        RatioWarningRole,        // bool, every cell of the row: ratioWarning()
        // qint64, the number a cell shows: the size before (Before), the
        // .uz's size (After), the ratio as a whole percentage (Ratio); -1
        // where the cell is empty or says "[ERROR]". None for the path.
        SizeRole,
        StateRole,        // QString, every cell of the row: state()
        StateWarningRole, // bool, every cell of the row: runlogic::RowResult::stateWarning
        // int, every cell of the row: how far the running file is, a
        // whole percentage below 100 (progress()); -1 when it isn't told.
        ProgressRole,
    };

    explicit QueueModel(QObject *parent = nullptr);
    ~QueueModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // True when a row with this caption (the whole text; case ignored where
    // file names ignore it) is queued.
    bool contains(const QString &caption) const;
    // Row of that caption, or -1.
    int findCaption(const QString &caption) const;

    // Which file a row is, whatever path names it: its volume and its number
    // there (the volume and file of platform::FileStamp). The caller finds
    // it out; the queue itself looks at no file.
    struct FileIdentity
    {
        quint64 volume = 0;
        quint64 file = 0;
        bool operator==(const FileIdentity &) const = default;
        friend size_t qHash(const FileIdentity &id, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, id.volume, id.file);
        }
    };

    // Adds a row of a package of `before` bytes, without an outcome; false (and
    // nothing changed) when the caption is queued already, or the file
    // `identity` names is, under another path (the first path stays the
    // caption). Without an identity only the caption is compared.
    bool add(const QString &caption, qint64 before, std::optional<FileIdentity> identity = std::nullopt);

    // Removes the given rows (any order, duplicates allowed).
    void removeRowsAt(std::vector<int> rows);

    QString caption(int row) const;
    // What a cell shows (Qt::DisplayRole).
    QString text(int row, Column column) const;
    // The package's size in bytes as last measured: as it was queued, then
    // as each run that read it found it. The ratio and a run's totals go by
    // it, and it stays when the results are cleared, for the next run that
    // can't read the package.
    qint64 sizeBefore(int row) const;
    // What the last run made of the row; none before it and once cleared.
    std::optional<CompressionOutcome> outcome(int row) const;
    // Records the outcome of a run: the row's cells, hint and warning follow
    // from it, its result is Done when the outcome succeeded, else Failed.
    void setOutcome(int row, const CompressionOutcome &outcome);
    // A note on the row's result, shown as its tooltip; empty: none.
    QString hint(int row) const;
    // What became of the row's file in a few words ("up to date, copied",
    // why it failed; runlogic::RowResult::state); empty: nothing to say.
    QString state(int row) const;
    // The .uz is larger than its package: the ratio is shown as a warning.
    bool ratioWarning(int row) const;
    // What the last run made of the row: nothing yet, done (compressed or up
    // to date, and copied where it should be), or to be done again (failed,
    // cancelled or not copied, or kept from starting by an abort: a result
    // without an outcome).
    enum class Result { None, Done, Failed };
    Result result(int row) const;
    void setResult(int row, Result result);
    // How far a row's file is while a run compresses it, in bytes of its
    // package: until its outcome is recorded (or the results are cleared)
    // the row's state is that share as a percentage ("43%"), below 100,
    // as its package is sized; -1 takes it back.
    void setProgress(int row, qint64 done);
    // That share, as ProgressRole gives it.
    int progress(int row) const;
    // The rows whose result is Failed, in order.
    std::vector<int> failedRows() const;
    // Drops the outcome and the result of every row, or of the given rows (in
    // ascending order): the after and ratio cells, the hint and the warning
    // go with it; the size before stays.
    void clearResults();
    void clearResults(const std::vector<int> &rows);

    void beginUpdate();
    void endUpdate();

    // RAII form of the update bracket.
    class Update
    {
    public:
        explicit Update(QueueModel &m) : m_model(m) { m_model.beginUpdate(); }
        ~Update() { m_model.endUpdate(); }
        Update(const Update &) = delete;
        Update &operator=(const Update &) = delete;

    private:
        QueueModel &m_model;
    };

private:
    struct Row
    {
        QString caption;
        qint64 size = 0; // sizeBefore()
        std::optional<CompressionOutcome> outcome;
        Result result = Result::None;
        std::optional<FileIdentity> identity;
        qint64 done = -1; // setProgress()
    };

    static QString foldKey(const QString &caption);
    void insertSorted(std::unique_ptr<Row> row);
    void flushPending();

    std::vector<std::unique_ptr<Row>> m_rows;
    std::vector<std::unique_ptr<Row>> m_pending;
    QHash<QString, Row *> m_byKey;
    QHash<FileIdentity, Row *> m_byIdentity;
    int m_updateDepth = 0;
};
