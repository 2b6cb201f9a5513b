// A melody is opened once, and what is played is what was checked: a name
// that points at a regular file at one moment and at a named pipe the next
// never leaves the player waiting in open().
#include "engine/gst_media_player.h"
#include "support/sound_output.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using State = GstMediaPlayer::State;

class tst_MelodyFile final : public QObject
{
    Q_OBJECT

private slots:
    void swappedForANamedPipe();
};

void tst_MelodyFile::swappedForANamedPipe()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString melody = dir.filePath(QStringLiteral("melody.wav"));
    const QByteArray name = QFile::encodeName(melody);
    const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("pipe")));
    QVERIFY(writeFile(melody, wavTone(440, 0.2)));
    QVERIFY(mkfifo(pipe.constData(), 0600) == 0);

    // The two names swap places all the time, each swap whole.
    std::atomic<bool> swapping = true;
    std::thread swapper([&] {
        while (swapping)
            renameat2(AT_FDCWD, name.constData(), AT_FDCWD, pipe.constData(), RENAME_EXCHANGE);
    });
    const auto stopSwapping = [&] {
        swapping = false;
        if (swapper.joinable())
            swapper.join();
    };
    const auto release = qScopeGuard([&] {
        stopSwapping();
        // A thread left waiting to read the pipe goes on once it has a writer.
        for (const QByteArray &path : {name, pipe}) {
            const int writer = open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                close(writer);
        }
    });

    QTemporaryDir outputs;
    QVERIFY(outputs.isValid());
    const SoundOutput out(outputs.filePath(QStringLiteral("output.raw")));
    GstMediaPlayer player(out.sink(false));
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    // Each play ends, with the melody or with the fallback tone; one that
    // waits in open() never does.
    for (int play = 1; play <= 150; ++play) {
        spy.clear();
        if (play % 2)
            player.Prepare(melody);
        player.SetMelodyFile(melody);
        QVERIFY2(QTest::qWaitFor([&] { return !spy.isEmpty() && states(spy).last() == State::Idle; }, 20000),
                 qPrintable(QStringLiteral("play %1 never ended").arg(play)));
    }
    // Nothing has the named pipe open for reading, or waits to.
    stopSwapping();
    for (const QByteArray &path : {name, pipe}) {
        struct stat status;
        QVERIFY(lstat(path.constData(), &status) == 0);
        if (!S_ISFIFO(status.st_mode))
            continue;
        const int writer = open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        QCOMPARE(writer < 0 ? errno : 0, ENXIO);
    }
}

QTEST_GUILESS_MAIN(tst_MelodyFile)
#include "tst_melody_file.moc"
