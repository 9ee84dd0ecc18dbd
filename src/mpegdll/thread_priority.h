// Gives the calling thread one of the Windows thread priority values (-15 idle to 15
// time critical). Best effort: a priority the system refuses leaves the thread as it is.
#pragma once

#include <cstdint>

namespace velora::mpegdll {

void ApplyThreadPriority(std::int32_t windows_priority);

}  // namespace velora::mpegdll
