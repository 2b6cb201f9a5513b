// Melody files and paths that go wrong, through the real player with its
// sound written to a file: the window thread is never held up, what cannot
// be played gives the fallback tone, and the next melody plays.
#include "controls/dir_list.h"
#include "controls/face_button.h"
#include "controls/file_list.h"
#include "platform/volumes.h"
#include "engine/gst_media_player.h"
#include "support/fake_clock.h"
#include "support/recording_messages.h"
#include "support/sound_output.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"
#include "windows/program.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using State = GstMediaPlayer::State;

namespace {

constexpr int timeout = 20000;
constexpr double melodyHz = 440;

bool near(double value, double wanted, double share = 0.03)
{
    return std::abs(value - wanted) <= wanted * share;
}

// How long the calling thread has waited for a processor while it could
// run (the kernel's schedstat, in ns): the share of a busy machine, not a
// hold-up of the program's own.
qint64 waitedForProcessorNs()
{
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stat.readAll().split(' ');
        if (fields.size() >= 2)
            return fields.at(1).toLongLong();
    }
#endif
    return 0;
}

// The longest time the window thread went without turning its event loop,
// from a 5 ms timer, less the time it only waited for a processor. A thread
// of its own watches the same beat and, when it stops for two seconds,
// opens the given pipes for writing, so that a reader stuck in open() goes
// on and the test can report the hang.
class HangWatch final
{
public:
    explicit HangWatch(QStringList pipes) : m_pipes(std::move(pipes))
    {
        m_beat.setInterval(5);
        m_beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { beat(); });
        m_sinceBeat.start();
        m_waited = waitedForProcessorNs();
        m_beat.start();
        m_lastBeat = nowMs();
        m_rescuer = std::thread([this] { rescue(); });
    }
    ~HangWatch()
    {
        m_stop = true;
        m_rescuer.join();
    }
    Q_DISABLE_COPY_MOVE(HangWatch)

    // Counts the time inside a call of the window thread too.
    template <class Call>
    void time(Call call)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        const qint64 waited = waitedForProcessorNs();
        call();
        m_longest = std::max(m_longest, ownMs(elapsed.nsecsElapsed(), waited));
        beat();
    }

    // The window thread stood still until the rescuer opened the pipes.
    bool rescued() const { return m_rescued; }
    qint64 longestMs() const { return std::max(m_longest, ownMs(m_sinceBeat.nsecsElapsed(), m_waited)); }

private:
    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Of a span of ns since the thread had waited that long for a processor.
    static qint64 ownMs(qint64 spanNs, qint64 waitedBefore)
    {
        return (spanNs - (waitedForProcessorNs() - waitedBefore)) / 1000000;
    }
    void beat()
    {
        m_longest = std::max(m_longest, ownMs(m_sinceBeat.nsecsElapsed(), m_waited));
        m_sinceBeat.restart();
        m_waited = waitedForProcessorNs();
        m_lastBeat = nowMs();
    }
    void rescue()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (nowMs() - m_lastBeat < 2000)
                continue;
            m_rescued = true;
#ifdef Q_OS_UNIX
            for (const QString &pipe : m_pipes) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
#endif
        }
    }

    const QStringList m_pipes;
    QTimer m_beat;
    QElapsedTimer m_sinceBeat;
    qint64 m_longest = 0;
    qint64 m_waited = 0;
    std::atomic<qint64> m_lastBeat = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_rescued = false;
    std::thread m_rescuer;
};

// The processor time the whole process has used, in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &time) { return double(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Catches the player's lines on standard error.
class Warnings final
{
public:
    Warnings() { s_current = this; m_previous = qInstallMessageHandler(record); }
    ~Warnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    Q_DISABLE_COPY_MOVE(Warnings)

    bool any(const QString &part) const
    {
        return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString &line) { return line.contains(part); });
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_current) {
            s_current->m_lines << text;
            s_current->m_previous(type, context, text);
        }
    }

    static inline Warnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// The chooser, the alarm watch and the real player in one program; the
