#include "decompress/decompressionrun.h"

#include <QMetaObject>

DecompressionRun::DecompressionRun(QObject *parent) : QObject(parent) {}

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
    m_active = true;
    m_thread = std::thread(&DecompressionRun::work, this, uzFiles, options);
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
    for (const QString &file : files) {
        if (m_stop.stop_requested())
            break;
        decompression::Result result = decompression::decompress(file, options, m_stop.get_token());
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
        m_active = false;
        emit finished(m_stop.stop_requested());
    }
}
