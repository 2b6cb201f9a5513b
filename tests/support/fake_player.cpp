// A stand-in for tikalon-player that speaks its protocol and plays nothing.
// It writes every line it is given to the log named by its first argument,
// after a line "started" with its other arguments, so that a test sees what
// each player was told. A melody whose name holds "spin" keeps a processor
// busy once it is stopped, as a decoder that spins does; one whose name
// holds "warn" gets a line on standard error, written in two halves. A
// melody to make ready is said to be ready at once.
#include "sound/player_protocol.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    QFile log(QString::fromLocal8Bit(argv[1]));
    if (!log.open(QIODevice::Append | QIODevice::Unbuffered))
        return 2;
    QByteArray started = "started";
    for (int i = 2; i < argc; ++i)
        started += ' ' + QByteArray(argv[i]);
    log.write(started + '\n');

    const auto say = [](const QByteArray &line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    };
    say(playerProtocol::line("ready"));
    QString sounding;
    static std::atomic<bool> spinning = false;
    for (std::string text; std::getline(std::cin, text);) {
        const QByteArray line = QByteArray::fromStdString(text);
        log.write(line + '\n');
        const playerProtocol::Message message = playerProtocol::parse(line);
        if (message.word == "ping") {
            say(playerProtocol::line("pong", message.number));
        } else if (message.word == "play" || message.word == "tone") {
            sounding = message.path;
            if (sounding.contains(QLatin1String("warn"))) {
                std::fputs("tikalon: cannot play ", stderr);
                std::fflush(stderr);
                std::fprintf(stderr, "\"%s\"\n", qUtf8Printable(sounding));
                std::fflush(stderr);
            }
            say(playerProtocol::line(message.word == "play" ? "melody" : "fallback", sounding));
        } else if (message.word == "prepare") {
            say(playerProtocol::line("prepared", message.path));
        } else if (message.word == "stop") {
            if (sounding.contains(QLatin1String("spin")) && !spinning.exchange(true))
                std::thread([] {
                    while (spinning)
                        ;
                }).detach();
            sounding.clear();
            say(playerProtocol::line("idle"));
        }
    }
    return 0;
}
