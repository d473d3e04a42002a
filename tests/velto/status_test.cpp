/*
 * Checks the status text a monitor reads and how it gets to disk. StatusWorld holds a config, a
 * run state and clocks that move when a test advances them, and render turns these into text.
 * WriteStatus sends such text to a callback that a test can make refuse; one StatusFile passes
 * through all the steps, so their order matters. AtomicFile tries the real file writing in a
 * temporary folder.
 */
#include "velto/run/status.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/velto/virtual_time.h"
#include "velto/base/settings.h"

namespace velto {
namespace {

// A file that cannot be opened gives an empty string rather than an error, so a missing golden
// file shows up as a mismatch of the texts.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two names, one on both types, in every state a monitor must tell apart: holding, failing,
// held by a refusal of its domain, and not yet tried; sources that answered and one that never.
struct StatusWorld {
  Config config;
  RunState state;
  VirtualTime time;
  // Built from time, so it has to be declared after it: members are initialised in the order of
  // declaration.
  Clocks clocks = time.virtualWall();
  StatusWorld() {
    config.LoginToken = "12345,t0ken5ecretf0rthestatus";
    config.Notify.url = "https://ntfy.sh/velto-topic-n0t-for-monitors";
    DomainConfig home{"example.org", "home"};
    home.Section = "domain<home>";
    DomainConfig nas{"example.net", "nas", {"A", "AAAA"}};
    nas.Section = "domain<\"nas\" \\ lan>";  // what a label must escape
    config.DomainList = {home, nas};
    // Moving on two hours first leaves room for the times below, up to an hour back, to fall after
    // the world's start.
    time.Advance(std::chrono::hours(2));
    WallTime wall = clocks.wall();
    SteadyTime now = clocks.now();
    state.runs = 240;
    // The names go by their place in DomainList: index 0 is home.example.org and index 1 is
    // nas.example.net, in both types.
    state.a.names.resize(2);
    state.aaaa.names.resize(2);
    NameState& h = state.a.names[0];
    h.held = "203.0.113.7";
    h.lastSuccess = wall - std::chrono::seconds(30);
    h.lastChange = wall - std::chrono::hours(1);
    NameState& n4 = state.a.names[1];
    n4.held = "198.51.100.4";  // what it held before it began to fail
    n4.failures = 3;
    n4.lastSuccess = wall - std::chrono::minutes(20);
    // The refusal is filed under the domain, not the name, and its end is on the steady clock,
    // while the successes and changes above are wall times.
    state.domains["example.net"] = {true, now + std::chrono::minutes(30), std::chrono::minutes(30),
                                    "-7"};
    state.a.sources["web"].lastAnswer = wall - std::chrono::seconds(30);
    // The subscript alone creates the entry. With no lastAnswer set it stands for the source that
    // never answered.
    state.aaaa.sources["interface wan0"];
  }
  std::string render() {
    // Takes off the two hours the constructor advanced, which gives the wall time the world began
    // at as long as the test has not moved the clock itself.
    return RenderStatus(config, state, clocks.wall() - std::chrono::hours(2), clocks.now(),
                        clocks.wall())
        .text;
  }
};

TEST(Status, TheTextIsPrometheusExpositionAndHoldsNoSecret) {
  StatusWorld w;
  std::string text = w.render();
  std::string golden = fileText(VELTO_TEST_DATA "/status/status.prom");
  std::string version = std::string("version=\"") + settings::kVersion + "\"";
  // The golden file keeps a placeholder for the version, so a new release does not change it. The
  // 11 characters replaced are version="@" with both quotes.
  if (size_t at = golden.find("version=\"@\""); at != std::string::npos)
    golden.replace(at, 11, version);
  EXPECT_EQ(text, golden);
  // Fragments are searched for, so a token or topic that is cut short or split at the comma is
  // still caught.
  for (const char* secret : {"t0ken5ecret", "n0t-for-monitors", "ntfy", "12345,"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(Status, NoAddressIsClaimedForANameInFlightOrFailing) {
  StatusWorld w;
  w.state.a.names[0].taken = true;  // a run has it: its record may be changing
  std::string text = w.render();
  EXPECT_EQ(text.find("velto_record_address{"), std::string::npos) << text;
  w.state.a.names[0].taken = false;
  // Once the name is released the same held address is shown again, so the flag hides it without
  // erasing it.
  EXPECT_NE(w.render().find("name=\"home.example.org\",type=\"A\",address=\"203.0.113.7\"} 1"),
            std::string::npos);
}

TEST(Status, WrittenWhenItChangesAndForTheTimesOnlyOnceAMinute) {
  StatusWorld w;
  w.config.StatusFile = "/run/velto/status.prom";
  std::vector<std::string> writes;
  std::optional<std::string> refusal;
  StatusFile file;
  file.path = w.config.StatusFile;
  // Stands in for the disk. A refused text is not added to writes, so the size of writes counts
  // the successes.
  file.write = [&](const std::string& path, std::string_view text) {
    EXPECT_EQ(path, "/run/velto/status.prom");
    if (!refusal) writes.emplace_back(text);
    return refusal;
  };
  using std::chrono::seconds;
  // The first write is at 0 s. Changed times alone are held back at 30 s and 59 s and go out at 61
  // s, while a new address one second later is written at once. A successful write in between
  // makes the next refusal worth saying again.
  struct Step {
    const char* what;
    seconds after;
    std::function<void(RunState&)> change;
    bool written;
    const char* said = "";
  } steps[] = {
      {"the first run", seconds(0), nullptr, true},
      {"the next, nothing new", seconds(30), [](RunState& s) { s.runs++; }, false},
      {"the times only, within the minute", seconds(29), [](RunState& s) { s.runs++; }, false},
      {"the times only, a minute on", seconds(2), [](RunState& s) { s.runs++; }, true},
      {"a name set", seconds(1), [](RunState& s) { s.a.names[0].held = "203.0.113.8"; }, true},
      {"a failure more", seconds(1), [](RunState& s) { s.a.names[1].failures++; }, true},
      {"an unwritable file", seconds(1), [](RunState& s) { s.a.names[1].failures++; }, false,
       "the status file is not written: cannot create a file beside /run/velto/status.prom: "
       "Permission denied"},
      {"and again: said once", seconds(90), [](RunState& s) { s.runs++; }, false},
      {"written again", seconds(1), nullptr, true},
      {"unwritable once more: said again", seconds(1),
       [](RunState& s) { s.a.names[1].failures = 0; }, false,
       "the status file is not written: cannot create a file beside /run/velto/status.prom: "
       "Permission denied"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    w.time.Advance(s.after);
    if (s.change) s.change(w.state);
    // A refused write is expected wherever a message is, and also in the repeat step, which is
    // refused but expects silence. That step is found by its name, so the two strings must stay
    // equal.
    bool refused =
        std::string_view(s.said).size() > 0 || std::string_view(s.what) == "and again: said once";
    refusal = refused ? std::optional<std::string>(
                            "cannot create a file beside /run/velto/status.prom: Permission denied")
                      : std::nullopt;
    // The growth of writes tells whether this step wrote, whatever the earlier ones did.
    size_t before = writes.size();
    EXPECT_EQ(WriteStatus(file, w.config, w.state, w.clocks), s.said);
    EXPECT_EQ(writes.size() - before, s.written ? 1u : 0u);
  }
  ASSERT_FALSE(writes.empty());
  // The count starts at 240 and four steps add one each. The last text that got through is from
  // the step written again, since the final step is refused.
  EXPECT_NE(writes.back().find("velto_runs_total 244"), std::string::npos) << writes.back();
}

// Gives each test a fresh folder and removes it afterwards, so entries can be compared with an
// exact list.
class AtomicFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velto-status-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    // With no open folder the condition is null at once and the list comes back empty, without a
    // call to readdir.
    while (dirent* e = d ? readdir(d) : nullptr)
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
        out.push_back(e->d_name);
    if (d) closedir(d);
    return out;
  }
  std::string dir;
};

TEST_F(AtomicFile, ReplacesTheOldFileWholeAndLeavesNothingBeside) {
  std::string path = dir + "/status.prom";
  // The unnamed stream is closed at the end of this statement, so the text is on file before the
  // mode is changed. The old text is the longer one, so that a write without truncation would
  // leave a tail.
  std::ofstream(path) << "old text, longer than the new one\n";
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(WriteFileAtomically(path, "new\n"), std::nullopt);
  EXPECT_EQ(fileText(path), "new\n");
  struct stat st {};
  // The file starts with mode 0600 and has to end with 0644, so the mode of the old file is not
  // carried over.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "a monitor of another user reads it";
  EXPECT_EQ(entries(), std::vector<std::string>{"status.prom"});
}

TEST_F(AtomicFile, AFileItCannotPutLeavesWhatWasThere) {
  // The two cases fail at different stages: one before a temporary file can exist, the other at
  // the rename, when a temporary file has to be removed again.
  struct {
    const char* name;
    std::string path;
    const char* why;
  } cases[] = {
      {"a folder that is not there", dir + "/missing/status.prom", "cannot create a file beside"},
      {"a folder in the file's place", dir + "/taken", "cannot rename over"},
  };
  ::mkdir((dir + "/taken").c_str(), 0755);
  for (const auto& c : cases) {
    std::optional<std::string> why = WriteFileAtomically(c.path, "text\n");
    ASSERT_TRUE(why) << c.name;
    EXPECT_NE(why->find(c.why), std::string::npos) << c.name << ": " << *why;
    EXPECT_NE(why->find(c.path), std::string::npos) << c.name << ": " << *why;
  }
  // The failed write must not create the missing folder either.
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"}) << "no temporary file left";
}

}  // namespace
}  // namespace velto
