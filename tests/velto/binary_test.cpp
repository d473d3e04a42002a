// The shipped binary, run as a user would run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/fakes/process.h"
#include "tests/fakes/proxy.h"
#include "tests/velto/world.h"
#include "velto/settings.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using fakes::CollectProcess;
using fakes::StartProcess;

// The build passes the path in as a macro. It serves as the program to start, as argv[0], and as
// the place whose folder the usage text names.
const std::string kBinary = VELTO_BINARY;

// The whole standard output these tests expect, even where the options are wrong; log lines and
// usage text go to standard error. It is built from the settings, so a change there needs no
// change here.
std::string banner() {
  // Parentheses, not braces: with braces the string would hold the two characters of code 40 and
  // '-', not forty dashes.
  std::string rule(40, '-');
  return std::string("welcome to our website ") + settings::kWebsite + "\n" + rule + "\n" +
         "腾讯扣扣：" + settings::kImNumber + "\n" + "电子邮箱：" + settings::kEmail + "\n" + rule +
         "\n";
}

// For runs that end by themselves, within ten seconds. The environment holds PATH alone, so no
// proxy, time zone or certificate setting of the calling shell reaches the binary.
fakes::Finished runQuick(const std::vector<std::string>& args, const std::string& path = kBinary) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  return CollectProcess(StartProcess(path, argv, {"PATH=/usr/bin:/bin"}), std::chrono::seconds(10));
}

// The program is named as argv[0] gave it, and the default config path lies in dir, the binary's
// own folder.
std::string usage(const std::string& program, const std::string& dir) {
  return "Usage of " + program + ":\n  -c string\n    \t (default \"" + dir + "/velto.ini\")\n";
}

// A file that is not there, an empty path and a folder are all treated as no config: status 0 and
// not a word on standard error.
TEST(Binary, PrintsTheBannerAndStopsQuietlyWithoutAConfig) {
  for (auto args : {std::vector<std::string>{"-c", "/nonexistent/velto.ini"},
                    std::vector<std::string>{"-c="}, std::vector<std::string>{"-c", "/"}}) {
    fakes::Finished f = runQuick(args);
    EXPECT_EQ(f.exitStatus, 0);
    EXPECT_EQ(f.out, banner());
    EXPECT_EQ(f.err, "");
  }
}

// The credential is complete, but nothing stands between the brackets of [domain<>], so the
// section does not count and there is no name to keep.
TEST(Binary, StopsQuietlyWithCredentialsButNoDomain) {
  std::string dir = fakes::MakeTempDir();
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // binary opens the file.
  std::ofstream(dir + "/velto.ini")
      << "[common]\nid = 1\ntoken = secret-token\n[domain<>]\ndomain=a\nprefix=b\n";
  fakes::Finished f = runQuick({"-c", dir + "/velto.ini"});
  EXPECT_EQ(f.exitStatus, 0);
  EXPECT_EQ(f.out, banner());
  EXPECT_EQ(f.err, "");
  fs::remove_all(dir);
}

// Asking for help also ends with status 2, with the usage text alone. Other mistakes put one line
// before it. The banner is printed in each case.
TEST(Binary, OptionErrorsGiveUsageAndStatusTwo) {
  std::string dir = fs::path(kBinary).parent_path().string();
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;  // before the usage text; empty for help
  } cases[] = {
      {{"-h"}, ""},
      {{"--help"}, ""},
      {{"-help=x"}, ""},
      {{"-x"}, "flag provided but not defined: -x\n"},
      {{"-c"}, "flag needs an argument: -c\n"},
      {{"---c"}, "bad flag syntax: ---c\n"},
  };
  for (const auto& c : cases) {
    fakes::Finished f = runQuick(c.args);
    EXPECT_EQ(f.exitStatus, 2) << c.args[0];
    EXPECT_EQ(f.out, banner()) << c.args[0];
    EXPECT_EQ(f.err, c.firstLine + usage(kBinary, dir)) << c.args[0];
  }
}

// The fakes and the binary in a network of their own: the binary's two fixed endpoints are
// reached through a loopback proxy that answers as the echo service and tunnels to the fake API.
class Shipped : public LoopbackWorld {
 protected:
  // The order matters. The network is entered first, so that sockets opened by
  // LoopbackWorld::SetUp belong to it, and the proxy comes after, because it needs the API's port.
  // Its callback reads the echo address at each request.
  void SetUp() override {
    // Where it can be had (root on Linux), a namespace holding only loopback; the proxy
    // variables below keep the binary on loopback either way.
    isolated = fakes::EnterLoopbackOnlyNetwork();
    LoopbackWorld::SetUp();
    proxy =
        std::make_unique<fakes::FakeProxy>(api->Port(), [this] { return echo->Address() + "\n"; });
    api->AddRecord("example.org", {"11", "home", "A", "198.51.100.4"});
    api->AddRecord("example.org", {"12", "www", "A", "203.0.113.7"});
    configPath = dir + "/velto.ini";
    std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\n\n"
                                 "[domain<1>]\ndomain = example.org\nprefix = home\n\n"
                                 "[domain<2>]\ndomain = example.org\nprefix = www\n";
  }
  // The proxy goes first: its callback reads echo and its tunnels lead to api, and both belong to
  // the base class.
  void TearDown() override {
    proxy.reset();
    LoopbackWorld::TearDown();
  }
  // SSL_CERT_FILE must stay last, because a test below replaces env.back() to take the trusted
  // certificate away. The leading bin folder in PATH is where another test puts its copy of the
  // binary.
  std::vector<std::string> environment() const {
    std::string at = "http://127.0.0.1:" + std::to_string(proxy->Port());
    return {"PATH=" + dir + "/bin:/usr/bin:/bin", "TZ=UTC0", "HTTP_PROXY=" + at,
            "HTTPS_PROXY=" + at, "SSL_CERT_FILE=" + pki.caFile};
  }

