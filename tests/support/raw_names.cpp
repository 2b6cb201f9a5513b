/*
 * Makes and clears files through POSIX calls, which take the name's bytes unchanged.
 */
#include "support/raw_names.h"

#include <QTest>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

void makeRawFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    // A short write counts as failure too; the result is kept so that the descriptor is closed
    // before the check can return.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    QVERIFY2(written, path.constData());
}

void makeRawFolder(const QByteArray &path)
{
    QVERIFY2(::mkdir(path.constData(), 0755) == 0, path.constData());
}

void emptyRawFolder(const QByteArray &folder)
{
    // Deepest first, links not followed; the folder itself stays.
    const auto remove = [](const char *path, const struct stat *, int, FTW *at) {
        // Level 0 is the starting folder, which is skipped; a nonzero result from remove stops the
        // walk and fails the check.
        return at->level == 0 ? 0 : std::remove(path);
    };
    QVERIFY2(::nftw(folder.constData(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0, folder.constData());
}
