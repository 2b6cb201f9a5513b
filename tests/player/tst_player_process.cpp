// The clock's watch over its player process: what it tells the player, and
// what it does when the player crashes, stops answering, spins with nothing
// to play, or cannot be started at all. The player here is a stand-in
// (support/fake_player.cpp) that logs every line it is told.
#include "platform/child_process.h"
#include "sound/player_protocol.h"
#include "supervisor/player_process.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

// Generous: every wait is for a condition, and ends as soon as it holds.
constexpr int bound = 30000;

// One player's lines, as the stand-in logged them, each want read as the
// step it asks for: "play" or "tone" PATH REPEATS, "prepare" PATH, "stop".
struct Told
{
    QByteArray word;
    QString path;
    qint64 number = 0;
};

Told asStep(const playerProtocol::Want &want)
{
    using Sound = playerProtocol::Want::Sound;
    if (want.sound == Sound::None)
        return want.ready.isEmpty() ? Told{"stop", {}, 0} : Told{"prepare", want.ready, 0};
    return Told{want.sound == Sound::Tone ? "tone" : "play", want.path, want.repeats ? 1 : 0};
}

class PlayerLog final
{
public:
    PlayerLog() : m_path(m_dir.filePath(QStringLiteral("told.log"))) {}

    QStringList arguments() const { return {QStringLiteral("--log"), m_path}; }

