// Systems without seccomp: the player is not confined.
#include "platform/confine.h"

namespace childProcess {

bool confine()
{
    return false;
}

} // namespace childProcess
