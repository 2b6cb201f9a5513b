// How long the window thread is held while the melody choosers list a large
// folder. The program starts in a folder of ENTRIES melody files (or of
// ENTRIES folders) and three steps are watched:
//   tick:     from the main window's start up to the first alarm-watch tick,
//             which creates the two alarm choosers over the current folder,
//             until their lists are full;
//   melody:   "мелодия" of the periodic-chime window, which creates the
//             chime's chooser, until its lists are full;
//   reenter:  the folder list set to the folder's parent and back to it.
// The longest single event dispatch of the window thread is what a user feels
// as a frozen window.
//
// chooser_listing files|folders [ENTRIES]
// prints one line per step: kind=... entries=... step=... longest_ms=... total_ms=... longest_in=...
#include "app/clock.h"
#include "app/message_box.h"
#include "controls/dir_list.h"
#include "controls/file_list.h"
#include "platform/volumes.h"
#include "sound/media_player.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/periodic/form5.h"
#include "windows/program.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <functional>

namespace {

// Times every dispatch that is not nested in another one.
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = timer.nsecsElapsed();
        --m_depth;
        if (ns > longestNs) {
            longestNs = ns;
            longestWhat = QStringLiteral("%1 event %2").arg(QString::fromLatin1(receiver->metaObject()->className())).arg(int(event->type()));
        }
        return result;
    }

    qint64 longestNs = 0;
    QString longestWhat; // the receiver and event type of the longest

private:
    int m_depth = 0;
};

class SilentPlayer final : public MediaPlayer
{
public:
    void ApplyStartupSetting(qint32) override {}
    void SetMelodyFile(const QString &) override {}
    void EnablePlayer(bool) override {}
    void StopMelody() override {}
    void RingFallbackTone() override {}
};

int filesOf(MelodyChooser &chooser)
{
    return chooser.File1->count();
}

int foldersOf(MelodyChooser &chooser)
{
    int rows = 0;
    for (QTreeWidgetItemIterator it(chooser.Dir1.get()); *it; ++it)
        ++rows;
    return rows;
}

// Runs the event loop until done() holds; false after 60 s.
bool runUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool folders = args.value(1) == QLatin1String("folders");
    const int entries = args.size() > 2 ? args.at(2).toInt() : 100000;

    QTemporaryDir place;
    const QString big = QDir(place.path()).canonicalPath() + QStringLiteral("/big");
    QDir().mkpath(big);
    for (int i = 0; i < entries; ++i) {
        const QString name = QStringLiteral("%1/melody-%2").arg(big).arg(i, 6, 10, QLatin1Char('0'));
        if (folders) {
            QDir().mkdir(name);
        } else {
            QFile file(name + QStringLiteral(".wav"));
            file.open(QIODevice::WriteOnly);
        }
    }
    QDir::setCurrent(big);
    // Every folder row: the ancestors from the root, the folder and its subfolders.
    const int rows = int(big.count(u'/')) + 1 + (folders ? entries : 0);
    const int files = folders ? 0 : entries;
    const auto full = [&](MelodyChooser &chooser) {
        return filesOf(chooser) == files && foldersOf(chooser) == rows;
    };

    Program program({std::make_unique<SystemClock>(), std::make_unique<SilentPlayer>(),
                     std::make_unique<QtMessageBoxes>(), std::make_unique<SystemVolumes>()});
    QElapsedTimer total;
    const auto report = [&](const char *step, bool done) {
        std::printf("kind=%s entries=%d step=%s longest_ms=%.1f total_ms=%lld longest_in=\"%s\"%s\n",
                    folders ? "folders" : "files", entries, step, double(app.longestNs) / 1e6, total.elapsed(),
                    qPrintable(app.longestWhat), done ? "" : " (timed out)");
        std::fflush(stdout);
        app.longestNs = 0;
    };

    // Start-up itself (the main window, fonts) is not the choosers' and is not counted.
    program.Start();
    total.start();
    app.longestNs = 0;
    bool done = runUntil([&] {
        return program.form3().exists() && program.form7().exists() && full(program.form3()) && full(program.form7());
    });
    report("tick", done);

    total.start();
    QTimer::singleShot(0, &program, [&] {
        program.form5().Show();
        program.form5().Command2_Click();
    });
    done = runUntil([&] { return program.form6().exists() && full(program.form6()); });
    report("melody", done);

    total.start();
    MelodyChooser &chooser = program.form3();
    QTimer::singleShot(0, &program, [&] { chooser.Dir1->setPath(QDir(big).filePath(QStringLiteral(".."))); });
    runUntil([&] { return chooser.Dir1->path() != big && chooser.File1->count() == 0; });
    QTimer::singleShot(0, &program, [&] { chooser.Dir1->setPath(big); });
    done = runUntil([&] { return chooser.Dir1->path() == big && full(chooser); });
    report("reenter", done);

    program.End();
    return 0;
}
