// Keeps one thread busy for the given number of seconds (default 30), on the given logical
// processor if one is named, so that the checks can look for a process that uses one whole
// processor and for the processor that it fills.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  if (argc > 2) {
    const int processor = std::atoi(argv[2]);
    if (processor < 0 || processor >= 64 ||
        SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor) == 0) {
      std::fprintf(stderr, "cannot run on processor %s\n", argv[2]);
      return 1;
    }
  }
  std::puts("busy");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  volatile unsigned long spins = 0;
  while (std::chrono::steady_clock::now() < end) spins = spins + 1;
  return 0;
}
