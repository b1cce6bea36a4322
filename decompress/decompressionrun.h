#pragma once

#include "decompress/decompression.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>

#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// Decompresses a list of ".uz" files one after the other on a thread of
// its own (each decode takes the idle cores too), telling each result on
// the thread that started it. Where two of them give one package, the first
// is decompressed and the others refused (decompression::earlierWithSameTarget()).
// One batch at a time.
class DecompressionRun : public QObject
{
    Q_OBJECT

public:
    explicit DecompressionRun(QObject *parent = nullptr);
    // Stops the batch and waits for its thread: nothing is left half
    // written.
    ~DecompressionRun() override;

    // Starts on `uzFiles`; false when a batch is still running.
    bool start(const QStringList &uzFiles, const decompression::Options &options);
    bool isActive() const { return m_active; }
    // The file at work is cancelled, and no other starts; finished() follows.
    void abort();
    // The results so far, in the order of the files.
    const std::vector<decompression::Result> &results() const { return m_results; }

    // The file at work, its place in the batch and the bytes of its
    // package decoded so far (decompression::Options::progress); no file
    // between files and once the batch is done.
    struct Activity
    {
        QString file;
        int index = -1;
        int count = 0;
        qint64 decoded = 0;
    };
    Activity activity() const;

signals:
    void fileFinished(const decompression::Result &result);
    // Every file is done, or the batch was aborted (the files after the
    // cancelled one have no result).
    void finished(bool aborted);
    // A few times a second while a batch runs: activity() may have moved.
    void working();

private:
    void work(QStringList files, decompression::Options options);
    // On this object's thread: tells what the work has handed over.
    Q_INVOKABLE void deliver();
    void join();

    std::thread m_thread;
    std::stop_source m_stop;
    bool m_active = false;
    std::vector<decompression::Result> m_results;
    QStringList m_files;
    QTimer m_tick;
    // Stored by the work's thread, read by this object's when it looks.
    std::atomic<int> m_current{-1};
    std::atomic<qint64> m_decoded{0};

    // Handed over by the work's thread.
    std::mutex m_lock;
    std::vector<decompression::Result> m_pending; // under m_lock
    bool m_workDone = false;                      // under m_lock
};
