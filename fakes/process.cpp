/*
 * Starts a child with pipes for its output, drains them while it runs, and reaps it. StartProcess
 * hands over the pid and the read ends; CollectProcess closes each at its end of file, so a child
 * can be collected once. One further helper changes the calling process's own network.
 */
#include "fakes/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#ifdef __linux__
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>
#endif

namespace velto::fakes {

ChildProcess StartProcess(const std::string& path, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& cwd,
                          const ChildStdio& stdio) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  if (stdio.errFull) {
    // Non-blocking for the fill, or the write that finds the pipe full would wait forever with
    // nobody reading.
    int flags = ::fcntl(err[1], F_GETFL);
    ::fcntl(err[1], F_SETFL, flags | O_NONBLOCK);
    char fill[4096] = {};
    while (::write(err[1], fill, sizeof fill) > 0) {
    }
    ::fcntl(err[1], F_SETFL, flags);  // blocking again: the child's writes wait
  }
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) vars.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  vars.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    ::close(out[1]);
    ::close(err[1]);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, STDIN_FILENO);
    // A number of 0 to 2 is itself a standard stream and has to stay open.
    if (devnull > STDERR_FILENO) ::close(devnull);
    // Exit status 126 tells a failed chdir from a failed execve, which gives 127. _exit keeps the
    // parent's exit handlers from running in the child.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (stdio.closeIn) ::close(STDIN_FILENO);
    if (stdio.closeOut) ::close(STDOUT_FILENO);
    if (stdio.closeErr) ::close(STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
#ifdef VELTO_EMULATOR
    // A cross-built program: the emulator runs it, under the argv[0] it was given.
    std::vector<char*> emulated = {const_cast<char*>(VELTO_EMULATOR), const_cast<char*>("-0"),
                                   args[0], const_cast<char*>(path.c_str())};
    emulated.insert(emulated.end(), args.begin() + 1, args.end());
    ::execve(VELTO_EMULATOR, emulated.data(), vars.data());
#else
    ::execve(path.c_str(), args.data(), vars.data());
#endif
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (stdio.closeOut || stdio.outWithoutReader) ::close(std::exchange(out[0], -1));
  if (stdio.closeErr) ::close(std::exchange(err[0], -1));
  // err[0] stays open as stuckErrFd, since closing it would make the child's writes fail instead
  // of block.
  if (stdio.errFull) return {pid, out[0], -1, err[0]};
  return {pid, out[0], err[0]};
}

// Needs the pid of a successful start: -1 means any child to waitpid and every process it may
// signal to kill.
Finished CollectProcess(ChildProcess child, std::chrono::milliseconds limit,
                        const std::function<bool(const std::string&)>& enough,
                        const OutputWatch& watch) {
  Finished f;
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{child.stdoutFd, POLLIN, 0}, {child.stderrFd, POLLIN, 0}};
  bool signalled = false, reaped = false;
  int status = 0;
  int open = (child.stdoutFd >= 0) + (child.stderrFd >= 0);
  for (;;) {
    if (open == 0) {  // nothing left to read: wait for the end, or for `enough`
      if (signalled) break;
      if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
        reaped = true;
        break;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!signalled && (left.count() <= 0 || (enough && enough(f.err)))) {
      ::kill(child.pid, SIGTERM);
      signalled = true;
      // The child gets 5 seconds to end by itself; `left` is now measured to this deadline, after
      // which a quiet poll brings SIGKILL.
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      continue;
    }
    // Kept between 1 and 100 ms: with 5000 left it waits at most 100, then `enough` and the
    // child's end are looked at again. With both streams closed this is a plain sleep.
    int ready =
        ::poll(fds, 2, static_cast<int>(std::max<long>(1, std::min<long>(left.count(), 100))));
    if (ready <= 0) {
      if (signalled && left.count() <= 0) ::kill(child.pid, SIGKILL);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? f.out : f.err).append(buf, static_cast<size_t>(n));
      if (watch) watch(i + 1, std::string_view(buf, static_cast<size_t>(n)));
    }
  }
  // A child can be reaped once, so this is skipped when the loop has done it.
  if (!reaped) ::waitpid(child.pid, &status, 0);
  f.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return f;
}

bool EnterLoopbackOnlyNetwork() {
#ifdef __linux__
  // Moves the calling thread only, so call it before others start.
  if (::unshare(CLONE_NEWNET) != 0) return false;
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  // From here on a false return does not undo the move.
  if (s < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  ::close(s);
  return ok;
#else
  return false;
#endif
}

}  // namespace velto::fakes