    // Every player started so far, each with what it was told.
    QList<QList<Told>> players() const
    {
        QList<QList<Told>> result;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("started")) {
                result.append(QList<Told>());
                result.last().append(Told{line, {}, 0});
            } else if (!line.isEmpty() && !result.isEmpty()) {
                const playerProtocol::Message message = playerProtocol::parse(line);
                if (message.word == "want")
                    result.last().append(asStep(message.want));
                else if (message.word != "ping")
                    result.last().append(Told{message.word, {}, message.number});
            }
        }
        return result;
    }

    int started() const { return int(players().size()); }

    // The last player's last word.
    Told last() const
    {
        const QList<QList<Told>> all = players();
        return all.isEmpty() ? Told{} : all.last().last();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

bool told(const Told &line, const char *word, const QString &path, qint64 number)
{
    return line.word == word && line.path == path && line.number == number;
}

// A watch that never takes a slow stand-in for a held one.
PlayerProcess::Timings patient()
{
    PlayerProcess::Timings timings;
    timings.answerMs = 600000;
    return timings;
}

// A held stand-in is taken for held after 1 s, as the clock does.
PlayerProcess::Timings patientUnlessHeld(int signal)
{
    PlayerProcess::Timings timings = patient();
    if (signal == SIGSTOP)
        timings.answerMs = 1000;
    return timings;
}

// The display's bell, counted.
struct Bells
{
    int rung = 0;
    PlayerProcess::Bell bell()
    {
        return [this] { ++rung; };
    }
};

bool running(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestPlayerProcess final : public QObject
{
    Q_OBJECT

private slots:
    void handsOverAsOneLine_data();
    void handsOverAsOneLine();
    void playerLinesReachTheClockWhole();
    void playerThatEndsComesBackWithTheAlarm_data();
    void playerThatEndsComesBackWithTheAlarm();
    void melodyThatCrashesThePlayerTwiceGivesTheTone_data();
    void melodyThatCrashesThePlayerTwiceGivesTheTone();
    void chimeCutOffIsHeardAgainOnce();
    void stopGivesTheProcessorBack();
    void idlePlayerIsLetGoAndComesBackQuiet();
    void preparedPlayerWaitsForItsMelody();
    void handedMelodyGoesOnFromWhatWasPrepared();
    void missingOrDamagedPlayer_data();
    void missingOrDamagedPlayer();
    void playerOfAnotherVersionIsRefused();
    void playerThatFloodsTheClockIsEnded();
    void alarmThatStopsSoundingGivesTheTone();
    void unheardMelodyGivesTheToneFromANewPlayer_data();
    void unheardMelodyGivesTheToneFromANewPlayer();
    void unheardToneShowsTheFaultUntilHeard();
    void noOutputShowsTheFaultAtOnce();
    void outputLostAfterHeardShowsTheFaultUntilHeardAgain_data();
    void outputLostAfterHeardShowsTheFaultUntilHeardAgain();
    void stallOfTheClockIsNotThePlayers();
    void alarmWithoutMelodyRingsTheTone();
    void melodyThatCrashesThePlayerByItselfGivesTheTone();
};

void TestPlayerProcess::handsOverAsOneLine_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/home/u/Музыка/будильник.wav");
    QTest::newRow("root of a drive") << QStringLiteral("//melody.mp3");
    QTest::newRow("spaces, quotes, newline") << QStringLiteral("/tmp/a \"b\"\nc.wav");
    // A name that is not UTF-8 comes through as lone surrogates.
    QTest::newRow("bytes not UTF-8") << QStringLiteral("/tmp/") + QChar(0xdcc1) + QChar(0xdcf0) + QStringLiteral(".mid");
}

void TestPlayerProcess::handsOverAsOneLine()
{
    QFETCH(QString, path);
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    // As the alarm watch does: the path, then repeat, in one handler.
    player.SetMelodyFile(path);
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", path, 1), bound);
    // A chime over it, then an empty path, which must not cut anything off.
    player.SetMelodyFile(QStringLiteral("/chime.wav"));
    player.SetMelodyFile(QString());
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", QStringLiteral("/chime.wav"), 0), bound);
    player.StopMelody();
    QTRY_COMPARE_WITH_TIMEOUT(log.last().word, QByteArray("stop"), bound);
    QCOMPARE(log.started(), 1);
    QCOMPARE(log.players().first().first().word, QByteArray("started"));
}

void TestPlayerProcess::playerLinesReachTheClockWhole()
{
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    QSignalSpy said(&player, &PlayerProcess::playerSaid);
    player.SetMelodyFile(QStringLiteral("/warn.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, bound);
    QCOMPARE(said.first().first().toString(), QStringLiteral("tikalon: cannot play \"/warn.wav\""));
}

void TestPlayerProcess::playerThatEndsComesBackWithTheAlarm_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("line");
    // Not SIGSEGV: a sanitizer's build of the stand-in would take that one for its own.
    QTest::newRow("crash") << int(SIGILL) << QStringLiteral("ended \\(signal 4\\) while \"/alarm.wav\" sounded");
    QTest::newRow("killed") << int(SIGKILL) << QStringLiteral("ended \\(signal 9\\) while \"/alarm.wav\" sounded");
    QTest::newRow("held") << int(SIGSTOP) << QStringLiteral("stopped answering; it is ended and started again");
}

void TestPlayerProcess::playerThatEndsComesBackWithTheAlarm()
{
    QFETCH(int, signal);
    QFETCH(QString, line);
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patientUnlessHeld(signal));
    player.SetMelodyFile(QStringLiteral("/alarm.wav"));
    player.EnablePlayer(true);
    QTRY_COMPARE_WITH_TIMEOUT(player.sounding(), QStringLiteral("/alarm.wav"), bound);
    const qint64 first = player.processId();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tikalon: the melody player ") + line));
    ::kill(pid_t(first), signal);
    QTRY_COMPARE_WITH_TIMEOUT(log.started(), 2, bound);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", QStringLiteral("/alarm.wav"), 1), bound);
    QVERIFY(player.processId() != first);
    QTRY_VERIFY_WITH_TIMEOUT(!running(first), bound);
    // The new one was told nothing else: no stop, no second melody.
    QCOMPARE(log.players().last().size(), 2);
}

void TestPlayerProcess::melodyThatCrashesThePlayerTwiceGivesTheTone_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("third");
    QTest::newRow("crashed twice: the tone") << int(SIGABRT) << QStringLiteral("ended \\(signal 6\\)") << QByteArray("tone");
    // Held is the machine's doing as often as the melody's.
    QTest::newRow("held twice: the melody") << int(SIGSTOP) << QStringLiteral("stopped answering") << QByteArray("play");
}

