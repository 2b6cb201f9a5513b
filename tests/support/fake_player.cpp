// A stand-in for tikalon-player that speaks its protocol and plays nothing,
// but answers as the real one does: a melody handed is "melody" and then
// "heard"; the same one handed again while it sounds goes on, unsaid; a
// chime ends by itself after a second with "idle"; a melody to make ready is
// ready at once, unless something sounds.
//
// With --log PATH it writes every line it is given to PATH, after a line
// "started" with its other arguments, so that a test sees what each player
// was told. With --mute PATH nothing is heard while PATH exists, as behind
// an output that does not answer; what sounds is heard once PATH is gone.
// With --no-output PATH the same, and each play is also answered with
// "nooutput", as when there is no server and no device.
//
// The faults of a melody are in its name: "silent" is never heard (its
// tone is); "hang" stops the player dead, answering nothing more; "busy"
// keeps a processor busy before a first sound that never comes, still
// answering pings;
// "crash" aborts the player; "spin" keeps a processor busy once it is
// stopped; "warn" gets a line on standard error, written in two halves.
// "--version N" says another version of the protocol.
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

// What sounds, shared by the reading thread and the one that keeps time.
struct Sounding
{
    std::mutex mutex;
    QString path;
    bool tone = false;
    bool heard = false;
    bool chime = false;
    Clock::time_point ends{};
};

void say(const QByteArray &line)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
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
    qint64 version = playerProtocol::version;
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
        } else if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            version = std::atoll(argv[++i]);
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
    const auto muted = [&] { return exists(mute) || exists(noOutput); };

    Sounding sounding;
    // Hears what sounds once it can be heard, and ends a chime.
    std::thread([&sounding, &muted] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::lock_guard lock(sounding.mutex);
            if (sounding.path.isEmpty())
                continue;
            if (!sounding.heard && !muted() && (sounding.tone || !(named(sounding.path, "silent") || named(sounding.path, "busy")))) {
                sounding.heard = true;
                say(playerProtocol::line("heard", sounding.path));
            }
            if (sounding.chime && Clock::now() >= sounding.ends) {
                sounding.path.clear();
                say(playerProtocol::line("idle"));
            }
        }
    }).detach();

    say(playerProtocol::line("ready", version));
    bool spinAtStop = false;
    for (std::string text; std::getline(std::cin, text);) {
        const QByteArray line = QByteArray::fromStdString(text);
        note(line);
        const playerProtocol::Message message = playerProtocol::parse(line);
        if (message.word == "ping") {
            say(playerProtocol::line("pong", message.number));
        } else if (message.word == "play" || message.word == "tone") {
            const bool tone = message.word == "tone";
            const QString &path = message.path;
            if (!tone && named(path, "hang"))
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            // As the real one, it says what it plays before it decodes.
            if (!tone && named(path, "crash")) {
                say(playerProtocol::line("melody", path));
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
            const std::lock_guard lock(sounding.mutex);
            if (sounding.path == path && sounding.tone == tone) {
                // The same again goes on; an alarm handed over a chime repeats.
                sounding.chime = sounding.chime && message.number == 0;
                continue;
            }
            sounding.path = path;
            sounding.tone = tone;
            sounding.heard = false;
            sounding.chime = message.number == 0;
            sounding.ends = Clock::now() + std::chrono::seconds(1);
            say(playerProtocol::line(tone ? "fallback" : "melody", path));
            if (exists(noOutput))
                say(playerProtocol::line("nooutput"));
        } else if (message.word == "repeat") {
            const std::lock_guard lock(sounding.mutex);
            sounding.chime = message.number == 0;
        } else if (message.word == "prepare") {
            const std::lock_guard lock(sounding.mutex);
            if (sounding.path.isEmpty())
                say(playerProtocol::line("prepared", message.path));
        } else if (message.word == "stop") {
            if (spinAtStop)
                spinForever();
            const std::lock_guard lock(sounding.mutex);
            sounding.path.clear();
            say(playerProtocol::line("idle"));
        }
    }
    // The thread that keeps time still runs.
    std::_Exit(0);
}