// clock is the test's.
struct RealPlayerProgram
{
    explicit RealPlayerProgram(GstMediaPlayer::SinkFactory sink)
        : clock(new FakeClock(QTime(7, 29, 0))), player(new GstMediaPlayer(std::move(sink))),
          messages(new RecordingMessages),
          program(Program::Services{std::unique_ptr<Clock>(clock), std::unique_ptr<MediaPlayer>(player),
                                    std::unique_ptr<MessageBoxes>(messages), std::make_unique<SystemVolumes>()})
    {
    }

    FakeClock *clock;
    GstMediaPlayer *player;
    RecordingMessages *messages;
    Program program;
};

} // namespace

class tst_MelodyFiles final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void badFile_data();
    void badFile();
    void awkwardPath_data();
    void awkwardPath();
    void outputThatComesBackIsUsed();
    void manyPlaysInARowEachEnd();
    void repeatingAlarmNeverFallsSilent_data();
    void repeatingAlarmNeverFallsSilent();
    void playsLeaveNothingHoldingTheOutput();

private:
    QString fixture(const QString &name) const { return m_dir.filePath(name); }
    QString outputPath() { return m_dir.filePath(QStringLiteral("output-%1.raw").arg(++m_outputs)); }

    QTemporaryDir m_dir;
    int m_outputs = 0;
};

void tst_MelodyFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A user's first start may rebuild GStreamer's registry (a second or so, once); not a hang.
    gst_init(nullptr, nullptr);
    const QByteArray tone = wavTone(melodyHz, 1.0);
    QVERIFY(writeFile(fixture("good.wav"), tone));
    QVERIFY(writeFile(fixture("long.wav"), wavTone(melodyHz, 3.0)));
    QVERIFY(writeFile(fixture("blip.wav"), wavTone(melodyHz, 0.1)));
    QVERIFY(writeFile(fixture("empty.wav"), QByteArray()));
    QVERIFY(writeFile(fixture("empty.mp3"), QByteArray()));
    QVERIFY(QDir(m_dir.path()).mkdir("folder.wav"));
    QVERIFY(writeFile(fixture("text.mp3"), "Подъём! These are words, not notes.\n"));
    QVERIFY(writeFile(fixture("zeros.wav"), QByteArray(4096, '\0')));

    // WAV headers broken in one field each; the samples are all there.
    const auto patched = [&](int offset, QByteArray bytes) { return tone.left(offset) + bytes + tone.mid(offset + bytes.size()); };
    QVERIFY(writeFile(fixture("no-riff.wav"), patched(0, "JUNK")));
    QVERIFY(writeFile(fixture("unknown-codec.wav"), patched(20, QByteArray::fromHex("3412"))));
    QVERIFY(writeFile(fixture("no-channels.wav"), patched(22, QByteArray::fromHex("0000"))));
    QVERIFY(writeFile(fixture("no-rate.wav"), patched(24, QByteArray::fromHex("00000000"))));
    QVERIFY(writeFile(fixture("cut-in-header.wav"), tone.left(30)));
    // The header promises ten times the samples that follow.
    QVERIFY(writeFile(fixture("data-past-end.wav"), patched(40, QByteArray::fromHex("20bf0d00"))));
    // Next to no sound: one sample, or a second of samples at 2 GHz.
    QVERIFY(writeFile(fixture("one-sample.wav"), patched(40, QByteArray::fromHex("02000000")).left(46)));
    QVERIFY(writeFile(fixture("2-ghz.wav"), patched(24, QByteArray::fromHex("0094357700286bee"))));
    // Good until it is cut to its header while it rings.
    QVERIFY(writeFile(fixture("cut-while-ringing.wav"), tone));

    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg is needed (scripts/install-deps.sh test)");
    QProcess encode;
    encode.start(ffmpeg, {"-v", "error", "-y", "-i", fixture("good.wav"), "-c:a", "libmp3lame", "-b:a", "128k",
                          "-id3v2_version", "0", "-write_xing", "0", fixture("good.mp3")});
    QVERIFY(encode.waitForFinished(60000));
    QVERIFY2(encode.exitCode() == 0, encode.readAllStandardError().constData());
    QFile mp3(fixture("good.mp3"));
    QVERIFY(mp3.open(QIODevice::ReadOnly));
    const QByteArray encoded = mp3.readAll();
    QVERIFY(encoded.size() > 3000);
    // Inside the first frame's header, and after about a third of the frames.
    QVERIFY(writeFile(fixture("cut-in-first-frame.mp3"), encoded.left(3)));
    QVERIFY(writeFile(fixture("cut-after-a-third.mp3"), encoded.left(encoded.size() / 3)));

    QVERIFY(writeFile(fixture("unreadable.wav"), tone));
    QVERIFY(QFile::setPermissions(fixture("unreadable.wav"), QFileDevice::WriteOwner));
    // A named pipe with nobody writing: opening it for reading waits for a writer.
