#include "support/test_program.h"

#include <QCoreApplication>
#include <QEvent>

TestProgram::TestProgram(QTime start) : TestProgram(new FakeClock(start), new RecordingPlayer, new RecordingMessages)
{
}

TestProgram::TestProgram(FakeClock *clock, RecordingPlayer *player, RecordingMessages *messages)
    : clock(*clock), player(*player), messages(*messages),
      m_program(std::make_unique<Program>(Program::Services{std::unique_ptr<Clock>(clock),
                                                            std::unique_ptr<MediaPlayer>(player),
                                                            std::unique_ptr<MessageBoxes>(messages)}))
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
