#pragma once

#include "platform/confine.h"

#include <QtGlobal>

// The melody player runs in a process of its own, started by the clock.
// What that takes from the system sits behind these.
namespace childProcess {

// The processor time the process has used so far, in milliseconds; -1
// when it cannot be told.
qint64 cpuMs(qint64 pid);

// In the player: the channel to the clock is the standard output the
// player was started with. It is kept apart and the standard output then
// goes to standard error, so that nothing a library prints mixes into it.
// Returns the kept channel's descriptor.
int keepStdout();

// In the player: ends with the program that started it, also when that
// one is killed.
void endWithParent();

} // namespace childProcess
