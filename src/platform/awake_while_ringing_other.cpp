// Systems without logind: nothing keeps the machine awake.
#include "platform/awake_while_ringing.h"

std::unique_ptr<AlarmNotice> platform::awakeWhileRinging(std::unique_ptr<AlarmNotice> notice)
{
    return notice;
}
