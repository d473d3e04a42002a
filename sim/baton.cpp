/*
 * Passes one turn among real threads under a single mutex. Run picks a participant whose wake time
 * has come, sets its go flag and sleeps on idle until running is -1 again; Join and WaitUntil
 * block in waitForTurn until picked, and WaitUntil and Leave give the turn back. Virtual time
 * moves only when Run finds nobody ready, or when WaitUntil sees nothing else due first.
 */
#include "sim/baton.h"

#include <vector>

namespace velto::sim {

namespace {
thread_local int self = -1;
}

SteadyTime Baton::Now() const {
  std::lock_guard<std::mutex> hold(lock);
  return now;
}

int Baton::Current() const { return self; }

size_t Baton::Participants() const {
  std::lock_guard<std::mutex> hold(lock);
  return participants.size();
}

void Baton::waitForTurn(std::unique_lock<std::mutex>& hold) {
  Participant& me = participants.at(self);
  me.turn.wait(hold, [&] { return me.go; });
  // Used up here, or this thread's next wait would return without its being chosen.
  me.go = false;
}

void Baton::Join() {
  std::unique_lock<std::mutex> hold(lock);
  self = nextId++;
  participants[self].wake = now;
  joins++;
  joined.notify_all();
  waitForTurn(hold);
}

void Baton::Leave() {
  std::lock_guard<std::mutex> hold(lock);
  participants.erase(self);
  if (running == self) running = -1;
  self = -1;
  idle.notify_one();
}

void Baton::WaitUntil(SteadyTime until) {
  std::unique_lock<std::mutex> hold(lock);
  // Nobody else's turn or the world's comes first: time moves on without a hand-over, as the
  // simulator would have moved it, and this participant goes on.
  bool alone = !poked && (!worldNext || *worldNext > until);
  for (const auto& [id, p] : participants) alone = alone && (id == self || p.wake > until);
  // A tie hands over: with until at 10 and another waking at 10, the draw decides. A deadline
  // already past hands over too, so that now never goes back.
  if (alone && until >= now) {
    now = until;
    return;
  }
  participants.at(self).wake = until;
  running = -1;
  idle.notify_one();
  waitForTurn(hold);
}

void Baton::Poke() {
  std::lock_guard<std::mutex> hold(lock);
  poked = true;
}

void Baton::WaitForJoins(uint64_t n) {
  std::unique_lock<std::mutex> hold(lock);
  joined.wait(hold, [&] { return joins >= n; });
}

void Baton::Run(SteadyTime end, const std::function<std::optional<SteadyTime>(SteadyTime)>& world,
                bool untilEmpty) {
  std::unique_lock<std::mutex> hold(lock);
  worldNext = now;
  std::optional<SteadyTime> calledAt;
  for (;;) {
    idle.wait(hold, [&] { return running == -1; });
    if (poked || (worldNext && *worldNext <= now && calledAt != now)) {  // once for each moment
      calledAt = now;
      poked = false;
      // world may call Now or Poke, which take this same mutex. poked is cleared before the call,
      // so a Poke during it brings another.
      hold.unlock();
      std::optional<SteadyTime> next = world(now);
      hold.lock();
      worldNext = next;
      continue;
    }
    std::vector<int> ready;
    std::optional<SteadyTime> next;
    if (worldNext && *worldNext > now) next = worldNext;
    for (const auto& [id, p] : participants) {
      if (p.wake <= now) ready.push_back(id);
      if (!next || p.wake < *next) next = p.wake;
    }
    if (!ready.empty()) {
      // The map yields ids in rising order, so the same draw picks the same thread; a lone one
      // uses up no draw.
      running = ready.size() == 1 ? ready[0] : ready[choose() % ready.size()];
      Participant& chosen = participants.at(running);
      chosen.go = true;
      chosen.turn.notify_one();
      continue;
    }
    if (untilEmpty && participants.empty()) return;
    if (!next || *next > end) return;
    now = *next;
  }
}

}  // namespace velto::sim
