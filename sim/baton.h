// Real threads, one at a time, in virtual time: each waits at the seams (an exchange, a sleep)
// until the simulator chooses it, from the seed, among those whose time has come. The daemon's
// own threads and locks then interleave the same way at every replay of a seed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>

#include "velto/base/clock.h"

namespace velto::sim {

class Baton {
 public:
  explicit Baton(uint64_t seed) : choose(seed) {}

  SteadyTime Now() const;
  // The calling thread's participant number, or -1 for a thread that is none.
  int Current() const;

  // The calling thread becomes a participant, ready now, and waits until it is chosen.
  void Join();
  // The calling participant stops being one; the next may be chosen.
  void Leave();
  // The calling participant waits until virtual time reaches `until` and it is chosen again.
  void WaitUntil(SteadyTime until);
  // The world is called again at this moment, before anyone else runs: something it serves
  // (the notifier's queue) may have changed.
  void Poke();
  // Waits (in real time, keeping the baton) until `n` threads have joined since the start.
  void WaitForJoins(uint64_t n);

  // The simulator's loop: chooses participants, one at a time, and moves time to the next
  // wake-up, until time would pass `end` or no participant is left (with `untilEmpty`).
  // `world(now)` runs whenever time has moved (and first at once), while no participant runs;
  // it does what falls due and returns when it next wants to be called.
  void Run(SteadyTime end, const std::function<std::optional<SteadyTime>(SteadyTime)>& world,
           bool untilEmpty = false);

  // Participants now, and the most there ever were at once.
  size_t Participants() const;

 private:
  struct Participant {
    SteadyTime wake{};
    bool go = false;
    std::condition_variable turn;  // its own, so that a hand-over wakes one thread
  };
  void waitForTurn(std::unique_lock<std::mutex>& hold);

  mutable std::mutex lock;
  std::condition_variable idle, joined;  // nobody runs; a thread joined
  std::optional<SteadyTime> worldNext;
  std::map<int, Participant> participants;
  int running = -1;
  bool poked = false;
  int nextId = 0;
  uint64_t joins = 0;
  SteadyTime now{};
  std::mt19937_64 choose;
};

}  // namespace velto::sim
