#pragma once

#include "platform/fileclaim.h"

#include <QByteArrayView>
#include <QFile>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

// A new file beside the one it is to become, removed again unless it was
// put in that one's place: what a reader of the target finds is the old
// file or the whole new one, never half of it. The one way the program
// writes a file whole or not at all. Claimed from its creation on
// (platform::FileClaim), so that files::removeLeftovers() knows it is
// written still; a process killed before it could remove the file leaves
// one nobody claims.
class TemporaryFile
{
public:
    // Tells which temporary file there is right now (an empty path once
    // there is none), for whoever watches the file's work: a test changes
    // the package the moment the new file exists.
    using Note = std::function<void(const QString &path)>;

    // Creates the file in the folder of `target`, hidden where a leading dot
    // hides it, with the permissions a new file gets there; see isOpen().
    explicit TemporaryFile(const QString &target, Note note = {});
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // False, with the system's reason in error(), when it couldn't be
    // created (a read-only folder, no folder).
    bool isOpen() const { return !m_path.isEmpty(); }
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    QFile &file() { return m_file; }

    // Writes all of `bytes` a piece at a time, checking `stop` between the
    // pieces. A write the system takes only in part (the disk filling up) is
    // followed by one for the rest, which it then refuses with its reason
    // (file().errorString()). False when stopped or refused.
    bool write(QByteArrayView bytes, std::stop_token stop = {});

    // Closes the file and puts it in the target's place in one step, a file
    // there replaced and its own mode bits carried over; a link there is
    // replaced itself, and the new file keeps the mode bits it was created
    // with. False, with the system's reason in `error`, when it can't.
    bool replaceTarget(QString *error);
    // The same, but only where nothing stands at the target: what another
    // program put there meanwhile stays (false then).
    bool placeAtTarget(QString *error);

private:
    // It is in the target's place now: it is no longer removed.
    void placed();

    QString m_target;
    Note m_note;
    QFile m_file;
    QString m_path;
    QString m_error;
    // From the file's creation until it is gone or about to take the
    // target's place.
    std::optional<platform::FileClaim> m_claim;
};

namespace files {

// Where writing to `path` lands: the file a symbolic link there leads to,
// through every link, or `path` itself (a link to nothing included).
QString writtenPath(const QString &path);

// `bytes` into the file `target` (through a link there, to the file it leads
// to) whole or not at all, by a TemporaryFile that replaces it once
// complete. False, with the system's reason in `error`, when it can't or
// `stop` was requested; nothing is left behind then.
bool writeWhole(const QString &target, QByteArrayView bytes, QString *error, std::stop_token stop = {});

// The same with the bytes of the regular file `from`, read a piece at a
// time (`error` says "the program was stopped" after a stop). `check`, when
// given, is asked once the copy is written and before it takes the place:
// a non-empty answer refuses it with that reason.
bool copyWhole(const QString &from, const QString &to, QString *error, std::stop_token stop = {},
               const std::function<QString()> &check = {});

// True for a name TemporaryFile gives its files: ".gromble-", 16 lowercase
// hexadecimal digits, ".tmp"; nothing else.
bool isTemporaryName(const QString &name);

// How long a temporary file nobody claims must have gone unwritten before
// it is taken for a leftover: a second guard beside the claim, for a file
// system without locks and the moment between a file's creation and its
// claim.
inline constexpr std::chrono::minutes LeftoverAge{10};

// Removes from `folder` (not from its subfolders) the temporary files that
// runs which were stopped left there (killed, out of memory, the machine
// gone down): those of TemporaryFile's naming that nobody claims and that
// weren't written for LeftoverAge (platform::removeAbandoned()). Never
// another file, a folder, a link or what it leads to. Returns how many it
// removed.
int removeLeftovers(const QString &folder);

// The folders one run has rid of leftovers, each once, whichever of its
// workers gets there first. Any thread.
class LeftoverSweep
{
public:
    // removeLeftovers(folder) the first time `folder` comes (by any
    // spelling of its path that names it the same); 0 every other time,
    // while the first is still at it too.
    int sweep(const QString &folder);

private:
    std::mutex m_mutex;
    QSet<QString> m_swept; // under m_mutex
};

// What a file's note says of the leftovers removed from a folder:
// "removed 2 leftover temporary files of a stopped run", `where` (e.g. " in the
// redirect folder") after it; empty for none.
QString leftoversNote(int removed, const QString &where = {});

} // namespace files
