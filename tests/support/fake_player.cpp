// A stand-in for tikalon-player that speaks its protocol and plays nothing,
// but answers as the real one does: a melody wanted is "melody" and then
// heard; the same one wanted again while it sounds goes on, unsaid; a chime
// ends by itself after a second and the player is idle; a melody to make
// ready is ready at once, unless something sounds.
//
// With --log PATH it writes every line it is given to PATH, after a line
// "started" with its other arguments, so that a test sees what each player
// was told. With --mute PATH nothing is heard while PATH exists, as behind
// an output that does not answer; what sounds is heard once PATH is gone.
// With --no-output PATH the same, and each play is also said to go to no
// output, as when there is no server and no device. With --lose-output
// PATH the output goes away whenever PATH is made, also in the middle of a
// play that was heard: what sounds is said once to go to no output, and is
// heard again once PATH is gone, as when the server dies and another starts.
//
// The faults of a melody are in its name: "silent" is never heard (its
// tone is); "hang" stops the player dead, answering nothing more; "busy"
// keeps a processor busy before a first sound that never comes, still
// answering pings;
// "crash" aborts the player; "stall" is heard, and a moment later stops
// sounding for good, as a melody whose share stops answering does (the
// player starts the pass again, which is never heard); "spin" keeps a processor busy once it is
// stopped; "warn" gets a line on standard error, written in two halves.
// "--version N" says another version of the protocol; "--flood" follows
// "ready" with a megabyte that never ends its line, as a player taken over
// by what it decodes might.
#include "sound/player_protocol.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

using playerProtocol::Actual;
using playerProtocol::Want;

// What sounds, shared by the reading thread and the one that keeps time.
struct Sounding
{
    std::mutex mutex;
    bool tone = false;
    bool chime = false;
    Clock::time_point ends{};
    // The output went away while it sounded, and that was said.
    bool lost = false;
    // Turns of a "stall" melody heard, until it stops sounding for good.
    int stallTurns = 0;
    // What the clock was last told, as of its last want.
    Actual said;
};

void say(const QByteArray &line)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// The state now, said when it changed; under the mutex.
void tell(Sounding &sounding, const Actual &actual)
{
    if (actual == sounding.said)
        return;
    sounding.said = actual;
    say(playerProtocol::line(actual));
}

bool named(const QString &path, const char *fault)
{
    return QFileInfo(path).fileName().contains(QLatin1String(fault));
}

void spinForever()
{
    static std::atomic<bool> spinning = true;
    std::thread([] {
        while (spinning)
            ;
    }).detach();
}

} // namespace

int main(int argc, char *argv[])
{
    QFile log;
    QString mute;
    QString noOutput;
    QString loseOutput;
    qint64 version = playerProtocol::version;
    bool flood = false;
    QByteArray started = "started";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            log.setFileName(QString::fromLocal8Bit(argv[++i]));
            if (!log.open(QIODevice::Append | QIODevice::Unbuffered))
                return 2;
        } else if (std::strcmp(argv[i], "--mute") == 0 && i + 1 < argc) {
            mute = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-output") == 0 && i + 1 < argc) {
            noOutput = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--lose-output") == 0 && i + 1 < argc) {
            loseOutput = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            version = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--flood") == 0) {
            flood = true;
        } else {
            started += ' ' + QByteArray(argv[i]);
        }
    }
    const auto note = [&log](const QByteArray &line) {
        if (log.isOpen())
            log.write(line + '\n');
    };
    note(started);
    const auto exists = [](const QString &path) { return !path.isEmpty() && QFileInfo::exists(path); };
    const auto muted = [&] { return exists(mute) || exists(noOutput) || exists(loseOutput); };

    Sounding sounding;
    // Hears what sounds once it can be heard, and ends a chime.
    std::thread([&sounding, &muted, &exists, &loseOutput] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::lock_guard lock(sounding.mutex);
            Actual actual = sounding.said;
            if (actual.sound == Actual::Sound::Idle)
                continue;
            const bool gone = exists(loseOutput);
            if (gone && !sounding.lost)
                actual.heard = Actual::Heard::NoOutput;
            sounding.lost = gone;
            const bool stalls = !sounding.tone && named(actual.path, "stall");
            if (stalls && actual.heard == Actual::Heard::Yes && ++sounding.stallTurns == 10)
                actual.heard = Actual::Heard::No;
            if (actual.heard != Actual::Heard::Yes && !muted() && !(stalls && sounding.stallTurns >= 10)
                && (sounding.tone || !(named(actual.path, "silent") || named(actual.path, "busy"))))
                actual.heard = Actual::Heard::Yes;
            if (sounding.chime && Clock::now() >= sounding.ends)
                actual = Actual{actual.generation, Actual::Sound::Idle, {}, Actual::Heard::No, {}};
            tell(sounding, actual);
        }
    }).detach();

    say(playerProtocol::line("ready", version));
    if (flood)
        say(QByteArray(1024 * 1024, 'x'));
    bool spinAtStop = false;
    // What the last want handed over: the same again goes on.
    Want handed;
    for (std::string text; std::getline(std::cin, text);) {
        const QByteArray line = QByteArray::fromStdString(text);
        note(line);
        const playerProtocol::Message message = playerProtocol::parse(line);
        if (message.word == "ping") {
            say(playerProtocol::line("pong", message.number));
            continue;
        }
        if (message.word != "want")
            continue;
        const Want &want = message.want;
        std::unique_lock lock(sounding.mutex);
        Actual actual = sounding.said;
        actual.generation = want.generation;
        if (actual.sound == Actual::Sound::Idle)
            handed = Want();
        if (want.sound == Want::Sound::None) {
            if (actual.sound != Actual::Sound::Idle && spinAtStop)
                spinForever();
            handed = Want();
            actual = Actual{want.generation, Actual::Sound::Idle, {}, Actual::Heard::No, {}};
            // Made ready while nothing sounds.
            actual.ready = want.ready;
            tell(sounding, actual);
            continue;
        }
        const bool tone = want.sound == Want::Sound::Tone;
        const QString &path = want.path;
        const bool sameSound = want.sound == handed.sound && path == handed.path;
        const bool repeated = handed.repeats;
        handed = want;
        if (sameSound) {
            // The same again goes on; an alarm wanted over a chime repeats,
            // and one that stops repeating ends as a chime does.
            sounding.chime = !want.repeats && (repeated || sounding.chime);
            tell(sounding, actual);
            continue;
        }
        lock.unlock();
        if (!tone && named(path, "hang"))
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        // As the real one, it says what it plays before it decodes.
        if (!tone && named(path, "crash")) {
            say(playerProtocol::line(Actual{want.generation, Actual::Sound::Melody, path, Actual::Heard::No, {}}));
            std::abort();
        }
        if (!tone && named(path, "busy"))
            spinForever();
        if (named(path, "warn")) {
            std::fputs("tikalon: cannot play ", stderr);
            std::fflush(stderr);
            std::fprintf(stderr, "\"%s\"\n", qUtf8Printable(path));
            std::fflush(stderr);
        }
        spinAtStop = spinAtStop || named(path, "spin");
        lock.lock();
        sounding.tone = tone;
        sounding.lost = false;
        sounding.chime = !want.repeats;
        sounding.ends = Clock::now() + std::chrono::seconds(1);
        actual = Actual{want.generation, tone ? Actual::Sound::Fallback : Actual::Sound::Melody, path,
                        exists(noOutput) ? Actual::Heard::NoOutput : Actual::Heard::No, {}};
        tell(sounding, actual);
    }
    // The thread that keeps time still runs.
    std::_Exit(0);
}
