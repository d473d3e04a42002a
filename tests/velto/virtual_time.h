// A monotonic clock that only moves when the schedule sleeps, or when a test moves it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "velto/base/clock.h"

namespace velto {

class VirtualTime {
 public:
  SteadyTime Now() const {
    std::lock_guard<std::mutex> hold(lock);
    return now;
  }
  void Advance(std::chrono::steady_clock::duration by) {
    std::lock_guard<std::mutex> hold(lock);
    now += by;
  }
  // Seconds since the start, for readable expectations.
  double Seconds() const { return std::chrono::duration<double>(Now() - SteadyTime{}).count(); }

  // Sleeping jumps to the wake-up time at once; `onSleep` runs first, on every sleep.
  // Both clocks virtual: the wall clock starts at 2026/01/02 03:04:05 UTC and moves with `now`.
  Clocks virtualWall() {
    Clocks c;
    c.now = [this] { return Now(); };
    c.wall = [this] {
      return std::chrono::system_clock::from_time_t(1767323045) +
             std::chrono::duration_cast<std::chrono::system_clock::duration>(Now() - SteadyTime{});
    };
    return c;
  }

  // The wall clock stays the real one: signatures must satisfy the fakes' own clocks.
  Clocks clocks(std::function<void()> onSleep = {}) {
    Clocks c;
    c.now = [this] { return Now(); };
    c.sleepUntil = [this, onSleep](SteadyTime until) {
      if (onSleep) onSleep();
      std::lock_guard<std::mutex> hold(lock);
      if (until > now) now = until;
    };
    return c;
  }

 private:
  mutable std::mutex lock;
  SteadyTime now{};
};

}  // namespace velto
