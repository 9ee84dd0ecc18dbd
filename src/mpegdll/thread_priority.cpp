// Thread priorities: the Windows values as they are, or as nice values on Linux.
#include "mpegdll/thread_priority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace velora::mpegdll {

void ApplyThreadPriority(std::int32_t windows_priority) {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), windows_priority);
#else
  int nice_value = 0;
  if (windows_priority <= -15)
    nice_value = 19;
  else if (windows_priority <= -2)
    nice_value = 10;
  else if (windows_priority == -1)
    nice_value = 5;
  else if (windows_priority == 0)
    nice_value = 0;
  else if (windows_priority == 1)
    nice_value = -5;
  else if (windows_priority <= 2)
    nice_value = -10;
  else
    nice_value = -15;
  // Raising needs a privilege most users lack; the thread then keeps its priority.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice_value);
#endif
}

}  // namespace velora::mpegdll
