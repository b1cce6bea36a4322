#include "decompress/decompressionrun.h"

#include <QMetaObject>

DecompressionRun::DecompressionRun(QObject *parent)
    : QObject(parent)
{
    m_tick.setInterval(250);
    connect(&m_tick, &QTimer::timeout, this, &DecompressionRun::working);
}

DecompressionRun::~DecompressionRun()
{
    m_stop.request_stop();
    join();
}

bool DecompressionRun::start(const QStringList &uzFiles, const decompression::Options &options)
{
    if (m_active)
        return false;
    join();
    m_stop = std::stop_source();
    m_results.clear();
    m_files = uzFiles;
    m_current.store(-1);
    m_decoded.store(0);
    m_active = true;
    m_tick.start();
    decompression::Options told = options;
    // A store per megabyte or so; the owner reads it on its own time.
    told.progress = [this, inner = options.progress](qint64 decoded) {
        m_decoded.store(decoded, std::memory_order_relaxed);
        if (inner)
            inner(decoded);
    };
    m_thread = std::thread(&DecompressionRun::work, this, uzFiles, told);
    return true;
}

void DecompressionRun::abort()
{
    m_stop.request_stop();
}

void DecompressionRun::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void DecompressionRun::work(QStringList files, decompression::Options options)
{
    // The results go back through a lock of this program's own, and a call
    // queued by name wakes this object's thread to take them: nothing else
    // is handed between the threads. The object outlives the thread (its
    // destructor waits for it).
    // Of the files that give one package (one name, or names that the folder
    // takes for one) the first is decompressed and the others are refused:
    // none replaces what this batch wrote, and none is refused for a file
    // there that this batch put there.
    const std::vector<qsizetype> earlier = decompression::earlierWithSameTarget(files, options);
    std::vector<bool> wrote(earlier.size(), false);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (m_stop.stop_requested())
            break;
        const qsizetype first = earlier[size_t(i)];
        m_decoded.store(0, std::memory_order_relaxed);
        m_current.store(int(i), std::memory_order_relaxed);
        decompression::Result result = first < 0 ? decompression::decompress(files[i], options, m_stop.get_token())
                                                 : decompression::refusedForSameTarget(files[i], files[first],
                                                                                       wrote[size_t(first)], options);
        m_current.store(-1, std::memory_order_relaxed);
        wrote[size_t(i)] = result.kind == decompression::Result::Kind::Decompressed;
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_pending.push_back(std::move(result));
        }
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    }
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_workDone = true;
    }
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void DecompressionRun::deliver()
{
    std::vector<decompression::Result> results;
    bool done = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        results.swap(m_pending);
        std::swap(done, m_workDone);
    }
    for (decompression::Result &result : results) {
        m_results.push_back(std::move(result));
        emit fileFinished(m_results.back());
    }
    if (done) {
        join();
        m_tick.stop();
        m_active = false;
        emit finished(m_stop.stop_requested());
    }
}

DecompressionRun::Activity DecompressionRun::activity() const
{
    Activity at;
    at.count = int(m_files.size());
    const int current = m_current.load(std::memory_order_relaxed);
    if (!m_active || current < 0 || current >= at.count)
        return at;
    at.index = current;
    at.file = m_files[current];
    at.decoded = m_decoded.load(std::memory_order_relaxed);
    return at;
}
