#include "velto/run/schedule.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "velto/base/probe.h"

namespace velto {

ThreadStarter DetachedThreads() {
  return [](std::function<void()> task) {
    try {
      std::thread(std::move(task)).detach();
      return true;
    } catch (...) {  // no thread to be had, or no memory for one
      return false;
    }
  };
}

namespace {

enum class Start { OnWorker, Busy, NoThread };

// Runs each task at once on a thread of its own: an idle worker if there is one, else a new
// one. Workers stay for the next tick (two at most wait idle), so a daemon that runs for months
// does not create a thread, with its stack and malloc arena, every 30 seconds.
class Workers {
 public:
  Workers(ThreadStarter threads, size_t maxInFlight, std::function<void()> afterRun)
      : threads(std::move(threads)), maxInFlight(maxInFlight), afterRun(std::move(afterRun)) {}

  Start Begin(const std::function<void()>& task) {
    std::lock_guard<std::mutex> hold(lock);
    if (inFlight >= maxInFlight) return Start::Busy;
    queue.push_back(task);
    inFlight++;
    if (queue.size() <= idle) {  // an idle worker for every waiting task
      wake.notify_one();
      return Start::OnWorker;
    }
    if (threads([this] { work(); })) {
      alive++;
      return Start::OnWorker;
    }
    queue.pop_back();
    inFlight--;
    return Start::NoThread;
  }

  // Waits until no task is queued or running.
  void WaitIdle() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return inFlight == 0; });
  }

  // Waits for every task and every worker to end.
  void Finish() {
    std::unique_lock<std::mutex> hold(lock);
    closing = true;
    wake.notify_all();
    changed.wait(hold, [&] { return alive == 0; });
  }

 private:
  static constexpr size_t kMaxIdle = 2;

  void work() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      while (!queue.empty()) {
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        hold.unlock();
        try {
          task();
        } catch (...) {  // a run that failed for want of memory ends; the daemon goes on
        }
        hold.lock();
        inFlight--;
        changed.notify_all();
        if (afterRun) {
          hold.unlock();
          afterRun();
          hold.lock();
        }
      }
      if (closing || idle >= kMaxIdle) break;
      idle++;
      wake.wait(hold, [&] { return closing || !queue.empty(); });
      idle--;
    }
    if (--alive == 0) changed.notify_all();
  }

  ThreadStarter threads;
  size_t maxInFlight;
  std::function<void()> afterRun;
  std::mutex lock;
  std::condition_variable wake, changed;
  std::deque<std::function<void()>> queue;
  size_t idle = 0, alive = 0, inFlight = 0;
  bool closing = false;
};

}  // namespace

ScheduleEnd RunSchedule(const std::function<void()>& run, const ScheduleOptions& options) {
  Workers workers(options.threads, options.maxInFlight, options.afterRun);
  uint64_t started = 0;
  // False only when the run could be started neither on a thread nor here.
  auto startRun = [&] {
    switch (workers.Begin(run)) {
      case Start::OnWorker:
        break;
      case Start::Busy:
        VELTO_PROBE("schedule.busy");
        if (options.onBusy) options.onBusy();
        return true;
      case Start::NoThread:
        try {
          run();
        } catch (...) {
          return false;
        }
        break;
    }
    started++;
    return true;
  };

  const Clocks& clocks = options.clocks;
  auto waitUntil = [&](SteadyTime when) {
    if (options.wake) return options.wake(when);
    clocks.sleepUntil(when);
    return false;
  };
  ScheduleEnd end = ScheduleEnd::Stopped;
  if (startRun()) {
    // A ticker: ticks on a fixed grid from now, at most one waiting; missed ones are dropped.
    SteadyTime next = clocks.now() + options.period;
    for (;;) {
      if (options.stop && options.stop(started)) break;
      if (options.settle) workers.WaitIdle();
      bool changed = waitUntil(next);
      // Read on waking, before the run can take any time: how late this tick is.
      SteadyTime now = clocks.now();
      if (changed) {
        SteadyTime at = now + options.changeDelay;
        if (at < next) {  // else the grid's tick comes first, and serves
          while (waitUntil(at)) {
          }
          if (!startRun()) {
            end = ScheduleEnd::CannotRun;
            break;
          }
          continue;
        }
        while (waitUntil(next)) {
        }
        now = clocks.now();
      }
      if (!startRun()) {
        end = ScheduleEnd::CannotRun;
        break;
      }
      next += options.period;
      // Late (a suspend, a stalled thread): one tick now, then the first grid point ahead.
      if (next <= now) next += ((now - next) / options.period + 1) * options.period;
    }
  } else {
    end = ScheduleEnd::CannotRun;
  }
  workers.Finish();
  return end;
}

}  // namespace velto
