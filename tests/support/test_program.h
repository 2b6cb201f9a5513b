#pragma once

#include "support/fake_clock.h"
#include "support/recording_messages.h"
#include "support/recording_notice.h"
#include "support/recording_player.h"
#include "windows/program.h"

class Form;
class QWidget;

// A whole program over a fake clock, a recording player, recorded
// messages and a recording alarm notice, and the system's volumes unless a test brings its own; the
// fakes stay reachable through the references.
class TestProgram final
{
public:
    explicit TestProgram(QTime start = QTime(12, 0, 0));
    // Over volumes of the test's own instead of the system's.
    explicit TestProgram(std::shared_ptr<Volumes> volumes, QTime start = QTime(12, 0, 0));
    ~TestProgram();

    Program &operator*() { return *m_program; }
    Program *operator->() { return m_program.get(); }

    FakeClock &clock;
    RecordingPlayer &player;
    RecordingMessages &messages;
    RecordingNotice &notice;

private:
    TestProgram(FakeClock *clock, RecordingPlayer *player, RecordingMessages *messages, RecordingNotice *notice,
                std::shared_ptr<Volumes> volumes);
    std::unique_ptr<Program> m_program;
};

// Lets deferred deletions of closed windows happen.
void flushDeletes();

// Makes an empty file; fails the test if it cannot.
void touch(const QString &path);

// Switches the first alarm on and accepts it in the real dialog, as a user would.
void acceptFirstAlarm(Program &program, const QString &hours, const QString &minutes, const QString &seconds);

// Shows the window and makes it the active one, as a user's click does.
QWidget *shownAndActive(Form &form);

// A table's rows for each of the two alarms: the column "alarm", 1 and 2.
void alarmRows();