#ifdef Q_OS_UNIX
    QCOMPARE(::mkfifo(QFile::encodeName(fixture("pipe.wav")).constData(), 0600), 0);
#endif
}

void tst_MelodyFiles::badFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("melodySeconds"); // of the file's own sound; 0: the fallback tone
    QTest::addColumn<bool>("cutWhileRinging"); // to its header, once the alarm is heard
    const auto fallsBack = [](const char *tag, const QString &name) { QTest::newRow(tag) << name << 0.0 << false; };

    fallsBack("missing", "no-such.wav");
    fallsBack("name longer than the system allows", QString(256, u'x'));
    fallsBack("a folder", "folder.wav");
    fallsBack("empty WAV", "empty.wav");
    fallsBack("empty MP3", "empty.mp3");
    fallsBack("text named .mp3", "text.mp3");
    fallsBack("zeros named .wav", "zeros.wav");
    fallsBack("MP3 cut inside its first frame", "cut-in-first-frame.mp3");
    // What a cut file still holds is played.
    QTest::newRow("MP3 cut after a third") << "cut-after-a-third.mp3" << 1.0 / 3 << false;
    fallsBack("WAV without RIFF", "no-riff.wav");
    fallsBack("WAV of an unknown codec", "unknown-codec.wav");
    fallsBack("WAV of no channels", "no-channels.wav");
    fallsBack("WAV of rate 0", "no-rate.wav");
    fallsBack("WAV cut inside its header", "cut-in-header.wav");
    QTest::newRow("WAV promising more than it holds") << "data-past-end.wav" << 1.0 << false;
    fallsBack("no read permission", "unreadable.wav");
    fallsBack("named pipe", "pipe.wav");
    // A repeat of next to no sound counts as a melody that cannot be played.
    fallsBack("WAV of one sample", "one-sample.wav");
    fallsBack("WAV at 2 GHz", "2-ghz.wav");
    QTest::newRow("WAV cut while it rings") << "cut-while-ringing.wav" << 1.0 << true;
}

