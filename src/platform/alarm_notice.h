#pragma once

#include <QString>
#include <functional>
#include <memory>

// The desktop's word that an alarm rings, for a user who does not hear it:
// shown when the watch starts an alarm's melody, withdrawn when the music
// stops. It offers to stop the music from where it is shown. The same place
// tells of a fault that keeps an alarm from being heard.
class AlarmNotice
{
public:
    virtual ~AlarmNotice() = default;

    // Shows the notice for the alarm due at alarmTime ("07:30:00"), in place
    // of one already shown.
    virtual void Show(const QString &alarmTime) = 0;
    // Takes it back; harmless when none is shown.
    virtual void Withdraw() = 0;
    // A notice of its own, beside the alarm's, left until the user dismisses it.
    virtual void ShowFault(const QString &title, const QString &body) = 0;

    // What the notice's "Стоп музыка" runs.
    void onStop(std::function<void()> action) { m_stop = std::move(action); }

protected:
    void stopRequested() const
    {
        if (m_stop)
            m_stop();
    }

private:
    std::function<void()> m_stop;
};

// For a desktop that has no notifications.
class NoAlarmNotice final : public AlarmNotice
{
public:
    void Show(const QString &) override {}
    void Withdraw() override {}
    void ShowFault(const QString &, const QString &) override {}
};

namespace platform {

// The desktop's own notice where the system has one, else a NoAlarmNotice.
std::unique_ptr<AlarmNotice> alarmNotice();

} // namespace platform
