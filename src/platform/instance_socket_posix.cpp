// The running program's socket when there is no session bus (POSIX).
#include "platform/platform.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only this user can reach into it: a folder of the user's own that grants
// no one else anything.
bool usersAlone(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString whose(const QByteArray &folder, const struct stat &info)
{
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(QFile::decodeName(folder));
    return QStringLiteral("%1 belongs to user %2 with mode %3, not to user %4 alone")
        .arg(QFile::decodeName(folder))
        .arg(info.st_uid)
        .arg(info.st_mode & 07777, 4, 8, QChar(u'0'))
        .arg(::geteuid());
}

// XDG_RUNTIME_DIR when it is the user's alone; else a folder of the user's
// own in the temporary folder, made for it and checked the same way (a
// folder of that name that someone else made first is refused).
QByteArray privateFolder(QString *problem)
{
    struct stat info{};
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && ::stat(runtime.constData(), &info) == 0 && usersAlone(info))
        return runtime;
    const QByteArray own = QFile::encodeName(QDir::tempPath()) + "/tikalon-" + QByteArray::number(::geteuid());
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) {
        *problem = QStringLiteral("cannot make %1: %2").arg(QFile::decodeName(own), QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    // Not followed if it is a link: the folder itself must be the user's.
    if (::lstat(own.constData(), &info) != 0) {
        *problem = QStringLiteral("cannot read %1: %2").arg(QFile::decodeName(own), QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!usersAlone(info)) {
        *problem = whose(own, info);
        return {};
    }
    return own;
}

} // namespace

namespace platform {

QString instanceSocket(QString *problem)
{
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = QStringLiteral("wayland-") + qEnvironmentVariable("WAYLAND_DISPLAY");
    // ":0" and ":0.0" are one display: the screen does not count.
    const qsizetype colon = display.lastIndexOf(u':');
    const qsizetype dot = display.indexOf(u'.', colon);
    if (colon >= 0 && dot > colon)
        display.truncate(dot);
    for (QChar &c : display)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'.')
            c = u'_';
    const QByteArray folder = privateFolder(problem);
    if (folder.isEmpty())
        return {};
    const QByteArray path = folder + "/tikalon-" + display.toUtf8();
    // A socket's path holds at most 107 bytes.
    if (path.size() > 107) {
        *problem = QStringLiteral("the socket path %1 is too long").arg(QFile::decodeName(path));
        return {};
    }
    return QFile::decodeName(path);
}

} // namespace platform
