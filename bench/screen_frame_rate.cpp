// Measures the frame rate of transitions as the screen shows them: reads one row of the
// root window through shared memory in a loop and notes each time it changes. A
// transition is a run of changes between quiet spells (no change for QUIET ms); its
// period is the time from its first change to its last divided by the changes between.
//   screen_frame_rate TRANSITIONS [TIMEOUT_S [ROW [QUIET_MS]]]
// Prints one line per transition (changes seen, milliseconds first to last, frames per
// second) and a last line "median_fps N". The display is $DISPLAY.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 5;
  const double timeout_s = argc > 2 ? std::atof(argv[2]) : 60;
  Display* display = XOpenDisplay(nullptr);
  if (!display || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "screen_frame_rate: no display with shared memory\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen);
  const int row = argc > 3 ? std::atoi(argv[3]) : DisplayHeight(display, screen) / 2;
  const double quiet_ms = argc > 4 ? std::atof(argv[4]) : 250;

  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                  static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap,
                                  nullptr, &shm, static_cast<unsigned>(width), 1);
  shm.shmid =
      shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line), IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(display, &shm);
  XSync(display, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);

  const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line);
  std::vector<char> previous(bytes);
  XShmGetImage(display, DefaultRootWindow(display), image, 0, row, AllPlanes);
  std::memcpy(previous.data(), image->data, bytes);

  std::vector<double> fps;
  const auto end = Clock::now() + std::chrono::duration<double>(timeout_s);
  Clock::time_point first{}, last{};
  int changes = 0;
  while (static_cast<int>(fps.size()) < wanted && Clock::now() < end) {
    XShmGetImage(display, DefaultRootWindow(display), image, 0, row, AllPlanes);
    const auto now = Clock::now();
    if (std::memcmp(previous.data(), image->data, bytes) != 0) {
      std::memcpy(previous.data(), image->data, bytes);
      if (changes == 0) first = now;
      last = now;
      ++changes;
    } else if (changes > 0 && Ms(now - last) > quiet_ms) {
      // A transition ended. A single change is a picture put up without frames between.
      if (changes > 1) {
        const double ms = Ms(last - first);
        fps.push_back((changes - 1) * 1000.0 / ms);
        std::printf("transition changes %d first_to_last_ms %.1f fps %.1f\n", changes, ms,
                    fps.back());
        std::fflush(stdout);
      }
      changes = 0;
    }
    usleep(200);  // a fifth of a millisecond between reads: frames are 10 ms or more apart
  }
  XShmDetach(display, &shm);
  shmdt(shm.shmaddr);
  image->data = nullptr;
  XDestroyImage(image);
  XCloseDisplay(display);
  if (fps.empty()) {
    std::printf("median_fps 0\n");
    return 1;
  }
  std::sort(fps.begin(), fps.end());
  std::printf("median_fps %.1f\n", fps[fps.size() / 2]);
  return 0;
}
