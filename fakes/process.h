// Runs a program as a child with a chosen environment and reads what it writes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace velto::fakes {

struct ChildProcess {
  pid_t pid = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  int stuckErrFd = -1;  // with errFull: the read end nobody reads; the caller closes it
};

// How the child's standard descriptors are left: closed, stdout a pipe nobody reads, or stderr
// a pipe already full that nobody reads (each write blocks).
struct ChildStdio {
  bool closeIn = false, closeOut = false, closeErr = false;
  bool outWithoutReader = false;
  bool errFull = false;
};

// Starts the program at `path` with `argv` (argv[0] as given) in `cwd` (empty: this one), with
// exactly `env` ("NAME=value" entries). Streams it cannot read have a descriptor of -1.
ChildProcess StartProcess(const std::string& path, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& cwd = {},
                          const ChildStdio& stdio = {});

struct Finished {
  int exitStatus = -1;  // -1 when ended by a signal
  std::string out, err;
};

// Called with each piece the child writes: stream 1 for its stdout, 2 for its stderr.
using OutputWatch = std::function<void(int stream, std::string_view data)>;

// Reads both streams until `enough(err)` holds or `limit` passes, then sends SIGTERM; or, with
// no `enough`, until the child ends (killed at `limit`). Reaps the child.
Finished CollectProcess(ChildProcess child, std::chrono::milliseconds limit,
                        const std::function<bool(const std::string& err)>& enough = {},
                        const OutputWatch& watch = {});

// Moves this process into a network namespace of its own that holds only a loopback
// interface, which it brings up. False where that cannot be done (not Linux, or no rights).
bool EnterLoopbackOnlyNetwork();

}  // namespace velto::fakes
