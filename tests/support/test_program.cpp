/*
 * Builds a whole Program over fakes and drives its windows through their real widgets. The public
 * constructors create the fakes and delegate to the private one, which binds the references and
 * hands ownership to the Program's services.
 */
#include "support/test_program.h"

#include "platform/volumes.h"

#include "app/form.h"
#include "controls/face_button.h"
#include "windows/alarms/form2.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>

TestProgram::TestProgram(QTime start) : TestProgram(std::make_unique<SystemVolumes>(), start) {}

TestProgram::TestProgram(std::shared_ptr<Volumes> volumes, QTime start)
    : TestProgram(new FakeClock(start), new RecordingPlayer, new RecordingMessages, new RecordingNotice,
                  std::move(volumes))
{
}

TestProgram::TestProgram(FakeClock *clock, RecordingPlayer *player, RecordingMessages *messages,
                         RecordingNotice *notice, std::shared_ptr<Volumes> volumes)
    : clock(*clock), player(*player), messages(*messages), notice(*notice),
      m_program(std::make_unique<Program>(Program::Services{std::unique_ptr<Clock>(clock),
                                                            std::unique_ptr<MediaPlayer>(player),
                                                            std::unique_ptr<MessageBoxes>(messages),
                                                            std::move(volumes),
                                                            std::unique_ptr<AlarmNotice>(notice)}))
{
}

TestProgram::~TestProgram()
{
    // The program goes first, so that deletions posted while it is destroyed are carried out by
    // the flush.
    m_program.reset();
    flushDeletes();
}

void flushDeletes()
{
    // A null receiver covers every object with a deferred deletion pending; other posted events
    // stay queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void touch(const QString &path)
{
    QFile file(path);
    // WriteOnly empties a file that already exists. On failure QVERIFY2 returns from this function
    // alone, and the caller runs on.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

void acceptFirstAlarm(Program &program, const QString &hours, const QString &minutes, const QString &seconds)
{
    Form2 &dialog = program.form2();
    dialog.Show();
    // A click toggles, so the alarm must be off beforehand.
    QTest::mouseClick(dialog.Check1, Qt::LeftButton);
    dialog.Text1->setText(hours);
    dialog.Text2->setText(minutes);
    dialog.Text3->setText(seconds);
    QTest::mouseClick(dialog.Command2, Qt::LeftButton);
}

QWidget *shownAndActive(Form &form)
{
    form.Show();
    QWidget *w = form.window();
    QApplication::setActiveWindow(w);
    // A window that stays inactive only gives a warning, and is still returned.
    if (!QTest::qWaitForWindowActive(w))
        qWarning("the window did not become active");
    return w;
}

void alarmRows()
{
    // The column must exist before rows are added; tests fetch it as an int.
    QTest::addColumn<int>("alarm");
    QTest::newRow("first") << 1;
    QTest::newRow("second") << 2;
}
