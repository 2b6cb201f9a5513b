// Systems without /proc: the processor is not watched.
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

} // namespace childProcess
