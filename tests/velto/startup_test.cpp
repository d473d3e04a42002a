/*
 * Checks two things a process settles as it starts: that its memory stays out of core dumps, and
 * that a time zone setting the system cannot honour is reported. The first runs in a forked child,
 * which hands its verdict back as an exit status. The second looks zones up in a throwaway folder
 * passed as an argument, where Asia/Shanghai is the one zone present.
 */
#include "velto/process/startup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace velto {
namespace {

// In a child of its own: what it settles cannot be undone in the test process.
TEST(Startup, AProcessHoldingTheSecretsMakesNoCoreAndCannotBeDumped) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KeepSecretsOutOfCores();
    struct rlimit core {};
    // Both limits have to be zero: with a hard limit above zero the process could raise the soft
    // one again.
    bool noCore = ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 && core.rlim_max == 0;
#ifdef __linux__
    bool undumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    bool undumpable = true;
#endif
    ::_exit(noCore && undumpable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so WIFEXITED comes first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Startup, ATimeZoneTheSystemLacksIsSaidRatherThanSilentlyUtc) {
  char pattern[] = "/tmp/velto-zones-XXXXXX";
  std::string zones = ::mkdtemp(pattern);
  ::mkdir((zones + "/Asia").c_str(), 0755);
  // An empty file is enough: the zone counts as present by its path, not by its contents.
  std::fclose(std::fopen((zones + "/Asia/Shanghai").c_str(), "w"));
  struct {
    const char* tz;
    bool said;
  } cases[] = {
      {"Asia/Shanghai", false},
      {":Asia/Shanghai", false},
      {"Asia/Harbin", true},
      {"Shanghai", true},
      {"CST-8", false},
      {"UTC0", false},
      {"<+08>-8", false},
      {"", false},
      {"/etc/no-such-zone", true},
      {"Europe/Nowhere-1", true},
  };
  for (const auto& c : cases) {
    std::string said = TimeZoneProblem(c.tz, zones.c_str());
    EXPECT_EQ(!said.empty(), c.said) << c.tz << ": " << said;
  }
  EXPECT_EQ(TimeZoneProblem("Asia/Harbin", zones.c_str()),
            "TZ \"Asia/Harbin\" names a zone this system does not have (no " + zones +
                "/Asia/Harbin): the log's times are UTC");
  EXPECT_EQ(TimeZoneProblem(nullptr, zones.c_str()), "");
  std::system(("rm -rf " + zones).c_str());
}

}  // namespace
}  // namespace velto
