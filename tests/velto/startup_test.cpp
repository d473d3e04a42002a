#include "velto/process/startup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace velto