void TestPlayerProcess::melodyThatCrashesThePlayerTwiceGivesTheTone()
{
    QFETCH(int, signal);
    QFETCH(QString, line);
    QFETCH(QByteArray, third);
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patientUnlessHeld(signal));
    const QString alarm = QStringLiteral("/broken.mid");
    player.SetMelodyFile(alarm);
    player.EnablePlayer(true);
    for (int ending = 1; ending <= 2; ++ending) {
        QTRY_COMPARE_WITH_TIMEOUT(log.started(), ending, bound);
        QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", alarm, 1), bound);
        QTRY_COMPARE_WITH_TIMEOUT(player.sounding(), alarm, bound);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(line));
        ::kill(pid_t(player.processId()), signal);
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.started(), 3, bound);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), third.constData(), alarm, 1), bound);
    // Handed again at the next alarm, it is told the same.
    player.StopMelody();
    player.SetMelodyFile(alarm);
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.players().last().size() == 4 && told(log.last(), third.constData(), alarm, 1), bound);
}

void TestPlayerProcess::chimeCutOffIsHeardAgainOnce()
{
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    player.SetMelodyFile(QStringLiteral("/chime.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(player.sounding(), QStringLiteral("/chime.wav"), bound);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ended \\(signal 4\\)")));
    ::kill(pid_t(player.processId()), SIGILL);
    QTRY_COMPARE_WITH_TIMEOUT(log.started(), 2, bound);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", QStringLiteral("/chime.wav"), 0), bound);
    // Its answer first: a stop sent before it would be read as stopped
    // before the chime sounds again.
    QTRY_COMPARE_WITH_TIMEOUT(player.sounding(), QStringLiteral("/chime.wav"), bound);
    // A player that ends with nothing sounding is not started again.
    const qint64 second = player.processId();
    player.StopMelody();
    QTRY_VERIFY_WITH_TIMEOUT(player.sounding().isEmpty(), bound);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ended \\(signal 4\\)$")));
    ::kill(pid_t(second), SIGILL);
    QTRY_COMPARE_WITH_TIMEOUT(player.processId(), qint64(0), bound);
    QCOMPARE(log.started(), 2);
}

void TestPlayerProcess::stopGivesTheProcessorBack()
{
    if (childProcess::cpuMs(QCoreApplication::applicationPid()) < 0)
        QSKIP("the processor time of a process cannot be read here");
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    player.SetMelodyFile(QStringLiteral("/spin.mid"));
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", QStringLiteral("/spin.mid"), 1), bound);
    const qint64 pid = player.processId();
    QTest::ignoreMessage(QtWarningMsg,
                         "tikalon: the melody player keeps the processor busy with nothing to play; it is ended");
    player.StopMelody();
    QTRY_VERIFY_WITH_TIMEOUT(!running(pid), bound);
    QCOMPARE(player.processId(), qint64(0));
    QCOMPARE(log.started(), 1);
}

void TestPlayerProcess::idlePlayerIsLetGoAndComesBackQuiet()
{
    PlayerLog log;
    PlayerProcess::Timings timings = patient();
    timings.lingerMs = 50;
    timings.firstLingerMs = 50;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), timings);
    player.start();
    QTRY_COMPARE_WITH_TIMEOUT(log.started(), 1, bound);
    const qint64 first = player.processId();
    QTRY_COMPARE_WITH_TIMEOUT(player.processId(), qint64(0), bound);
    QTRY_VERIFY_WITH_TIMEOUT(!running(first), bound);
    // The next melody starts a player that no longer reports what cannot play.
    player.SetMelodyFile(QStringLiteral("/chime.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", QStringLiteral("/chime.wav"), 0), bound);
    QCOMPARE(log.players().first().first().word, QByteArray("started"));
    QCOMPARE(log.players().last().first().word, QByteArray("started --quiet"));
}

