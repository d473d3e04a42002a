#include "velto/run/schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "tests/velto/lines.h"
#include "tests/velto/virtual_time.h"

namespace velto {
namespace {

using std::chrono::seconds;

// The schedule in virtual time: `run` records when each run started.
class Schedule : public ::testing::Test {
 protected:
  ScheduleOptions options(uint64_t runs) {
    ScheduleOptions o;
    o.clocks = time.clocks();
    o.stop = [runs](uint64_t started) { return started >= runs; };
    o.settle = true;
    return o;
  }
  std::function<void()> recordStart() {
    return [this] {
      std::lock_guard<std::mutex> hold(lock);
      starts.push_back(time.Seconds());
    };
  }
  VirtualTime time;
  std::mutex lock;
  std::vector<double> starts;
};

TEST_F(Schedule, TheFirstRunIsAtOnceAndTheNextOnAFixedGrid) {
  EXPECT_EQ(RunSchedule(recordStart(), options(4)), ScheduleEnd::Stopped);
  EXPECT_EQ(starts, (std::vector<double>{0, 30, 60, 90}));
}

TEST_F(Schedule, ARunThatOutlastsTicksDropsThemAndKeepsTheGrid) {
  // The second run takes 95 s: the tick at 60 waits, those at 90 and 120 are dropped, the
  // grid stays where it was.
  int n = 0;
  auto run = [&] {
    recordStart()();
    if (++n == 2) time.Advance(seconds(95));
  };
  RunSchedule(run, options(4));
  EXPECT_EQ(starts, (std::vector<double>{0, 30, 125, 150}));
}

TEST_F(Schedule, AClockJumpGivesOneLateTickThenTheGrid) {
  bool jumped = false;
  ScheduleOptions o = options(4);
  o.clocks = time.clocks([&] {
    if (!std::exchange(jumped, true)) time.Advance(seconds(100));  // a suspend before tick one
  });
  RunSchedule(recordStart(), o);
  EXPECT_EQ(starts, (std::vector<double>{0, 100, 120, 150}));
}

TEST_F(Schedule, OverlappingRunsKeepLinesWhole) {
  // No run ends before six have started, so all six write at once.
  CollectedLines log;
  std::mutex gate;
  std::condition_variable opened;
  int begun = 0;
  auto run = [&] {
    {
      std::unique_lock<std::mutex> hold(gate);
      if (++begun == 6) opened.notify_all();
      opened.wait(hold, [&] { return begun >= 6; });
    }
    for (int i = 0; i < 20; ++i) log.logger.Print(succeeded("203.0.113.7", "home.example.org"));
  };
  ScheduleOptions o = options(6);
  o.settle = false;
  EXPECT_EQ(RunSchedule(run, o), ScheduleEnd::Stopped);
  auto lines = log.Take();
  EXPECT_EQ(lines.size(), 120u);
  for (const auto& l : lines) EXPECT_EQ(l, succeeded("203.0.113.7", "home.example.org"));
}

TEST_F(Schedule, StuckRunsBoundTheThreads) {
  // Every run blocks, as on a stderr nobody reads: after eight, ticks start nothing.
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  auto run = [&] {
    std::unique_lock<std::mutex> hold(gate);
    opened.wait(hold, [&] { return open; });
  };
  std::atomic<int> threads{0}, busy{0}, ticks{0};
  ScheduleOptions o;
  o.clocks = time.clocks([&] { ticks++; });
  o.threads = [&, real = DetachedThreads()](std::function<void()> task) {
    threads++;
    return real(std::move(task));
  };
  o.onBusy = [&] { busy++; };
  o.stop = [&](uint64_t) {
    if (ticks < 20) return false;
    std::lock_guard<std::mutex> hold(gate);
    open = true;
    opened.notify_all();
    return true;
  };
  EXPECT_EQ(RunSchedule(run, o), ScheduleEnd::Stopped);
  EXPECT_LE(threads, 8);
  EXPECT_EQ(busy, 21 - 8);  // 21 starts asked for: the first run and 20 ticks
}

TEST_F(Schedule, WithoutThreadsRunsOnItsOwn) {
  ScheduleOptions o = options(3);
  std::thread::id here = std::this_thread::get_id();
  std::vector<std::thread::id> on;
  o.threads = [](std::function<void()>) { return false; };
  EXPECT_EQ(RunSchedule([&] { on.push_back(std::this_thread::get_id()); }, o),
            ScheduleEnd::Stopped);
  EXPECT_EQ(on, (std::vector<std::thread::id>{here, here, here}));
}

TEST_F(Schedule, SaysSoWhenARunCanStartNowhere) {
  ScheduleOptions o = options(3);
  o.threads = [](std::function<void()>) { return false; };
  EXPECT_EQ(RunSchedule([] { throw std::bad_alloc(); }, o), ScheduleEnd::CannotRun);
}

TEST_F(Schedule, AnAddressChangeStartsARunASecondLaterAndTheGridGoesOn) {
  // Changes told at 10 s (a redial's burst: 10.0, 10.4 and 10.9), at 44.5 s, and at 59.5 s,
  // too close to the grid's tick at 60 for a run of its own.
  std::vector<double> changes = {10, 10.4, 10.9, 44.5, 59.5};
  ScheduleOptions o = options(7);
  o.wake = [&](SteadyTime until) {
    double to = std::chrono::duration<double>(until - SteadyTime{}).count();
    if (!changes.empty() && changes.front() < to) {
      time.Advance(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(changes.front() - time.Seconds())));
      changes.erase(changes.begin());
      return true;
    }
    if (until > time.Now()) time.Advance(until - time.Now());
    return false;
  };
  RunSchedule(recordStart(), o);
  EXPECT_EQ(starts, (std::vector<double>{0, 11, 30, 45.5, 60, 90, 120}));
}

}  // namespace
}  // namespace velto
