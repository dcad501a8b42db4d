// Timing a part of a benchmark's iteration on its own: the thread's CPU time of each run of a function,
// summed, so that a figure and its floor measured in the same iteration can be set beside each other.
#pragma once

#include <time.h>

#include <cstdint>

namespace bench {

class CpuTimer {
 public:
  // Runs `fn` and adds the CPU time it took.
  template <class F>
  void time(F&& fn) {
    const double before = now();
    fn();
    total_ += now() - before;
    ++runs_;
  }
  double totalSeconds() const { return total_; }
  double meanMs() const { return runs_ ? total_ * 1e3 / double(runs_) : 0; }

  // The calling thread's CPU time in seconds (the simulated executor runs every queue on it).
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }

 private:
  double total_ = 0;
  int64_t runs_ = 0;
};

}  // namespace bench
