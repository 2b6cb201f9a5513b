// Systems without /proc and seccomp: the processor is not watched and the
// player is not confined.
#include "platform/child_process.h"

#include <cstdio>

namespace childProcess {

qint64 cpuMs(qint64)
{
    return -1;
}

int keepStdout()
{
    return fileno(stdout);
}

void endWithParent() {}

bool refuseNetwork()
{
    return false;
}

} // namespace childProcess
