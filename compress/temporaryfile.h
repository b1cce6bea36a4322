#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <stop_token>
#include <functional>

// A new file beside the one it is to become, removed again unless it was
// put in that one's place: what a reader of the target finds is the old
// file or the whole new one, never half of it.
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
    bool write(QByteArrayView bytes, std::stop_token stop);

    // The file is in the target's place now: it is no longer removed.
    void placed();

private:
    Note m_note;
    QFile m_file;
    QString m_path;
    QString m_error;
};
