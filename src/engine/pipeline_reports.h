#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>

// What a melody pipeline tells its player, from the pipeline's thread or a
// streaming thread, to be read on the window thread.
struct PipelineReport
{
    enum class Kind {
        Warning,       // text: one line for standard error
        Started,       // the play's first sound reached the output
        Ended,         // the play's pass ended; seconds: how much sound it yielded
        Failed,        // the play cannot be played; text: why
        Stuck,         // the play's sound stopped, with neither an end nor an error
        OutputFailed,  // the output failed during the play; text: its error
        OutputMissing, // the system's output is a fake one: nothing is heard
        Dead,          // GStreamer or playbin is missing: nothing can play
        Released,      // a pipeline given up has ended: its output let it go
        Prepared,      // the melody made ready has reached its first sound, unheard
        Heard,         // the play's first audible sound has gone through the output
        Unheard,       // the melody made ready has nothing audible; text: why; the tone is made ready
        Spins,         // the melody made ready takes the processor and yields nothing; text: why
        Pong,          // play: the ping's number; every command before it is done
    };

    Kind kind;
    quint64 play = 0;
    QString text{};
    double seconds = 0;
};

// The queue between the two: the posting side wakes the receiver by
// queueing a call of drain on the receiver's thread, once for what has
// gathered.
class PipelineReports final
{
public:
    PipelineReports(QObject *receiver, std::function<void()> drain) : m_receiver(receiver), m_drain(std::move(drain))
    {
    }
    Q_DISABLE_COPY_MOVE(PipelineReports)

    void post(PipelineReport report)
    {
        const std::lock_guard lock(m_mutex);
        m_reports.push_back(std::move(report));
        if (m_receiver && !m_woken)
            m_woken = QMetaObject::invokeMethod(m_receiver, m_drain, Qt::QueuedConnection);
    }

    std::deque<PipelineReport> take()
    {
        const std::lock_guard lock(m_mutex);
        m_woken = false;
        return std::exchange(m_reports, {});
    }

    // The receiver is going; a pipeline left behind wakes nobody.
    void detach()
    {
        const std::lock_guard lock(m_mutex);
        m_receiver = nullptr;
    }

private:
    std::mutex m_mutex;
    std::deque<PipelineReport> m_reports;
    QObject *m_receiver;
    const std::function<void()> m_drain;
    bool m_woken = false;
};
