// The ticker and the workers: one run at once, then one every period, each on its own thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "velto/base/clock.h"
#include "velto/base/settings.h"

namespace velto {

// Starts `task` on a thread of its own; false when no thread could be had.
using ThreadStarter = std::function<bool(std::function<void()> task)>;
ThreadStarter DetachedThreads();

struct ScheduleOptions {
  std::chrono::milliseconds period = settings::kPeriod;
  // Asked before each tick with the number of runs started so far; null runs forever.
  std::function<bool(uint64_t runsStarted)> stop;
  Clocks clocks;  // the schedule keeps time by `now` and waits with `sleepUntil`
  ThreadStarter threads = DetachedThreads();
  // A tick that finds this many runs still going starts none, so a stuck run (a blocked
  // stderr, say) cannot make threads pile up.
  size_t maxInFlight = settings::kMaxRunsInFlight;
  // Told of each tick that started no run because of `maxInFlight`.
  std::function<void()> onBusy;
  // Waits until the time given, or less when the host's addresses change: true for a change,
  // which starts a run `changeDelay` later, off the grid. Null: the grid alone (sleepUntil).
  std::function<bool(SteadyTime until)> wake;
  // Collects a burst (a redial, in which several addresses come and go) into one run.
  std::chrono::milliseconds changeDelay{1000};
  // Each tick first waits until no run is in flight: in virtual time, ticks then never race
  // the runs they follow.
  bool settle = false;
  // Told on a run's thread once the run has ended and is no longer counted in flight (the
  // simulation keeps its threads in step by it).
  std::function<void()> afterRun;
};

enum class ScheduleEnd { Stopped, CannotRun };

// Starts `run` at once and at every tick of a fixed grid (at most one tick waits; missed
// ones are dropped), and `changeDelay` after each change that `wake` tells of; runs overlap when
// one outlasts the period. A run that cannot get a thread runs on the schedule's own. Returns once
// `stop` says so and every run has ended, or with CannotRun when a run could be started nowhere.
ScheduleEnd RunSchedule(const std::function<void()>& run, const ScheduleOptions& options);

}  // namespace velto