void TestPlayerProcess::preparedPlayerWaitsForItsMelody()
{
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    player.keepRunning();
    QTRY_COMPARE_WITH_TIMEOUT(log.started(), 1, bound);
    QVERIFY(player.processId() != 0);
    player.SetMelodyFile(QStringLiteral("/alarm.wav"));
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", QStringLiteral("/alarm.wav"), 1), bound);
    QCOMPARE(log.started(), 1);
}

// At the alarm's second the watch hands the melody over, and the forecast
// that runs on the same wake-up finds nothing due any more: what was made
// ready must not be undone under the play that goes on from it.
void TestPlayerProcess::handedMelodyGoesOnFromWhatWasPrepared()
{
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    player.prepare(QStringLiteral("/alarm.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "prepare", QStringLiteral("/alarm.wav"), 0), bound);
    player.SetMelodyFile(QStringLiteral("/alarm.wav"));
    player.EnablePlayer(true);
    player.prepare({});
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", QStringLiteral("/alarm.wav"), 1), bound);
    QStringList words;
    const QList<QList<Told>> players = log.players();
    for (const Told &line : players.last())
        words << QString::fromLatin1(line.word);
    QCOMPARE(words, (QStringList{QStringLiteral("started"), QStringLiteral("prepare"), QStringLiteral("play")}));
}

void TestPlayerProcess::missingOrDamagedPlayer_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("text") << QByteArray("not a program\n") << true;
    QTest::newRow("not executable") << QByteArray("#!/bin/sh\nexit 0\n") << false;
    QTest::newRow("ends at once") << QByteArray("#!/bin/sh\nexit 3\n") << true;
    QTest::newRow("cut short") << QByteArray("half") << true;
}

void TestPlayerProcess::missingOrDamagedPlayer()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tikalon-player"));
    if (!content.isNull()) {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (content == "half") {
            QFile real(QStringLiteral(FAKE_PLAYER));
            QVERIFY(real.open(QIODevice::ReadOnly));
            // The headers and a little code: the rest of what they map is missing.
            content = real.read(4096);
        }
        file.write(content);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    Bells bells;
    PlayerProcess player(bells.bell(), program, patient());
    QSignalSpy faults(&player, &PlayerProcess::fault);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tikalon: the melody player \"%1\" cannot be started")
                                                              .arg(QRegularExpression::escape(program))));
    player.start();
    QTRY_COMPARE_WITH_TIMEOUT(faults.size(), 1, bound);
    QVERIFY(faults.first().first().toString().contains(program));
    QVERIFY(!player.ringsBell());
    // An alarm is rung on the display's bell, and said no second time.
    player.SetMelodyFile(QStringLiteral("/alarm.wav"));
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(player.ringsBell(), bound);
    QTRY_VERIFY_WITH_TIMEOUT(bells.rung >= 2, bound);
    player.StopMelody();
    QVERIFY(!player.ringsBell());
    QCOMPARE(faults.size(), 1);
}

void TestPlayerProcess::playerOfAnotherVersionIsRefused()
{
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments() + QStringList{"--version", "1"}, patient());
    QSignalSpy faults(&player, &PlayerProcess::fault);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be started \\(it speaks version 1 "
                                                                         "of the protocol, the clock version %1\\)")
                                                              .arg(playerProtocol::version)));
    player.SetMelodyFile(QStringLiteral("/alarm.wav"));
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(player.ringsBell(), bound);
    QCOMPARE(faults.size(), 1);
    QVERIFY(faults.first().first().toString().contains(QStringLiteral("version 1")));
}