void tst_MelodyFiles::badFile()
{
    QFETCH(QString, name);
    QFETCH(double, melodySeconds);
    QFETCH(bool, cutWhileRinging);
#ifdef Q_OS_UNIX
    if (name == "unreadable.wav" && ::geteuid() == 0)
        QSKIP("permissions do not keep the superuser from reading; the named pipe row stands in");
#else
    if (name == "pipe.wav")
        QSKIP("a named pipe in a folder is a Unix thing");
#endif
    const QString path = fixture(name);
    const bool fallback = melodySeconds == 0;

    HangWatch watch({fixture("pipe.wav")});
    const SoundOutput out(outputPath());
    // In real time, as a sound card takes it, so that a player that spins shows.
    GstMediaPlayer player(out.sink(true));
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    const auto idle = [&] { return !spy.isEmpty() && states(spy).constLast() == State::Idle; };

    // A chime: plays once.
    watch.time([&] { player.SetMelodyFile(path); });
    QVERIFY(QTest::qWaitFor(idle, timeout));
    QCOMPARE(states(spy), fallback ? (QList<State>{State::Melody, State::FallbackTone, State::Idle})
                                   : (QList<State>{State::Melody, State::Idle}));
    const double heard = out.sound().loudSeconds;
    // Lossy codecs smear the edges of a cut; the first part shows the tone.
    const double hz = fallback ? out.sound().hz : out.sound(0.05, melodySeconds * 0.7).hz;
    // Four beeps of 0.1 s, or the melody's own sound.
    QVERIFY2(std::abs(heard - (fallback ? 0.4 : melodySeconds)) < 0.1, qPrintable(QString::number(heard)));
    QVERIFY2(near(hz, fallback ? fallbackHz : melodyHz), qPrintable(QString::number(hz)));

    // An alarm: repeats until "Стоп музыка".
    spy.clear();
    watch.time([&] {
        player.SetMelodyFile(path);
        player.EnablePlayer(true);
    });
    const double before = out.seconds();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer ringing;
    ringing.start();
    if (cutWhileRinging) {
        QVERIFY(QTest::qWaitFor([&] { return out.seconds() > before + 0.5; }, timeout));
        QVERIFY(QFile::resize(path, 44));
    }
    QVERIFY(QTest::qWaitFor([&] { return out.seconds() > before + 3.5; }, timeout));
    QVERIFY(player.state() != State::Idle);
    const double cpu = (cpuSeconds() - cpuBefore) / (double(ringing.elapsed()) / 1000);
    watch.time([&] { player.StopMelody(); });
    QCOMPARE(player.state(), State::Idle);
    // What it ends on: its own sound, or the fallback tone, and not a player
    // that starts the melody again at once for ever.
    const double wantedHz = fallback || cutWhileRinging ? fallbackHz : melodyHz;
    const Sound ending = out.sound(out.seconds() - 1.2);
    QVERIFY2(near(ending.hz, wantedHz, 0.15), qPrintable(QString::number(ending.hz)));
    // How much is a figure of bench/bad_melody.cpp.
    qInfo("while it rang the process used %.0f %% of a processor", cpu * 100);

    // The next alarm, with a good melody, is heard.
    spy.clear();
    const double next = out.seconds();
    watch.time([&] { player.SetMelodyFile(fixture("good.wav")); });
    QVERIFY(QTest::qWaitFor(idle, timeout));
    QCOMPARE(states(spy), (QList<State>{State::Melody, State::Idle}));
    const Sound heardNext = out.sound(next);
    QVERIFY2(near(heardNext.hz, melodyHz), qPrintable(QString::number(heardNext.hz)));
    QVERIFY2(std::abs(heardNext.loudSeconds - 1.0) < 0.05, qPrintable(QString::number(heardNext.loudSeconds)));

    // How long is a figure of bench/bad_melody.cpp; that it never waits on
    // the file is this test's.
    qInfo("the window thread was held up for %lld ms at most", watch.longestMs());
    QVERIFY2(!watch.rescued(), "the window thread waited on the file until it was opened for it");
}

void tst_MelodyFiles::awkwardPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("doubled"); // the path as the chooser writes it at a root

    // 125 Cyrillic letters of two bytes each, "a" and ".wav": the longest name, 255 bytes.
    const QString longest = QString(125, u'ж') + QStringLiteral("a.wav");
    QTest::newRow("space") << "folder" << "wake up.wav" << false;
    QTest::newRow("spaces around") << "folder" << " wake up .wav" << false;
    QTest::newRow("hash") << "#folder" << "#1.wav" << false;
    QTest::newRow("percent") << "100%" << "100% a%20b.wav" << false;
    QTest::newRow("question mark") << "why?" << "why?.wav" << false;
    QTest::newRow("quotes") << "it's" << "it's \"loud\".wav" << false;
    QTest::newRow("cyrillic") << "Мелодии" << "Будильник утро.wav" << false;
    QTest::newRow("255 bytes") << "folder" << longest << false;
    QTest::newRow("newline") << "folder" << "two\nlines.wav" << false;
    QTest::newRow("doubled separator") << "folder" << "x.wav" << true;
}

