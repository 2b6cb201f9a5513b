#pragma once

#include "platform/alarm_notice.h"

#include <memory>

namespace platform {

// The alarm's notice, with the machine kept awake while it is shown: from
// the watch's handing over of an alarm until "Стоп музыка" withdraws it, a
// laptop is neither put back to sleep nor idle-suspended (a logind
// inhibitor on Linux). Where the system cannot, the notice alone.
std::unique_ptr<AlarmNotice> awakeWhileRinging(std::unique_ptr<AlarmNotice> notice);

} // namespace platform