// A line without end is not gathered for ever: the player is ended, and
// started again for the alarm.
void TestPlayerProcess::playerThatFloodsTheClockIsEnded()
{
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments() + QStringList{"--flood"}, patient());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("says a line longer than %1 bytes; it is ended "
                                                                         "and started again")
                                                              .arg(playerProtocol::longestLine)));
    player.SetMelodyFile(QStringLiteral("/alarm.wav"));
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.started() >= 2, bound);
    player.StopMelody();
}

// Heard, then silent for good in the middle of the alarm (its share stopped
// answering): judged again as a hand-over is, and the tone comes from a new
// player; the melody goes straight to the tone from then on.
void TestPlayerProcess::alarmThatStopsSoundingGivesTheTone()
{
    const QString melody = QStringLiteral("/share/stall.wav");
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    player.SetMelodyFile(melody);
    player.EnablePlayer(true);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    const qint64 first = player.processId();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tikalon: \"%1\" was not heard within 2 s; ")
                                                              .arg(QRegularExpression::escape(melody))));
    QTRY_COMPARE_WITH_TIMEOUT(log.started(), 2, bound);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "tone", melody, 1), bound);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    QVERIFY(player.processId() != first);
    QTRY_VERIFY_WITH_TIMEOUT(!running(first), bound);
    QVERIFY(!player.ringsBell());
    player.StopMelody();
}

void TestPlayerProcess::unheardMelodyGivesTheToneFromANewPlayer_data()
{
    QTest::addColumn<QString>("melody");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("alarm that decodes to silence") << QStringLiteral("/silent.wav") << true;
    QTest::newRow("chime that decodes to silence") << QStringLiteral("/silent.mid") << false;
    QTest::newRow("alarm on a read that hangs") << QStringLiteral("/share/hang.wav") << true;
    QTest::newRow("alarm whose decoder spins") << QStringLiteral("/busy.mp3") << true;
}

// The player says it plays; only what is heard counts. The old player is
// killed, a new one sounds the tone, and the melody goes straight to the
// tone from then on.
void TestPlayerProcess::unheardMelodyGivesTheToneFromANewPlayer()
{
    QFETCH(QString, melody);
    QFETCH(bool, alarm);
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    player.SetMelodyFile(melody);
    player.EnablePlayer(alarm);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", melody, alarm ? 1 : 0), bound);
    const qint64 first = player.processId();
    QCOMPARE(player.hearing(), PlayerProcess::Hearing::Awaited);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tikalon: \"%1\" was not heard within 2 s; "
                                                                         "the melody player is ended, and a new one "
                                                                         "sounds the fallback tone in its place$")
                                                              .arg(QRegularExpression::escape(melody))));
    QTRY_COMPARE_WITH_TIMEOUT(log.started(), 2, bound);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "tone", melody, alarm ? 1 : 0), bound);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    QVERIFY(player.processId() != first);
    QTRY_VERIFY_WITH_TIMEOUT(!running(first), bound);
    QVERIFY(!player.ringsBell());

    // Its next hand-over goes straight to the tone, in the same player.
    player.StopMelody();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tikalon: \"%1\" was not heard earlier; "
                                                                         "the fallback tone sounds in its place$")
                                                              .arg(QRegularExpression::escape(melody))));
    player.SetMelodyFile(melody);
    player.EnablePlayer(alarm);
    QTRY_VERIFY_WITH_TIMEOUT(log.players().last().size() == 4 && told(log.last(), "tone", melody, alarm ? 1 : 0), bound);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    QCOMPARE(log.started(), 2);
}