void tst_MelodyFiles::awkwardPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, doubled);
    QVERIFY(QFile::encodeName(name).size() <= 255);

    const QString dir = QDir(m_dir.filePath(QStringLiteral("awkward-%1").arg(m_outputs))).filePath(folder);
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeFile(QDir(dir).filePath(name), wavTone(melodyHz, 1.0)));

    const SoundOutput out(outputPath());
    RealPlayerProgram real(out.sink());
    Program &p = real.program;
    QSignalSpy spy(real.player, &GstMediaPlayer::stateChanged);

    // The user picks the file in the first alarm's chooser.
    MelodyChooser &chooser = p.form3();
    chooser.Show();
    // The system's volumes are asked off the window thread: the list fills in a little later.
    QVERIFY(chooser.Dir1->setPath(dir) != FolderError::Other);
    QTRY_VERIFY(chooser.File1->path() == chooser.Dir1->path() && !chooser.File1->isListing()
                && !chooser.File1->findItems(name, Qt::MatchExactly).isEmpty());
    const QList<QListWidgetItem *> items = chooser.File1->findItems(name, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    chooser.File1->scrollToItem(items.first());
    const QRect row = chooser.File1->visualItemRect(items.first());
    QTest::mouseClick(chooser.File1->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 4, row.center().y()));
    QCOMPARE(chooser.File1->fileName(), name);
    QTest::mouseClick(chooser.Command1, Qt::LeftButton);
    QString path = QDir(dir).canonicalPath() + u'/' + name;
    QCOMPARE(chooser.Text1->text(), path);
    if (doubled) {
        path = QDir(dir).canonicalPath() + QStringLiteral("//") + name;
        chooser.Text1->setText(path);
    }

    // The alarm is set for 07:30:00 and rings at its second.
    acceptFirstAlarm(p, QStringLiteral("07"), QStringLiteral("30"), QStringLiteral("00"));
    real.clock->set(QTime(7, 30, 0));
    p.form1().Timer1_Timer();
    p.form1().Timer2_Timer();
    // The melody itself, not the fallback tone; the watch has it repeat until stopped.
    QTRY_VERIFY_WITH_TIMEOUT(out.seconds() > 1.5, timeout);
    real.player->StopMelody();
    QCOMPARE(states(spy).first(), State::Melody);
    QVERIFY(!states(spy).contains(State::FallbackTone));
    const double hz = out.sound().hz;
    QVERIFY2(near(hz, melodyHz), qPrintable(QString::number(hz)));
    QCOMPARE(chooser.Text1->text(), path);
}

void tst_MelodyFiles::outputThatComesBackIsUsed()
{
    if (QFile::exists("/dev/dsp"))
        QSKIP("an OSS device is there to play on");
    // No sound server and no ALSA device at first; later an ALSA device that
    // writes to a file, as a sound server that comes back would take the sound.
    const QString noDevice = fixture("no-device.conf");
    const QString fileDevice = fixture("file-device.conf");
    const QString heard = fixture("alsa-output.raw");
    QVERIFY(writeFile(noDevice, QByteArray()));
    QVERIFY(writeFile(fileDevice, QStringLiteral("pcm.!default { type file slave.pcm { type null } file \"%1\" format raw }\n")
                                      .arg(heard)
                                      .toUtf8()));
    const QList<QByteArray> names{"PULSE_SERVER", "ALSA_CONFIG_PATH", "JACK_NO_START_SERVER"};
    QList<QByteArray> saved;
    for (const QByteArray &name : names)
        saved << qgetenv(name.constData());
    const auto restore = qScopeGuard([&] {
        for (qsizetype i = 0; i < names.size(); ++i)
            saved.at(i).isNull() ? qunsetenv(names.at(i).constData()) : qputenv(names.at(i).constData(), saved.at(i));
    });
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(fixture("no-such-socket")));
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(noDevice));
    qputenv("JACK_NO_START_SERVER", "1");

    const Warnings warnings;
    GstMediaPlayer player;
    // An alarm rings with nothing to hear it on; it repeats until stopped.
    player.SetMelodyFile(fixture("long.wav"));
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(warnings.any(QStringLiteral("no sound output is available")), timeout);
    QVERIFY(player.state() != State::Idle);

    // The output is back; the next alarm, with the same melody, is heard.
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(fileDevice));
    player.SetMelodyFile(fixture("long.wav"));
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(heard).size() > 44100, timeout);
    player.StopMelody();
}

