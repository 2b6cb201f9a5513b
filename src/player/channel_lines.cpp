#include "channel_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace channelLines {

void read(int fd, const std::function<void(QByteArray)> &take, qsizetype longest)
{
    // The piece being read, on the stack where the fortified read(2) sees
    // its size; a line longer than it grows in line, up to longest.
    char buffer[4096];
    qsizetype start = 0;
    qsizetype end = 0;
    QByteArray line;
    bool dropping = false;
    const auto add = [&](const char *from, qsizetype size) {
        if (dropping)
            return;
        if (line.size() + size > longest) {
            std::fprintf(stderr, "tikalon-player: a line from the clock longer than %lld bytes is dropped\n",
                         static_cast<long long>(longest));
            dropping = true;
            line = QByteArray();
            return;
        }
        line.append(from, size);
    };
    for (;;) {
        if (const void *newline = std::memchr(buffer + start, '\n', size_t(end - start))) {
            const qsizetype size = static_cast<const char *>(newline) + 1 - (buffer + start);
            add(buffer + start, size);
            start += size;
            if (!std::exchange(dropping, false))
                take(std::exchange(line, QByteArray()));
            continue;
        }
        // What is left of a line moves to the front, and the next read
        // fills the rest; a full piece without a newline goes to the line.
        if (start > 0) {
            std::memmove(buffer, buffer + start, size_t(end - start));
            end -= start;
            start = 0;
        }
        if (end == qsizetype(sizeof buffer)) {
            add(buffer, end);
            end = 0;
        }
        const ssize_t got = ::read(fd, buffer + end, sizeof buffer - size_t(end));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        end += got;
    }
    add(buffer + start, end - start);
    if (!dropping && !line.isEmpty())
        take(line);
}

} // namespace channelLines