// Behind an output that does not answer, not even the tone is heard: the
// user is told once, the alarm rings the display's bell, and it is heard
// as soon as the output answers again.
void TestPlayerProcess::unheardToneShowsTheFaultUntilHeard()
{
    PlayerLog log;
    QTemporaryDir dir;
    const QString mute = dir.filePath(QStringLiteral("mute"));
    QVERIFY(QFile(mute).open(QIODevice::WriteOnly));
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments() + QStringList{"--mute", mute}, patient());
    QSignalSpy unheard(&player, &PlayerProcess::outputUnheard);
    const QString melody = QStringLiteral("/alarm.wav");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("was not heard within 2 s")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tikalon: the fallback tone for \"/alarm.wav\" "
                                                                         "is not heard either: the sound output does not "
                                                                         "answer; the alarm rings the display's bell")));
    player.SetMelodyFile(melody);
    player.EnablePlayer(true);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Unheard, bound);
    QCOMPARE(unheard.size(), 1);
    QVERIFY(player.ringsBell());
    // The bell each second until it is heard.
    QTRY_VERIFY_WITH_TIMEOUT(bells.rung >= 2, bound);
    QCOMPARE(log.started(), 2);
    QVERIFY(told(log.last(), "tone", melody, 1));

    QTest::ignoreMessage(QtWarningMsg, "tikalon: the sound output answers again; the fallback tone for \"/alarm.wav\" is heard");
    QVERIFY(QFile::remove(mute));
    // The output was at fault, not the melody: the alarm goes on with it.
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", melody, 1), bound);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    QVERIFY(!player.ringsBell());
    QCOMPARE(unheard.size(), 1);
    QCOMPARE(log.started(), 2);
    player.StopMelody();
    QCOMPARE(player.hearing(), PlayerProcess::Hearing::Nothing);
    // And its next alarm plays it.
    player.SetMelodyFile(melody);
    player.EnablePlayer(true);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", melody, 1), bound);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
}

// No server and no device: the player says so, and the fault is shown at
// once, from the same player (a new one would find no output either); the
// alarm is heard once an output comes, with no new play.
void TestPlayerProcess::noOutputShowsTheFaultAtOnce()
{
    PlayerLog log;
    QTemporaryDir dir;
    const QString none = dir.filePath(QStringLiteral("none"));
    QVERIFY(QFile(none).open(QIODevice::WriteOnly));
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments() + QStringList{"--no-output", none}, patient());
    QSignalSpy unheard(&player, &PlayerProcess::outputUnheard);
    const QString melody = QStringLiteral("/alarm.wav");
    QTest::ignoreMessage(QtWarningMsg, "tikalon: there is no sound output for \"/alarm.wav\"; the alarm rings the "
                                       "display's bell and sounds once one answers");
    player.SetMelodyFile(melody);
    player.EnablePlayer(true);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Unheard, bound);
    QCOMPARE(unheard.size(), 1);
    QVERIFY(player.ringsBell());
    QCOMPARE(log.started(), 1);

    QVERIFY(QFile::remove(none));
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    QVERIFY(!player.ringsBell());
    QCOMPARE(log.started(), 1);
    // Played once, not again from its start.
    QCOMPARE(log.players().last().size(), 2);
    QVERIFY(told(log.last(), "play", melody, 1));
    QCOMPARE(unheard.size(), 1);
}

void TestPlayerProcess::outputLostAfterHeardShowsTheFaultUntilHeardAgain_data()
{
    QTest::addColumn<bool>("toneOnly");
    QTest::newRow("melody") << false;
    QTest::newRow("no melody chosen, the tone") << true;
}