void tst_MelodyFiles::manyPlaysInARowEachEnd()
{
    // A chime every minute for a day is many plays; each must come to its
    // end, or the next one with the same melody is taken for a repeat and
    // stays silent.
    // The window thread waits in its event loop, as in the program, so that
    // it wakes the moment a streaming thread calls.
    const SoundOutput out(outputPath());
    GstMediaPlayer player(out.sink(true));
    for (int play = 1; play <= 40; ++play) {
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
        connect(&player, &GstMediaPlayer::stateChanged, &loop, [&](State state) {
            if (state == State::Idle)
                loop.exit(0);
        });
        player.SetMelodyFile(fixture("blip.wav"));
        QVERIFY2(loop.exec() == 0, qPrintable(QStringLiteral("play %1 did not end").arg(play)));
    }
    const double heard = out.sound().loudSeconds;
    QVERIFY2(std::abs(heard - 4.0) < 0.2, qPrintable(QString::number(heard)));
}

void tst_MelodyFiles::repeatingAlarmNeverFallsSilent_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("short melody") << "blip.wav";
    QTest::newRow("missing (fallback tone)") << "no-such.wav";
    QTest::newRow("text named .mp3") << "text.mp3";
    QTest::newRow("WAV promising more than it holds") << "data-past-end.wav";
    QTest::newRow("WAV at 2 GHz") << "2-ghz.wav";
}

void tst_MelodyFiles::repeatingAlarmNeverFallsSilent()
{
    // Each repeat is a race between the pass that ended and the next one;
    // many of them in a row, with the window thread waking at once as in
    // the program, must each go on sounding.
    QFETCH(QString, name);
    const Warnings warnings;
    const SoundOutput out(outputPath());
    GstMediaPlayer player(out.sink(true));
    player.SetMelodyFile(fixture(name));
    player.EnablePlayer(true);
    constexpr double ringSeconds = 10;
    double last = 0;
    qint64 longestGap = 0;
    QElapsedTimer still;
    still.start();
    while (out.seconds() < ringSeconds) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        if (out.seconds() != last) {
            if (last > 0)
                longestGap = std::max(longestGap, still.elapsed());
            last = out.seconds();
            still.restart();
        }
        // A pass that is slow to come (a busy machine, a sanitizer) is
        // waited for; one that never comes is a repeat lost.
        QVERIFY2(still.elapsed() < timeout, qPrintable(QStringLiteral("silent from %1 s of sound on").arg(last)));
    }
    QVERIFY(player.state() != State::Idle);
    player.StopMelody();
    qInfo("the longest wait for the next pass: %lld ms", longestGap);
    // Nor was a lost repeat found out and started again.
    QVERIFY(!warnings.any(QStringLiteral("stopped sounding before its end")));
}

void tst_MelodyFiles::playsLeaveNothingHoldingTheOutput()
{
    // What a play leaves behind (its messages, its elements) holds the
    // output element; after the first play the count must stay.
    const SoundOutput out(outputPath());
    const GstMediaPlayer::SinkFactory make = out.sink();
    GstElement *sink = nullptr;
    GstMediaPlayer player([&] { return sink = make(); });
    QSignalSpy spy(&player, &GstMediaPlayer::stateChanged);
    const auto playOnce = [&] {
        spy.clear();
        player.SetMelodyFile(fixture("blip.wav"));
        return QTest::qWaitFor([&] { return !spy.isEmpty() && states(spy).constLast() == State::Idle; }, timeout);
    };
    // The pipeline's thread lets go of what a play held a moment after the
    // play is reported idle: read the count after a round trip through it.
    const auto settledCount = [&] {
        bool answered = false;
        const QMetaObject::Connection pong =
            connect(&player, &GstMediaPlayer::pong, [&](quint64) { answered = true; });
        player.ping(1);
        const bool done = QTest::qWaitFor([&] { return answered; }, timeout);
        disconnect(pong);
        return done ? int(GST_OBJECT_REFCOUNT_VALUE(sink)) : -1;
    };
    QVERIFY(playOnce());
    QVERIFY(sink);
    const int held = settledCount();
    QVERIFY(held > 0);
    for (int play = 2; play <= 10; ++play)
        QVERIFY(playOnce());
    QCOMPARE(settledCount(), held);
}

QTEST_MAIN(tst_MelodyFiles)
#include "tst_melody_files.moc"
