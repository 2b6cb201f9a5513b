#pragma once

#include "platform/volumes.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

// Asks the volumes off the window thread: a folder on a share whose server
// is gone keeps its reader in the kernel for as long as the share hangs, and
// the clock must tick on meanwhile. Each question runs on a thread of its
// own that is never waited for, so a stuck one holds up neither later
// questions nor the program's end.
class VolumeAsker final : public QObject
{
    Q_OBJECT

public:
    explicit VolumeAsker(std::shared_ptr<const Volumes> volumes, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(VolumeAsker)

    // Runs `question` and hands its answer to `answered` on this thread, while
    // `context` lives. Without an answer within the volumes' bound, `answered`
    // gets none, stderr one line naming `what` (once while it stays silent),
    // and a late answer is dropped. Volumes that answer at once are asked
    // here and now.
    template <typename T>
    void ask(QObject *context, const QString &what, std::function<T(const Volumes &)> question,
             std::function<void(std::optional<T>)> answered);

private:
    void heardFrom(const QString &what);
    void noAnswerFrom(const QString &what);

    const std::shared_ptr<const Volumes> m_volumes;
    QSet<QString> m_silent; // asked and not answered within the bound
};

template <typename T>
void VolumeAsker::ask(QObject *context, const QString &what, std::function<T(const Volumes &)> question,
                      std::function<void(std::optional<T>)> answered)
{
    if (m_volumes->answersAtOnce()) {
        answered(question(*m_volumes));
        return;
    }
    // The answer goes over in state of our own, under a lock: the future
    // only says that it is there.
    struct Answer
    {
        std::mutex mutex;
        std::optional<T> value;
    };
    auto answer = std::make_shared<Answer>();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto *watcher = new QFutureWatcher<void>(context);
    auto *bound = new QTimer(watcher);
    bound->setSingleShot(true);
    auto settled = std::make_shared<bool>(false);
    connect(watcher, &QFutureWatcherBase::finished, context, [this, watcher, bound, settled, answer, what, answered] {
        std::optional<T> got;
        {
            const std::lock_guard lock(answer->mutex);
            got.swap(answer->value);
        }
        if (*settled || !got)
            return; // no thread could ask: the bound answers for it
        *settled = true;
        bound->stop();
        heardFrom(what);
        watcher->deleteLater();
        answered(std::move(got));
    });
    connect(bound, &QTimer::timeout, context, [this, watcher, settled, what, answered] {
        if (*settled)
            return;
        *settled = true;
        noAnswerFrom(what);
        watcher->deleteLater();
        answered(std::nullopt);
    });
    watcher->setFuture(promise->future());
    bound->start(m_volumes->answerBound());
    // The volumes go with the thread: a reader set free after the program's
    // windows are gone still finds them.
    try {
        std::thread([promise, answer, question = std::move(question), volumes = m_volumes] {
            T value = question(*volumes);
            {
                const std::lock_guard lock(answer->mutex);
                answer->value = std::move(value);
            }
            promise->finish();
        }).detach();
    } catch (const std::system_error &) {
        promise->finish();
    }
}
