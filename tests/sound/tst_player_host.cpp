// The player process's end of its channel to the clock, over a pair of
// pipes as the clock's QProcess gives it: lines in, answers out, the real
// player behind it with its sound going to a file. Its reading thread runs
// beside the player's, so this is also a ThreadSanitizer test.
#include "player_host.h"
#include "sound/player_protocol.h"
#include "support/sound_output.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using playerProtocol::Actual;
using playerProtocol::Want;

namespace {

constexpr int timeout = 30000;

// The clock's end of the channel.
class Clock final
{
public:
    Clock()
    {
        QVERIFY(pipe(m_toHost) == 0 && pipe(m_fromHost) == 0);
        fcntl(m_fromHost[0], F_SETFL, O_NONBLOCK);
    }
    ~Clock()
    {
        for (int fd : {m_toHost[1], m_fromHost[0], m_fromHost[1]})
            close(fd);
    }
    Q_DISABLE_COPY_MOVE(Clock)

    int hostIn() const { return m_toHost[0]; }
    int hostOut() const { return m_fromHost[1]; }

    void say(const QByteArray &line) { QCOMPARE(write(m_toHost[1], line.constData(), size_t(line.size())), ssize_t(line.size())); }
    // Closing its end ends the host's reading, and its thread.
    void hangUp()
    {
        close(m_toHost[1]);
        m_toHost[1] = -1;
    }

    // Whether the host has said this line that many times by now.
    bool heard(const QByteArray &line, int times = 1)
    {
        char buffer[4096];
        for (ssize_t got; (got = read(m_fromHost[0], buffer, sizeof buffer)) > 0;)
            m_heard += QByteArray(buffer, got);
        return m_heard.split('\n').count(line.chopped(1)) >= times;
    }
    // Whether the host has said it is in this state.
    bool heard(const playerProtocol::Actual &actual) { return heard(playerProtocol::line(actual)); }

private:
    int m_toHost[2] = {-1, -1};
    int m_fromHost[2] = {-1, -1};
    QByteArray m_heard;
};

// The process's standard error goes to a file while it lives.
class StandardError final
{
public:
    explicit StandardError(const QString &path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        const int file = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StandardError()
    {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    Q_DISABLE_COPY_MOVE(StandardError)

    QByteArray text() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_path;
    int m_saved = -1;
};

} // namespace

class tst_PlayerHost final : public QObject
{
    Q_OBJECT

private slots:
    void answersAndPlaysWhatItIsTold();
    void overLongLineIsDropped_data();
    void overLongLineIsDropped();
};

void tst_PlayerHost::answersAndPlaysWhatItIsTold()
{
    QTemporaryDir dir;
    const QString melody = dir.filePath(QStringLiteral("a440.wav"));
    QVERIFY(writeFile(melody, wavTone(440, 0.5)));
    const SoundOutput out(dir.filePath(QStringLiteral("out.raw")));
    Clock clock;
    {
        GstMediaPlayer player(out.sink());
        PlayerHost host(player, clock.hostIn(), clock.hostOut());
        QSignalSpy closed(&host, &PlayerHost::closed);
        host.listen();
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(playerProtocol::line("ready", playerProtocol::version)), timeout);
        clock.say(playerProtocol::line("ping", 7));
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(playerProtocol::line("pong", 7)), timeout);

        // Made ready first, as before an alarm's second: nothing sounds until the play.
        using Playing = Actual::Sound;
        using Heard = Actual::Heard;
        clock.say(playerProtocol::line(Want{1, Want::Sound::None, {}, false, melody}));
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(Actual{1, Playing::Idle, {}, Heard::No, melody}), timeout);
        QCOMPARE(out.seconds(), 0.0);
        clock.say(playerProtocol::line(Want{2, Want::Sound::Melody, melody, false, {}}));
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(Actual{2, Playing::Melody, melody, Heard::No, {}}), timeout);
        // What was made ready is heard as soon as it goes through the output.
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(Actual{2, Playing::Melody, melody, Heard::Yes, {}}), timeout);
        // A chime ends by itself.
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(Actual{2, Playing::Idle, {}, Heard::No, {}}), timeout);
        const Sound played = out.sound();
        VERIFY_NEAR(played.loudSeconds, 0.5, 0.05);
        VERIFY_NEAR(played.hz, 440, 10);

        // The tone in the melody's place, as an alarm.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot play .* playing the fallback tone")));
        clock.say(playerProtocol::line(Want{3, Want::Sound::Tone, melody, true, {}}));
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(Actual{3, Playing::Fallback, melody, Heard::No, {}}), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(Actual{3, Playing::Fallback, melody, Heard::Yes, {}}), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(out.seconds() > played.seconds + fallbackSeconds, timeout);
        QVERIFY(out.sound(played.seconds).hz > fallbackHz * 0.95);
        // The melody back in the tone's place, from its start: the same
        // path, another sound.
        clock.say(playerProtocol::line(Want{4, Want::Sound::Melody, melody, true, {}}));
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(Actual{4, Playing::Melody, melody, Heard::Yes, {}}), timeout);
        // Heard means the output has taken the melody: whatever it writes
        // from here on is the melody, never the tone's last buffers.
        const double back = out.seconds();
        QTRY_VERIFY_WITH_TIMEOUT(out.seconds() > back + 0.4, timeout);
        VERIFY_NEAR(out.sound(back).hz, 440, 10);
        clock.say(playerProtocol::line(Want{5, Want::Sound::None, {}, false, {}}));
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(Actual{5, Playing::Idle, {}, Heard::No, {}}), timeout);

        clock.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, timeout);
    }
}

void tst_PlayerHost::overLongLineIsDropped_data()
{
    QTest::addColumn<QList<qsizetype>>("lengths");
    QTest::newRow("one of 70 KiB") << QList<qsizetype>{70 * 1024};
    QTest::newRow("one of 1 MiB") << QList<qsizetype>{1024 * 1024};
    QTest::newRow("two in a row") << QList<qsizetype>{70 * 1024, 100 * 1024};
}

// A line longer than the bound is dropped with one line on standard error,
// however well formed; the line after it is understood.
void tst_PlayerHost::overLongLineIsDropped()
{
    QFETCH(QList<qsizetype>, lengths);
    QTemporaryDir dir;
    const SoundOutput out(dir.filePath(QStringLiteral("out.raw")));
    Clock clock;
    GstMediaPlayer player(out.sink());
    PlayerHost host(player, clock.hostIn(), clock.hostOut());
    QSignalSpy closed(&host, &PlayerHost::closed);
    host.listen();
    QTRY_VERIFY_WITH_TIMEOUT(clock.heard(playerProtocol::line("ready", playerProtocol::version)), timeout);
    QByteArray said;
    for (const qsizetype length : lengths)
        said += "prepare " + QByteArray(length, 'A') + '\n';
    said += playerProtocol::line("ping", 8);
    {
        const StandardError error(dir.filePath(QStringLiteral("stderr.txt")));
        clock.say(said);
        QTRY_VERIFY_WITH_TIMEOUT(clock.heard(playerProtocol::line("pong", 8)), timeout);
        const QByteArray text = error.text();
        QCOMPARE(text.count("tikalon-player: a line from the clock longer than 65536 bytes is dropped\n"),
                 qsizetype(lengths.size()));
        QCOMPARE(text.count('\n'), qsizetype(lengths.size()));
    }
    clock.hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, timeout);
}

QTEST_GUILESS_MAIN(tst_PlayerHost)
#include "tst_player_host.moc"
