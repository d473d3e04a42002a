// The status file: each run's state in Prometheus's text format, for node_exporter's textfile
// collector, LuCI or a script. No port is opened; nothing secret is written.
#pragma once

#include <mutex>
#include <string>

#include "velto/base/atomic_file.h"
#include "velto/base/clock.h"
#include "velto/config/config.h"
#include "velto/run/run.h"

namespace velto {

// The file's text, and the same without the lines that only time moves (the times and the run
// count): what decides whether it is worth a write.
struct StatusText {
  std::string text, substance;
};

// The state as it stands, under the state's lock: per name and type its last success and
// change, the address it holds (only while it does not fail and no run has it in flight),
// its failures in a row and the hold that covers it; per source and family the last answer;
// and velto's start, version and runs.
StatusText RenderStatus(const Config& config, const RunState& state, WallTime started,
                        SteadyTime now, WallTime wall);

// The file and what its writes were, shared by the runs.
struct StatusFile {
  std::string path;
  FileWriter write = WriteFileAtomically;
  WallTime started{};
  std::mutex lock;
  std::string substance;  // of the last write
  WallTime written{};     // when; the epoch: never
  bool failing = false;   // the last write failed (said once)
};

// Only the times moved: written at most this often, so that a file on flash is not worn.
inline constexpr std::chrono::seconds kStatusTimesEvery{60};

// After a run: writes the file when its substance changed, or when only the times moved and
// kStatusTimesEvery has passed. Returns the line to say when a write fails after one that did
// not (once a spell), else empty.
std::string WriteStatus(StatusFile& file, const Config& config, RunState& state,
                        const Clocks& clocks);

}  // namespace velto
