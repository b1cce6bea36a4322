#include "decompress/decompressionrun.h"

#include <QMetaObject>

DecompressionRun::DecompressionRun(QObject *parent) : QObject(parent) {}

DecompressionRun::~DecompressionRun()
{
    m_stop.store(true);
    join();
}

bool DecompressionRun::start(const QStringList &uzFiles, const decompression::Options &options)
{
    if (m_active)
        return false;
    join();
    m_stop.store(false);
    m_results.clear();
    m_active = true;
    m_thread = std::thread(&DecompressionRun::work, this, uzFiles, options);
    return true;
}

void DecompressionRun::abort()
{
    m_stop.store(true);
}

void DecompressionRun::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void DecompressionRun::work(QStringList files, decompression::Options options)
{
    // Results go back as events to this object, which outlives the thread:
    // its destructor waits for it.
    for (const QString &file : files) {
        if (m_stop.load())
            break;
        decompression::Result result = decompression::decompress(file, options, &m_stop);
        QMetaObject::invokeMethod(this, [this, result = std::move(result)] {
            m_results.push_back(result);
            emit fileFinished(result);
        });
    }
    QMetaObject::invokeMethod(this, [this] {
        join();
        m_active = false;
        emit finished(m_stop.load());
    });
}
