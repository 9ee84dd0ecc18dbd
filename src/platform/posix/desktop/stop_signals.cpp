// SIGTERM and SIGINT caught as a stop request until SDL's events take them over.
#include "platform/posix/desktop/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include "platform/stop_request.h"

namespace velora::platform::posix {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

void OnStopSignal(int) {
  RequestStop();
}

bool IsOurs(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == &OnStopSignal;
}

void Install(int signal_number) {
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void CatchStopSignals() {
  for (const int s : kStopSignals) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) Install(s);
  }
}

bool HandOverStopSignals(const std::function<bool()>& start) {
  sigset_t stop, previous;
  sigemptyset(&stop);
  for (const int s : kStopSignals) sigaddset(&stop, s);
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  bool ours[2] = {};
  for (int i = 0; i < 2; ++i) {
    ours[i] = IsOurs(kStopSignals[i]);
    if (ours[i]) signal(kStopSignals[i], SIG_DFL);
  }
  const bool started = start();
  // A signal that nobody took over (start failed, or the new owner leaves signals alone)
  // stays ours.
  for (int i = 0; i < 2; ++i) {
    struct sigaction now {};
    if (ours[i] && sigaction(kStopSignals[i], nullptr, &now) == 0 &&
        (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) {
      Install(kStopSignals[i]);
    }
  }
  // Held back until the mask is restored, then delivered to the new owner.
  if (StopRequested() && !IsOurs(SIGTERM)) raise(SIGTERM);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

}  // namespace velora::platform::posix
