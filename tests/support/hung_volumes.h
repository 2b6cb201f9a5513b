#pragma once

#include "platform/volumes.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <condition_variable>
#include <mutex>

// Volumes over real folders where some never answer until the test lets
// them, as a share whose server has gone: the list of volumes, or whatever
// lies under a hung root (its readiness, opening and listing its folders).
// Asked on the window thread, a hung call answers at once and says so, so
// that a test fails rather than hangs. Safe from any thread.
class HungVolumes final : public Volumes
{
public:
    explicit HungVolumes(QList<Volume> drives, std::chrono::milliseconds bound)
        : m_drives(std::move(drives)), m_bound(bound)
    {
    }

    void hangList()
    {
        const std::lock_guard lock(m_mutex);
        m_listHangs = true;
    }
    void hangUnder(const QString &root)
    {
        const std::lock_guard lock(m_mutex);
        m_hungRoots.insert(root);
    }
    // Every call waiting answers, and none hangs from now on.
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_listHangs = false;
        m_hungRoots.clear();
        m_released.notify_all();
    }
    // Calls stuck now.
    int waiting() const
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    bool askedOnWindowThread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_onWindowThread;
    }

    QList<Volume> list() const override
    {
        waitIf([this] { return m_listHangs; });
        return m_drives;
    }
    bool isReady(const QString &root) const override
    {
        waitUnder(root);
        return true;
    }
    FolderError openFolder(const QString &folder) const override
    {
        waitUnder(folder);
        return SystemVolumes().openFolder(folder);
    }
    QList<FolderReader::Entry> entriesOf(const QString &folder) const override
    {
        waitUnder(folder);
        return Volumes::entriesOf(folder);
    }
    std::chrono::milliseconds answerBound() const override { return m_bound; }

private:
    void waitUnder(const QString &path) const
    {
        waitIf([&] {
            for (const QString &root : m_hungRoots)
                if (volumeOf({{root, QString()}}, path) == root)
                    return true;
            return false;
        });
    }

    template <typename Hangs>
    void waitIf(Hangs hangs) const
    {
        std::unique_lock lock(m_mutex);
        if (!hangs())
            return;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            m_onWindowThread = true;
            return;
        }
        ++m_waiting;
        m_released.wait(lock, [&] { return !hangs(); });
        --m_waiting;
    }

    const QList<Volume> m_drives;
    const std::chrono::milliseconds m_bound;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    bool m_listHangs = false;
    QSet<QString> m_hungRoots;
    mutable int m_waiting = 0;
    mutable bool m_onWindowThread = false;
};
