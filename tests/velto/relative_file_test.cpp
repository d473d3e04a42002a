/*
 * Checks how velto finds its own executable, from argv[0] and the search path or from the system,
 * and how it derives from that the path of a file lying beside it.
 */
#include "velto/process/relative_file.h"

#include <gtest/gtest.h>

#include <set>

namespace velto {
namespace {

TEST(DirName, CleansTheDirectoryPart) {
  struct Case {
    std::string_view path, dir;
  } cases[] = {
      {"/usr/local/bin/velto", "/usr/local/bin"},
      {"/velto", "/"},
      {"velto", "."},
      {"./velto", "."},
      {"a//b/./c/../velto", "a/b"},
      {"/../velto", "/"},
      {"../../velto", "../.."},
      {"", "."},
      {"/a/b/", "/a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(DirName(c.path), c.dir) << c.path;
}

// Without a known executable the bare name is returned, which leaves it to the working directory;
// a bare executable name gives the directory «.» and so «./velto.ini».
TEST(RelativeFile, PutsTheNameBesideTheExecutable) {
  EXPECT_EQ(RelativeFile("velto.ini", std::string("/usr/local/bin/velto")),
            "/usr/local/bin/velto.ini");
  EXPECT_EQ(RelativeFile("velto.ini", std::string("/velto")), "/velto.ini");
  EXPECT_EQ(RelativeFile("velto.ini", std::string("velto")), "./velto.ini");
  EXPECT_EQ(RelativeFile("velto.ini", std::nullopt), "velto.ini");
}

TEST(ResolveArgv0, FollowsTheShellsLookup) {
  // The set holds «./velto» and not «/home/u/velto»: for an empty path element the check is made
  // on the relative name, and the result is then given under the working directory. A name with a
  // slash skips the path altogether.
  std::set<std::string> runnable = {"/opt/velto/velto", "/home/u/bin/velto", "./velto"};
  auto exists = [&](const std::string& p) { return runnable.count(p) > 0; };
  struct Case {
    std::string_view argv0, path;
    std::optional<std::string> found;
  } cases[] = {
      {"/opt/velto/velto", "", "/opt/velto/velto"},
      {"bin/velto", "", "/home/u/bin/velto"},
      {"../u/./bin/velto", "", "/home/u/bin/velto"},
      {"velto", "/usr/bin:/opt/velto:/home/u/bin", "/opt/velto/velto"},
      {"velto", "/usr/bin:/home/u/bin/", "/home/u/bin/velto"},
      {"velto", "/usr/bin::/opt/velto", "/home/u/velto"},  // empty element: the working dir
      {"velto", "/usr/bin", std::nullopt},
      {"", "/opt/velto", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveArgv0(c.argv0, c.path, "/home/u", exists), c.found)
        << c.argv0 << " " << c.path;
}

TEST(ExecutablePath, FindsThisTestProgram) {
  auto path = ExecutablePath("velto_tests");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "velto_tests");
}

}  // namespace
}  // namespace velto
