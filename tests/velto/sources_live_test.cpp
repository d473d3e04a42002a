#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/velto/virtual_time.h"
#include "velto/run/sources.h"
#include "velto/sources/host_addresses.h"

namespace velto {
namespace {

class FileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velto-file-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string folder;
};

TEST_F(FileOnDisk, OnlyASmallRegularFileIsRead) {
  std::string plain = write("wan", "203.0.113.7\n");
  EXPECT_EQ(ReadAddressFile(plain).text, "203.0.113.7\n");
  // Replaced as scripts should, by a rename over it: the next read sees the new one.
  std::string next = write("wan.new", "203.0.113.8\n");
  ASSERT_EQ(std::rename(next.c_str(), plain.c_str()), 0);
  EXPECT_EQ(ReadAddressFile(plain).text, "203.0.113.8\n");
  // A link to a regular file is followed.
  std::string link = folder + "/link";
  ASSERT_EQ(symlink(plain.c_str(), link.c_str()), 0);
  EXPECT_EQ(ReadAddressFile(link).text, "203.0.113.8\n");

  std::string exact = write("exact", std::string(kAddressFileLimit, '#'));
  EXPECT_FALSE(ReadAddressFile(exact).error);
  struct Case {
    std::string path, why;
  } refused[] = {
      {write("big", "203.0.113.7\n" + std::string(5 * 1024, '#')), "larger than 4096 bytes"},
      {folder, "not a regular file"},
      {folder + "/missing", "No such file or directory"},
      {"/dev/zero", "not a regular file"},
  };
  std::string fifo = folder + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string toFifo = folder + "/to-fifo";
  ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
  for (const Case& c : refused) {
    FileReading r = ReadAddressFile(c.path);
    ASSERT_TRUE(r.error) << c.path;
    EXPECT_NE(r.error->message.find(c.why), std::string::npos) << r.error->message;
  }
  // A FIFO nobody writes to, or a link to one, never blocks the run.
  for (const std::string& path : {fifo, toFifo}) {
    FileReading r = ReadAddressFile(path);
    ASSERT_TRUE(r.error) << path;
    EXPECT_NE(r.error->message.find("not a regular file"), std::string::npos);
  }
}

// Written in place or renamed over, the file wakes the daemon; another file beside it does not.
TEST_F(FileOnDisk, AChangeOfTheFileWakesTheWatch) {
  std::string path = write("wan", "203.0.113.7\n");
  AddressWatch watch({}, {path});
  ASSERT_TRUE(watch.Watching());
  auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(200); };
  EXPECT_FALSE(watch.WaitUntil(soon()));
  write("other", "198.51.100.1\n");
  EXPECT_FALSE(watch.WaitUntil(soon()));
  write("wan", "203.0.113.8\n");
  EXPECT_TRUE(watch.WaitUntil(soon()));
  std::string next = write("wan.tmp", "203.0.113.9\n");
  EXPECT_FALSE(watch.WaitUntil(soon()));
  ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
  EXPECT_TRUE(watch.WaitUntil(soon()));
}

// A folder replaced, a mode changed, an edit through a link: each still wakes the watch.
TEST_F(FileOnDisk, TheWatchOutlivesItsFolderAndFollowsALink) {
#ifndef __linux__
  GTEST_SKIP() << "only Linux tells of a file's changes; elsewhere the grid finds them";
#endif
  auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(200); };
  std::string sub = folder + "/run";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  std::string path = sub + "/wan";
  std::ofstream(path) << "203.0.113.7\n";
  // Through a link: the link's folder is watched, and its target's.
  std::string target = write("target", "203.0.113.7\n");
  ASSERT_EQ(symlink(target.c_str(), (sub + "/link").c_str()), 0);
  AddressWatch watch({}, {path, sub + "/link"});
  ASSERT_TRUE(watch.Watching());
  EXPECT_FALSE(watch.WaitUntil(soon()));
  std::ofstream(target) << "203.0.113.8\n";
  EXPECT_TRUE(watch.WaitUntil(soon())) << "an edit of the link's target";
  ::chmod(path.c_str(), 0600);
  EXPECT_TRUE(watch.WaitUntil(soon())) << "a mode changed";
  // The folder replaced whole, as a tmpfs or an rsync does it.
  ASSERT_EQ(std::system(("rm -rf '" + sub + "'").c_str()), 0);
  EXPECT_TRUE(watch.WaitUntil(soon())) << "the folder gone";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  EXPECT_FALSE(watch.WaitUntil(soon()));  // the tick watches it again
  std::ofstream(path) << "203.0.113.9\n";
  EXPECT_TRUE(watch.WaitUntil(soon())) << "a write in the folder made anew";
}

}  // namespace
}  // namespace velto
