// Running a built program from a test, as a user would from a shell (Linux).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace velora::testing {

struct Outcome {
  int exit_code = -1;  // -1 when the program did not end normally
  std::string output;  // standard output and standard error together
};

inline std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Runs a shell command line and collects what it prints.
inline Outcome RunCommand(const std::string& command) {
  Outcome o;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return o;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.output.append(buffer, n);
  const int status = pclose(pipe);
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

}  // namespace velora::testing