  bool isolated = false;
  std::unique_ptr<fakes::FakeProxy> proxy;
  std::string configPath;
};

// Checks that each line starts with a time stamp and returns the lines without it, line feeds
// kept. The stamp takes 10 characters for the date, 8 for the time and 2 spaces, 20 in all.
std::vector<std::string> logMessages(const std::string& err) {
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t lf; (lf = err.find('\n', at)) != std::string::npos; at = lf + 1) {
    std::string line = err.substr(at, lf - at + 1);
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    // A line shorter than the stamp is kept whole, since substr(20) would throw on it. The
    // expectation above has already failed by then.
    out.push_back(line.size() >= 20 ? line.substr(20) : line);
  }
  // After the loop, at stands behind the last line feed, so anything beyond it is an unfinished
  // line.
  EXPECT_EQ(at, err.size()) << "a line without its line feed";
  return out;
}

// Counts occurrences that do not overlap. The text sought must not be empty, or the position would
// never advance.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST_F(Shipped, UpdatesThenReportsNoChangeThirtySecondsLater) {
#ifdef VELTO_SANITIZED
  GTEST_SKIP() << "waits out the real 30-second period: the plain build runs it";
#endif
  const std::string noChange = "公网IP：203.0.113.7，没有变化\n";
  // The process is ended as soon as the no-change line appears; 50 seconds leaves room for the
  // 30-second period and both runs.
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(50),
      [&](const std::string& err) { return err.find(noChange) != std::string::npos; });
  EXPECT_EQ(f.out, banner());
  EXPECT_EQ(logMessages(f.err),
            (std::vector<std::string>{"公网IP：203.0.113.7，域名记录：home.example.org，刷新成功\n",
                                      "公网IP：203.0.113.7，域名记录：www.example.org，刷新成功\n",
                                      noChange}));
  EXPECT_EQ(api->ValueOf("example.org", "11"), "203.0.113.7");

  auto seen = api->Requests();
  ASSERT_EQ(seen.size(), 3u);  // List and Ddns for home, List for www; nothing on no change
  EXPECT_EQ(seen[1].path, "/Record.Ddns");
  EXPECT_EQ(seen[1].body,
            "domain=example.org&format=json&login_token=12345%2C0123456789abcdef&record_id=11&"
            "record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&value=203.0.113.7");
  EXPECT_EQ(seen[0].userAgent,
            std::string("velto/") + settings::kVersion + " (" + settings::kEmail + ")");
  auto lines = proxy->RequestLines();
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  // One echo request for each of the two runs. Tunnels are only counted as at least one, since
  // several API requests may share a connection.
  EXPECT_EQ(count(joined, std::string("GET ") + settings::kEchoUrl + " HTTP/1.1\n"), 2u) << joined;
  EXPECT_GE(count(joined, "CONNECT dnsapi.cn:443 HTTP/1.1\n"), 1u) << joined;
  EXPECT_EQ(f.err.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(f.out.find("0123456789abcdef"), std::string::npos);
  if (!isolated) GTEST_LOG_(INFO) << "no network namespace here; the proxies kept it on loopback";
}

TEST_F(Shipped, FindsTheConfigBesideItselfWhenStartedThroughPath) {
  fs::create_directories(dir + "/bin");
  fs::copy_file(kBinary, dir + "/bin/velto");
  // A rename, not a copy: the config is then found neither at its old place nor in the working
  // directory, only beside the binary. argv[0] is a bare name, so it does not tell the folder.
  fs::rename(configPath, dir + "/bin/velto.ini");
  fs::create_directories(dir + "/elsewhere");
  fakes::Finished f = CollectProcess(
      StartProcess(dir + "/bin/velto", {"velto"}, environment(), dir + "/elsewhere"),
      std::chrono::seconds(20), [](const std::string& err) { return count(err, "\n") >= 2; });
  EXPECT_EQ(f.out, banner());
  EXPECT_EQ(count(f.err, "刷新成功\n"), 2u) << f.err;
}

TEST_F(Shipped, AnUntrustedApiCertificateFailsEveryRecordAndItRunsOn) {
  std::vector<std::string> env = environment();
  // An empty certificate list: the TLS handshake with the API fails, so no request arrives there.
  // The address is still learnt, because the echo service is asked over plain HTTP.
  env.back() = "SSL_CERT_FILE=/dev/null";
  fakes::Finished f = CollectProcess(StartProcess(kBinary, {kBinary, "-c", configPath}, env),
                                     std::chrono::seconds(20),
                                     [](const std::string& err) { return count(err, "\n") >= 2; });
  EXPECT_EQ(logMessages(f.err), (std::vector<std::string>{
                                    "公网IP：203.0.113.7，域名记录：home.example.org，刷新失败\n",
                                    "公网IP：203.0.113.7，域名记录：www.example.org，刷新失败\n"}));
  EXPECT_EQ(f.exitStatus, -1);  // still running until the test ended it
  EXPECT_TRUE(api->Requests().empty());
}

}  // namespace
}  // namespace velto