// The server dies in the middle of an alarm that was heard, and none takes
// its place: the user is told at once and the bell rings, each time the
// output goes; once one answers, the same play is heard again and the bell
// stops, from the same player; "Стоп музыка" ends it all.
void TestPlayerProcess::outputLostAfterHeardShowsTheFaultUntilHeardAgain()
{
    QFETCH(bool, toneOnly);
    PlayerLog log;
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments() + QStringList{"--lose-output", gone},
                         patient());
    QSignalSpy unheard(&player, &PlayerProcess::outputUnheard);
    const QString alarm = toneOnly ? playerProtocol::toneOnly() : QStringLiteral("/alarm.wav");
    if (toneOnly) {
        player.RingFallbackTone();
    } else {
        player.SetMelodyFile(alarm);
        player.EnablePlayer(true);
    }
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    QVERIFY(!player.ringsBell());

    const QRegularExpression said(QStringLiteral("^tikalon: there is no sound output for .*; the alarm rings the "
                                                 "display's bell and sounds once one answers$"));
    for (int time = 1; time <= 2; ++time) {
        QTest::ignoreMessage(QtWarningMsg, said);
        QVERIFY(QFile(gone).open(QIODevice::WriteOnly));
        QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Unheard, bound);
        QCOMPARE(unheard.size(), time);
        QVERIFY(player.ringsBell());

        QVERIFY(QFile::remove(gone));
        QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
        QVERIFY(!player.ringsBell());
    }
    // The same play went on throughout: nothing was started again.
    QCOMPARE(log.started(), 1);
    QCOMPARE(log.players().last().size(), 2);
    QVERIFY(told(log.last(), toneOnly ? "tone" : "play", alarm, 1));

    QTest::ignoreMessage(QtWarningMsg, said);
    QVERIFY(QFile(gone).open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Unheard, bound);
    player.StopMelody();
    QCOMPARE(player.hearing(), PlayerProcess::Hearing::Nothing);
    QVERIFY(!player.ringsBell());
    QTRY_COMPARE_WITH_TIMEOUT(log.last().word, QByteArray("stop"), bound);
}

// The clock stopped for a while (SIGSTOP, a swapping machine) while its
// player ran on: on waking, the player answers as before, and is kept.
void TestPlayerProcess::stallOfTheClockIsNotThePlayers()
{
    PlayerLog log;
    PlayerProcess::Timings timings = patient();
    timings.answerMs = 300;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), timings);
    player.SetMelodyFile(QStringLiteral("/alarm.wav"));
    player.EnablePlayer(true);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    const qint64 pid = player.processId();
    // The stall itself: the clock's thread runs nothing meanwhile.
    QThread::msleep(2000);
    // A round trip after the stall: a chime heard from the same player.
    player.SetMelodyFile(QStringLiteral("/chime.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(player.sounding() == QStringLiteral("/chime.wav")
                                 && player.hearing() == PlayerProcess::Hearing::Heard,
                             bound);
    QCOMPARE(player.processId(), pid);
    QCOMPARE(log.started(), 1);
}

void TestPlayerProcess::alarmWithoutMelodyRingsTheTone()
{
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    player.RingFallbackTone();
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "tone", playerProtocol::toneOnly(), 1), bound);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    // A chime over it is handed as over any alarm.
    player.SetMelodyFile(QStringLiteral("/chime.wav"));
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "play", QStringLiteral("/chime.wav"), 0), bound);
    player.StopMelody();
    QTRY_COMPARE_WITH_TIMEOUT(log.last().word, QByteArray("stop"), bound);
    QCOMPARE(log.started(), 1);
}

void TestPlayerProcess::melodyThatCrashesThePlayerByItselfGivesTheTone()
{
    PlayerLog log;
    Bells bells;
    PlayerProcess player(bells.bell(), QStringLiteral(FAKE_PLAYER), log.arguments(), patient());
    const QString alarm = QStringLiteral("/crash.mid");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ended \\(signal 6\\) while \"/crash.mid\" sounded")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ended \\(signal 6\\) while \"/crash.mid\" sounded")));
    player.SetMelodyFile(alarm);
    player.EnablePlayer(true);
    QTRY_COMPARE_WITH_TIMEOUT(log.started(), 3, bound);
    QTRY_VERIFY_WITH_TIMEOUT(told(log.last(), "tone", alarm, 1), bound);
    QTRY_COMPARE_WITH_TIMEOUT(player.hearing(), PlayerProcess::Hearing::Heard, bound);
    QVERIFY(!player.ringsBell());
}

QTEST_MAIN(TestPlayerProcess)
#include "tst_player_process.moc"
