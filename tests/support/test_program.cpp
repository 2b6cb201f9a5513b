#include "support/test_program.h"

#include "controls/volumes.h"

#include <QCoreApplication>
#include <QEvent>

TestProgram::TestProgram(QTime start) : TestProgram(std::make_unique<SystemVolumes>(), start) {}

TestProgram::TestProgram(std::unique_ptr<Volumes> volumes, QTime start)
    : TestProgram(new FakeClock(start), new RecordingPlayer, new RecordingMessages, std::move(volumes))
{
}

TestProgram::TestProgram(FakeClock *clock, RecordingPlayer *player, RecordingMessages *messages,
                         std::unique_ptr<Volumes> volumes)
    : clock(*clock), player(*player), messages(*messages),
      m_program(std::make_unique<Program>(Program::Services{std::unique_ptr<Clock>(clock),
                                                            std::unique_ptr<MediaPlayer>(player),
                                                            std::unique_ptr<MessageBoxes>(messages),
                                                            std::move(volumes)}))
{
}

TestProgram::~TestProgram()
{
    m_program.reset();
    flushDeletes();
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
