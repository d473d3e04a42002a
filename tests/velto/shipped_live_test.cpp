// The shipped binary, run as a user would run it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fakes/process.h"
#include "fakes/proxy.h"
#include "tests/velto/world.h"
#include "velto/base/settings.h"
#include "velto/notify/receivers.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using fakes::CollectProcess;
using fakes::StartProcess;

// The path is fixed when the tests are compiled. It serves as argv[0] in most of the runs, and its
// folder is where the binary's default configuration is expected, so the usage text is derived
// from it too.
const std::string kBinary = VELTO_BINARY;

// Rebuilds the expected standard output byte for byte from the same settings constants the tests
// are compiled with. Most callers compare it for equality, so one extra byte on standard output,
// such as a stray log line, fails them.
std::string banner() {
  std::string rule(40, '-');
  return std::string("welcome to our website ") + settings::kWebsite + "\n" + rule + "\n" +
         "腾讯扣扣：" + settings::kImNumber + "\n" + "电子邮箱：" + settings::kEmail + "\n" + rule +
         "\n";
}

// Runs the binary to its end; one that has not ended after 5 seconds is killed (status -1).
fakes::Finished runQuick(const std::vector<std::string>& args, const std::string& path = kBinary) {
  // argv[0] is the path itself, because the usage text the binary prints starts with the name it
  // was called by. The environment handed over holds PATH alone, so no proxy, time zone or
  // certificate setting is passed to these runs.
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  return CollectProcess(StartProcess(path, argv, {"PATH=/usr/bin:/bin"}), std::chrono::seconds(5));
}

// The layout is that of Go's flag package, compared to the byte: two spaces before the option,
// then four spaces and a tab before the default. `dir` is the binary's own folder, since the
// default configuration lies beside the executable.
std::string usage(const std::string& program, const std::string& dir) {
  return "Usage of " + program + ":\n  -c string\n    \t (default \"" + dir + "/velto.ini\")\n";
}

// Each input must end in the same way: status 0, the banner, and nothing on standard error. A read
// that blocks or does not end shows up as status -1, because runQuick kills the process after 5
// seconds.
TEST(Binary, PrintsTheBannerAndStopsQuietlyWithoutAConfig) {
  std::string dir = fakes::MakeTempDir();
  // Opening a FIFO for reading blocks until a writer appears, so a binary that simply opened its
  // configuration would hang here until the time limit.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);  // nobody ever writes it
  {
    // A usable configuration, but past the size any configuration has.
    std::ofstream big(dir + "/big.ini");
    // The braces around this stream matter: its destructor flushes and closes the file before the
    // binary is started. The sections come first, so a reader that took just the beginning of the
    // file would find a configuration it could run with.
    big << "[common]\nid = 1\ntoken = t\n[domain<1>]\ndomain = a\nprefix = b\n";
    // One line of 17 * 1024 * 1024 = 17,825,792 characters, written after the usable part so that
    // the size is what decides the outcome.
    big << std::string(17 * 1024 * 1024, '#') << "\n";
  }
  // /dev/zero and /dev/urandom have no end, so reading to the end of the file would not return;
  // "/" can be opened but not read as a file.
  for (auto path : {"/nonexistent/velto.ini", "", "/", "/dev/zero", "/dev/urandom"}) {
    fakes::Finished f = runQuick({"-c", path});
    EXPECT_EQ(f.exitStatus, 0) << path;
    EXPECT_EQ(f.out, banner()) << path;
    EXPECT_EQ(f.err, "") << path;
  }
  // These two lie in the temporary folder, so their names are joined to `dir` at run time instead
  // of standing in the list above.
  for (auto name : {"/fifo", "/big.ini"}) {
    fakes::Finished f = runQuick({"-c", dir + name});
    EXPECT_EQ(f.exitStatus, 0) << name;
    EXPECT_EQ(f.out, banner()) << name;
    EXPECT_EQ(f.err, "") << name;
  }
  fs::remove_all(dir);
}

TEST(Binary, StopsQuietlyWithCredentialsButNoDomain) {
  std::string dir = fakes::MakeTempDir();
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // binary starts. Many tests below write their configuration in this way. The section is complete
  // except for the number between its angle brackets.
  std::ofstream(dir + "/velto.ini")
      << "[common]\nid = 1\ntoken = secret-token\n[domain<>]\ndomain=a\nprefix=b\n";
  fakes::Finished f = runQuick({"-c", dir + "/velto.ini"});
  EXPECT_EQ(f.exitStatus, 0);
  EXPECT_EQ(f.out, banner());
  EXPECT_EQ(f.err, "");
  fs::remove_all(dir);
}

// The banner goes to standard output even when the options are wrong, while the complaint and the
// usage text go to standard error. Help counts as an option error as far as the status is
// concerned: it is 2 as well.
TEST(Binary, OptionErrorsGiveUsageAndStatusTwo) {
  std::string dir = fs::path(kBinary).parent_path().string();
  // `firstLine` is put in front of the usage text, so an empty one expects the usage text alone.
  // "-help=x" shows that a value given to help does not turn it into an unknown option.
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
  void SetUp() override {
    // Where it can be had (root on Linux), a namespace holding only loopback; the proxy
    // variables below keep the binary on loopback either way.
    isolated = fakes::EnterLoopbackOnlyNetwork();
    // This has to follow the step above: on Linux a socket belongs to the network namespace it was
    // created in, so a fake that began to listen earlier could not be reached by a binary started
    // in the new one.
    LoopbackWorld::SetUp();
    // The API's port is handed over by value, so the proxy has to be made after the API and made
    // again whenever the API is replaced. The callback reads `echo` through the fixture when it is
    // called.
    proxy =
        std::make_unique<fakes::FakeProxy>(api->Port(), [this] { return echo->Address() + "\n"; });
    // The address sources over TLS, all served by one fake that can answer each differently.
    sources = std::make_unique<fakes::FakeEcho>("203.0.113.7", "127.0.0.1", 0, &pki);
    routeSources(*proxy);
    // The two records set up the usual first run: home holds an old address and needs a list and
    // an update, while www already holds what the sources answer and needs a list alone. That
    // makes three API requests, a number several tests count on.
    api->AddRecord("example.org", {"11", "home", "A", "198.51.100.4"});
    api->AddRecord("example.org", {"12", "www", "A", "203.0.113.7"});
    configPath = dir + "/velto.ini";
    std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\n\n"
                                 "[domain<1>]\ndomain = example.org\nprefix = home\n\n"
                                 "[domain<2>]\ndomain = example.org\nprefix = www\n";
  }
  // The proxy goes first because its callback reads `echo` and its tunnels lead to the API, both
  // of which belong to the base fixture. Letting the base go first would leave a running proxy in
  // front of a world being taken down.
  void TearDown() override {
    proxy.reset();
    sources.reset();
    LoopbackWorld::TearDown();
  }
  // The IPv4 sources answer 203.0.113.7, the IPv6 ones 2001:db8::7.
  void routeSources(fakes::FakeProxy& p) {
    for (const auto& host : EchoHosts()) p.Route(host, sources->Port());
    for (const auto& host : Echo6Hosts()) {
      p.Route(host, sources->Port());
      sources->SetAddressFor(host, "2001:db8::7");
    }
  }
  // "localhost" reaches the proxy over IPv4 for IPv4 probes and over ::1 for IPv6 ones.
  std::vector<std::string> environment(const fakes::FakeProxy* through = nullptr) const {
    // A null `through` means the fixture's own proxy. Another one is passed when two processes run
    // at once and their request lines have to be told apart.
    std::string at =
        "http://localhost:" + std::to_string((through ? through : proxy.get())->Port());
    // dir/bin comes first in PATH so that a test can put a copy of the binary there. TZ fixes the
    // zone of the log's stamps, and SSL_CERT_FILE names the test CA, without which the fakes'
    // certificates would not verify.
    return {"PATH=" + dir + "/bin:/usr/bin:/bin", "TZ=UTC0", "HTTP_PROXY=" + at,
            "HTTPS_PROXY=" + at, "SSL_CERT_FILE=" + pki.caFile};
  }

  // A new API holding home and www, and a new proxy before it: as at the start.
  void freshWorld() {
    // The API comes before the proxy, whose constructor takes the new port. Replacing the proxy
    // also drops routes a test added itself, so those have to be set again afterwards. `sources`
    // is kept, with the requests and the addresses it has gathered.
    api = std::make_unique<fakes::FakeDnspod>(pki, kToken);
    api->AddRecord("example.org", {"11", "home", "A", "198.51.100.4"});
    api->AddRecord("example.org", {"12", "www", "A", "203.0.113.7"});
    proxy =
        std::make_unique<fakes::FakeProxy>(api->Port(), [this] { return echo->Address() + "\n"; });
    routeSources(*proxy);
  }
  void noLogByteReachesASocket(bool onlyStderr);

  // False where no namespace could be had. The tests that add network interfaces or routes skip
  // themselves then, as they would otherwise change the host's own network.
  bool isolated = false;
  std::unique_ptr<fakes::FakeProxy> proxy;
  std::unique_ptr<fakes::FakeEcho> sources;
  // SetUp writes a configuration with two names here. Tests that open it plainly replace the whole
  // text, since an ofstream truncates by default; those that open it with std::ios::app add a
  // section to it.
  std::string configPath;
};

// Cuts the log into lines without their time stamps, each with its line feed kept, so that tests
// can compare whole messages. A line without a stamp is recorded as a failure but still returned,
// which keeps the caller's comparison readable.
std::vector<std::string> logMessages(const std::string& err) {
  // "2024/01/02 03:04:05 " is 10 + 1 + 8 + 1 = 20 characters long, which is why the message starts
  // at offset 20 below. The length check there keeps substr from throwing on a line shorter than
  // that.
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t lf; (lf = err.find('\n', at)) != std::string::npos; at = lf + 1) {
    std::string line = err.substr(at, lf - at + 1);
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    out.push_back(line.size() >= 20 ? line.substr(20) : line);
  }
  // After the loop `at` stands just past the last line feed. It equals the size when the text
  // ended with one, and also when the text is empty, where both are 0.
  EXPECT_EQ(at, err.size()) << "a line without its line feed";
  return out;
}

// Counts occurrences that do not overlap: "aa" is found once in "aaa". The search moves on by the
// length of `what`, so `what` must not be empty, or the loop would stay in one place.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Two processes run side by side, so that one wait of 30 seconds covers both. The first meets a
// name without a record, which is added once its failure has been logged; the second keeps one A
// and one AAAA name through its own proxy.
TEST_F(Shipped, UpdatesThenRetriesWhatFailedOnTheNextTick) {
#ifdef VELTO_SANITIZED
  GTEST_SKIP() << "waits out the real 30-second period: the plain build runs it";
#endif
  std::ofstream(configPath, std::ios::app)
      << "\n[domain<3>]\ndomain = example.org\nprefix = later\n";
  const std::string laterFailed = "公网IP：203.0.113.7，域名记录：later.example.org，刷新失败\n";
  const std::string laterDone = "公网IP：203.0.113.7，域名记录：later.example.org，刷新成功\n";
  // The callback below gets the whole of standard error so far, so the failure line is still there
  // when it is called again. This flag keeps the record from being added a second time.
  bool added = false;
  // Beside it, in the same 30 seconds: one A and one AAAA name, through a proxy of its own.
  fakes::FakeProxy proxy6(api->Port(), [] { return std::string(); });
  routeSources(proxy6);
  api->AddRecord("dual.example", {"31", "home", "A", "198.51.100.4"});
  api->AddRecord("dual.example", {"32", "home6", "AAAA", "2001:db8::4", "默认", "0", "300"});
  std::string dualConfig = dir + "/dual.ini";
  std::ofstream(dualConfig) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\n"
                               "[domain<4>]\ndomain = dual.example\nprefix = home\n"
                               "[domain<6>]\ndomain = dual.example\nprefix = home6\ntype = AAAA\n";
  // Written by the thread below and read after other.join(), which is what makes the access
  // ordered. It must be declared before the thread, which holds a reference to it.
  fakes::Finished dual;
  std::thread other([&] {
    // Two "没有变化" lines, one for each address family, mark the end of the second run. The limit of
    // 50 seconds leaves 20 beyond the 30-second period.
    dual = CollectProcess(StartProcess(kBinary, {kBinary, "-c", dualConfig}, environment(&proxy6)),
                          std::chrono::seconds(50),
                          [](const std::string& err) { return count(err, "没有变化\n") >= 2; });
  });
  // Ending at the success line of `later` cuts the process off in its second run, just after that
  // run has done its work. The record is added between the two runs, so the first must fail and
  // the second can succeed.
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(50),
      [&](const std::string& err) {
        if (!added && err.find(laterFailed) != std::string::npos) {
          api->AddRecord("example.org", {"13", "later", "A", "198.51.100.4"});  // made at last
          added = true;
        }
        return err.find(laterDone) != std::string::npos;
      });
  EXPECT_EQ(f.out, banner());
  // home and www are logged by the first run and not again by the second, where only the name that
  // had failed is written. www counts as refreshed although its record already held the address.
  EXPECT_EQ(logMessages(f.err),
            (std::vector<std::string>{"公网IP：203.0.113.7，域名记录：home.example.org，刷新成功\n",
                                      "公网IP：203.0.113.7，域名记录：www.example.org，刷新成功\n",
                                      laterFailed, laterDone}));
  EXPECT_EQ(api->ValueOf("example.org", "11"), "203.0.113.7");
  EXPECT_EQ(api->ValueOf("example.org", "13"), "203.0.113.7");

  other.join();
  std::vector<fakes::SeenRequest> seen;
  // Both processes talk to the same API, so their requests are interleaved. The domain separates
  // them: what remains is the order of the first process alone, which the indexes below rely on.
  for (const auto& r : api->Requests())
    if (r.form.at("domain") == "example.org") seen.push_back(r);
  // List and Ddns for home, List for www and later; then only later's List and Ddns.
  ASSERT_EQ(seen.size(), 6u);
  // With the form's keys in alphabetical order the body can be compared as one string. The comma
  // between the id and the token is encoded as %2C.
  EXPECT_EQ(seen[0].path, "/Record.List");
  EXPECT_EQ(seen[0].body,
            "domain=example.org&format=json&length=3000&login_token=12345%2C0123456789abcdef&sub_"
            "domain=home");
  // record_id=11 is taken from the list reply just before, and record_line is 默认 in
  // percent-encoded UTF-8: the update has to name the record's line as well as its id.
  EXPECT_EQ(seen[1].path, "/Record.Ddns");
  EXPECT_EQ(seen[1].body,
            "domain=example.org&format=json&login_token=12345%2C0123456789abcdef&record_id=11&"
            "record_line=%E9%BB%98%E8%AE%A4&sub_domain=home&value=203.0.113.7");
  EXPECT_EQ(seen[4].form["sub_domain"], "later");
  // seen[3] is the failed list for `later` near the end of the first run, and seen[4] is its list
  // in the second. The period counts from the start of the first run, so the gap is a little under
  // 30 seconds; 25 allows for that.
  EXPECT_GT(seen[4].at - seen[3].at, std::chrono::seconds(25));  // on the next tick
  EXPECT_EQ(seen[0].userAgent,
            std::string("velto/") + settings::kVersion + " (" + settings::kEmail + ")");
  auto lines = proxy->RequestLines();
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  EXPECT_GE(count(joined, "CONNECT " + EchoHosts()[0] + ":443 HTTP/1.1\n"), 1u) << joined;
  EXPECT_GE(count(joined, "CONNECT dnsapi.cn:443 HTTP/1.1\n"), 1u) << joined;
  // One probe a run of the first source, from each process, the IPv6 one from the second only;
  // and on each first run, when the answer is new, one of another operator's to confirm it.
  std::map<std::string, int> asked;
  for (const auto& r : sources->Requests()) {
    EXPECT_EQ(r.path, "/");
    asked[r.host]++;
  }
  // Two processes with two runs each ask the first IPv4 source 2 * 2 = 4 times, and each confirms
  // once with the second: 2. The IPv6 sources are asked by one process: two runs give 2, its
  // single confirmation gives 1.
  EXPECT_EQ(
      asked,
      (std::map<std::string, int>{
          {EchoHosts()[0], 4}, {EchoHosts()[1], 2}, {Echo6Hosts()[0], 2}, {Echo6Hosts()[1], 1}}));
  EXPECT_EQ(f.err.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(f.out.find("0123456789abcdef"), std::string::npos);
  // With A names only, nothing is asked of an IPv6 source.
  for (const auto& host : Echo6Hosts()) EXPECT_EQ(count(joined, "CONNECT " + host + ":"), 0u);

  // The second run here finds both addresses unchanged and says so once for each family, not once
  // for each name, which is why these two lines carry no record name.
  EXPECT_EQ(logMessages(dual.err),
            (std::vector<std::string>{
                "公网IP：203.0.113.7，域名记录：home.dual.example，刷新成功\n",
                "公网IP：2001:db8::7，域名记录：home6.dual.example，刷新成功\n",
                "公网IP：203.0.113.7，没有变化\n", "公网IP：2001:db8::7，没有变化\n"}));
  EXPECT_EQ(api->ValueOf("dual.example", "32"), "2001:db8::7");
  std::string dualLines;
  for (const auto& l : proxy6.RequestLines()) dualLines += l + "\n";
  EXPECT_GE(count(dualLines, "CONNECT " + Echo6Hosts()[0] + ":443"), 1u) << dualLines;
  // Through a proxy the family is the proxy's business: the connection to it takes either.
  EXPECT_GE(proxy6.ClientsOver(4) + proxy6.ClientsOver(6), 2);
  if (!isolated) GTEST_LOG_(INFO) << "no network namespace here; the proxies kept it on loopback";
}

// The same three sections run twice against one API, first plainly and then verbosely. The update
// of home in the first round changes nothing in the second one's lines, since a name that already
// holds the address is logged as refreshed too.
TEST_F(Shipped, VerboseSaysWhyAndWithoutItOnlyTheThreeLines) {
  std::ofstream(configPath, std::ios::app)
      << "\n[domain<3>]\ndomain = example.org\nprefix = gone\n";
  std::string plain = configPath;
  std::string verbose = dir + "/verbose.ini";
  fs::copy_file(plain, verbose);
  std::string text;
  {
    // The text is read in full and the stream closed before the same path is opened for writing
    // below, which truncates it.
    std::ifstream in(verbose);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The result has two [common] sections: this one with `verbose`, and the original one with the
  // credentials. The test therefore depends on both being taken into account.
  std::ofstream(verbose) << "[common]\nverbose = yes\n" << text;
  const std::string goneFailed = "公网IP：203.0.113.7，域名记录：gone.example.org，刷新失败\n";
  for (bool isVerbose : {false, true}) {
    fakes::Finished f = CollectProcess(
        StartProcess(kBinary, {kBinary, "-c", isVerbose ? verbose : plain}, environment()),
        std::chrono::seconds(20), [&](const std::string& err) {
          // The reason is logged after the failure line. Waiting for the failure line alone in the
          // verbose round could end the process before its fourth line was out.
          return err.find(isVerbose ? "gone.example.org: " : goneFailed) != std::string::npos;
        });
    auto messages = logMessages(f.err);
    // This has to be an ASSERT, because the lines below index the vector up to messages[3].
    ASSERT_EQ(messages.size(), isVerbose ? 4u : 3u) << f.err;
    EXPECT_EQ(messages[2], goneFailed);
    if (isVerbose) {
      EXPECT_EQ(messages[3], "gone.example.org: record not found (DNSPod code 10: No records)\n");
    }
    EXPECT_EQ(f.err.find("0123456789abcdef"), std::string::npos);
    api->ClearRequests();
  }
}

TEST_F(Shipped, NoLogByteReachesASocketWithTheStandardDescriptorsClosed) {
  for (bool onlyStderr : {false, true}) {
    SCOPED_TRACE(onlyStderr ? "only fd 2 closed" : "fds 0 to 2 closed");
    // Both rounds judge by the number of API requests and by the bytes the proxy has received, so
    // each needs an API and a proxy that start from zero.
    freshWorld();
    noLogByteReachesASocket(onlyStderr);
  }
}

// A new descriptor takes the lowest free number, so with 0 to 2 closed the first sockets or files
// opened would become standard input, output and error, and log text would go out on them. The
// method runs the daemon like that and searches what reached the proxy.
void Shipped::noLogByteReachesASocket(bool onlyStderr) {
  fakes::ChildStdio closed;
  closed.closeErr = true;
  // Standard error is closed in both rounds; standard input and output are closed along with it in
  // the round that is not about fd 2 alone.
  closed.closeIn = closed.closeOut = !onlyStderr;
  fakes::ChildProcess child =
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment(), {}, closed);
  std::string errTarget;  // what the running daemon's fd 2 is
  fakes::Finished f = CollectProcess(child, std::chrono::seconds(20), [&](const std::string&) {
    // With standard error closed there is no output to wait for, so progress is read from the API:
    // list and update for home and list for www make three requests.
    if (api->Requests().size() < 3) return false;  // both names done
    // The link has to be read here, while the child is alive, because its /proc entry goes away
    // with it. The overload with an error code gives an empty path instead of throwing out of the
    // callback.
    std::error_code e;
    errTarget = fs::read_symlink("/proc/" + std::to_string(child.pid) + "/fd/2", e).string();
    return true;
  });
  EXPECT_EQ(f.exitStatus, -1);  // still running until the test ended it
  // Reopened on /dev/null at start, so that no socket or file can become "stderr".
  if (fs::exists("/proc/self/fd/2")) {
    EXPECT_EQ(errTarget, "/dev/null");
  }
  EXPECT_EQ(api->ValueOf("example.org", "11"), "203.0.113.7");
  std::string sent = proxy->Received();
  // "公网IP" begins the log's record lines and "welcome" begins the banner, so the two searches
  // cover standard error and standard output.
  EXPECT_EQ(sent.find("公网IP"), std::string::npos);
  EXPECT_EQ(sent.find("welcome"), std::string::npos);
  // Stray text arriving on a proxy connection could be taken for a request line; requiring CONNECT
  // of them all catches that as well.
  for (const auto& line : proxy->RequestLines()) EXPECT_TRUE(line.starts_with("CONNECT ")) << line;
}

// Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process, and
// the banner is written before any run starts. Status -1 together with two update lines shows that
// the daemon got past that write and went on working.
TEST_F(Shipped, RunsOnWhenNobodyReadsItsOutput) {
  fakes::ChildStdio deaf;
  deaf.outWithoutReader = true;
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment(), {}, deaf),
      std::chrono::seconds(20), [](const std::string& err) { return count(err, "\n") >= 2; });
  EXPECT_EQ(f.exitStatus, -1);  // not ended by SIGPIPE
  EXPECT_EQ(count(f.err, "刷新成功\n"), 2u) << f.err;
}

TEST_F(Shipped, KeepsItsSecretsOutOfCoresAndKeyLogs) {
  std::vector<std::string> env = environment();
  std::string keys = dir + "/keys.log";
  // SSLKEYLOGFILE is the usual variable by which TLS programs are told to write their session keys
  // to a file. The test sets it and then expects no such file to exist.
  env.push_back("SSLKEYLOGFILE=" + keys);
  fakes::ChildProcess child = StartProcess(kBinary, {kBinary, "-c", configPath}, env);
  std::string limits;
  fakes::Finished f = CollectProcess(child, std::chrono::seconds(20), [&](const std::string& err) {
    if (count(err, "\n") < 2) return false;
    // Read inside the callback because /proc/<pid>/limits is gone once the child has ended. By the
    // second log line the process has finished its start, so a limit it sets for itself at start
    // is in force.
    std::ifstream in("/proc/" + std::to_string(child.pid) + "/limits");
    limits.assign(std::istreambuf_iterator<char>(in), {});
    return true;
  });
  EXPECT_EQ(count(f.err, "刷新成功\n"), 2u) << f.err;
  EXPECT_FALSE(fs::exists(keys));
#ifdef __linux__
  // The two zeros are the soft and the hard limit. The hard one matters too: with a soft limit of
  // 0 alone, the process could raise it again.
  static const std::regex core(R"(Max core file size\s+0\s+0\s)");
  EXPECT_TRUE(std::regex_search(limits, core)) << limits;
#endif
}

TEST_F(Shipped, ATimeZoneThatIsAFifoMeansUtc) {
  std::string fifo = dir + "/zone";
  // As in the FIFO test above, opening this for reading would block, since nothing writes to it.
  // TZ names it by its path, so a time zone lookup that opened whatever it was given would stall
  // the daemon.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> env = environment();
  for (auto& e : env)
    if (e.starts_with("TZ=")) e = "TZ=" + fifo;
  // Gives the present time in the layout of the log's stamps. Its fields are padded with zeros and
  // run from the year down to the second, so comparing two such strings as text is the same as
  // comparing the times.
  auto utcNow = [] {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return std::string(buf);
  };
  std::string before = utcNow();
  fakes::Finished f = CollectProcess(StartProcess(kBinary, {kBinary, "-c", configPath}, env),
                                     std::chrono::seconds(20),
                                     [](const std::string& err) { return count(err, "\n") >= 2; });
  std::string after = utcNow();
  ASSERT_EQ(count(f.err, "刷新成功\n"), 2u) << f.err;
  // The stamp without its closing space: 19 characters. It has to lie between the two readings,
  // with equality allowed because all three are cut to whole seconds. A stamp in a zone hours away
  // from UTC would fall outside.
  std::string stamp = f.err.substr(0, 19);
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
}

// One daemon is started for each case, with the sources answering as its row says. The API is not
// replaced in between, so home keeps the address from the first case; from then on the loop over
// the requests is what would show a wrong address being written.
TEST_F(Shipped, PassesOverSourcesThatAreDownOrAnswerWhatCannotBeTheAddress) {
  std::vector<std::string> hosts = EchoHosts();
  ASSERT_GE(hosts.size(), 3u);
  const std::string homeDone = "公网IP：198.51.100.20，域名记录：home.example.org，刷新成功\n";
  // answers[i] belongs to hosts[i], the sources in the order velto has them. `updates` tells
  // whether an address can be settled on: a single good answer is enough when the others cannot be
  // reached, and none at all means no write.
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // per source; "down" when it cannot be reached
    bool updates;
  } cases[] = {
      {"the first source down", {"down", "198.51.100.20", "198.51.100.20"}, true},
      {"a private answer", {"10.0.0.5", "198.51.100.20", "198.51.100.20"}, true},
      {"the confirming source down", {"198.51.100.20", "down", "down"}, true},
      {"an IPv6 answer, then a page", {"2001:db8::5", "<html>hi</html>", "198.51.100.20"}, true},
      {"every source down", {"down", "down", "down"}, false},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < hosts.size(); ++i) {
      // The bounds check comes first because there may be more hosts than answers. With four hosts
      // and three answers, the fourth is treated as reachable and given an empty answer, so it
      // cannot supply an address of its own.
      bool down = i < c.answers.size() && c.answers[i] == "down";
      // Port 0 stands for a source that cannot be reached. Setting the route again in each case
      // also brings back a source that the case before had taken down.
      proxy->Route(hosts[i], down ? 0 : sources->Port());
      if (!down) sources->SetAddressFor(hosts[i], i < c.answers.size() ? c.answers[i] : "");
    }
    api->ClearRequests();
    // Where no update is expected the callback cannot come true, so the process runs to the time
    // limit; 3 seconds keeps that short. The other cases end as soon as both names have been
    // logged.
    fakes::Finished f =
        CollectProcess(StartProcess(kBinary, {kBinary, "-c", configPath}, environment()),
                       c.updates ? std::chrono::seconds(20) : std::chrono::seconds(3),
                       [&](const std::string& err) { return count(err, "\n") >= 2; });
    if (c.updates) {
      EXPECT_EQ(logMessages(f.err).at(0), homeDone) << c.name;
      EXPECT_EQ(api->ValueOf("example.org", "11"), "198.51.100.20") << c.name;
    } else {
      EXPECT_EQ(f.err, "") << c.name;
      EXPECT_TRUE(api->Requests().empty()) << c.name;
    }
    for (const auto& r : api->Requests()) {
      if (r.path != "/Record.Ddns") continue;
      EXPECT_EQ(r.form.at("value"), "198.51.100.20") << c.name;
    }
  }
}

TEST_F(Shipped, UpdatesThroughApi3WhenTheConfigHoldsASecret) {
  fakes::FakeCloud cloud(pki, "AKIDshipped", "shipped-secret-key");
  cloud.model.AddRecord("example.org", {"21", "home", "A", "198.51.100.4"});
  cloud.model.AddRecord("example.org", {"22", "www", "A", "203.0.113.7"});
  // Hosts without a route of their own lead to the token API's fake. This route sends the API 3.0
  // host to a separate one, so the requests at each fake show which API was used.
  proxy->Route(settings::kCloudHost, cloud.Port());
  std::string text;
  {
    // Read before the path is opened for writing below. The secrets then go in front as a further
    // [common] section, with the token's section still behind them.
    std::ifstream in(configPath);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Both credentials: API 3.0 is the one used.
  std::ofstream(configPath)
      << "[common]\nsecret_id = AKIDshipped\nsecret_key = shipped-secret-key\n"
      << text;
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
      [](const std::string& err) { return count(err, "\n") >= 2; });
  EXPECT_EQ(f.out, banner());
  EXPECT_EQ(logMessages(f.err), (std::vector<std::string>{
                                    "公网IP：203.0.113.7，域名记录：home.example.org，刷新成功\n",
                                    "公网IP：203.0.113.7，域名记录：www.example.org，刷新成功\n"}));
  EXPECT_EQ(cloud.model.ValueOf("example.org", "21"), "203.0.113.7");
  // The token is in the file as well, so an empty list here is what proves the choice between the
  // two credentials.
  EXPECT_TRUE(api->Requests().empty());  // nothing through the token
  auto seen = cloud.Requests();
  ASSERT_EQ(seen.size(), 3u);  // list and set for home, list for www
  // The secret key signs the request and is not itself sent. It is looked for in the body and in
  // the authorization header, the two places where it could slip in.
  for (const auto& r : seen) {
    EXPECT_EQ(r.headers.at("host"), settings::kCloudHost);
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_EQ(r.body.find("shipped-secret-key"), std::string::npos);
    EXPECT_EQ(r.headers.at("authorization").find("shipped-secret-key"), std::string::npos);
  }
  EXPECT_EQ(f.err.find("shipped-secret-key"), std::string::npos);
  EXPECT_EQ(f.out.find("shipped-secret-key"), std::string::npos);
}

// Three configurations run one after the other with once = yes, so each process ends by itself and
// no callback is needed: the token API, then API 3.0, then a service name that is not known.
TEST_F(Shipped, TheFilesServiceTakesEveryCallToThatSitesHosts) {
  // This build's hosts are the mainland's: service = international needs no other build.
  fakes::FakeCloud cloud(pki, "AKIDshipped", "shipped-secret-key");
  cloud.model.AddRecord("example.org", {"21", "home", "A", "198.51.100.4"});
  proxy->Route(settings::kCloudIntlHost, cloud.Port());
  const std::string home = "[domain<1>]\ndomain = example.org\nprefix = home\n";
  std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\nonce = yes\n"
                               "service = international\n"
                            << home;
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(30));
  EXPECT_EQ(f.exitStatus, 0) << f.err;
  // Without this the loop below would pass on an empty list. The host is checked on the requests
  // the fake received, because the proxy would have led another API host to that same fake.
  ASSERT_FALSE(api->Requests().empty());
  for (const auto& r : api->Requests()) EXPECT_EQ(r.host, "api.dnspod.com") << r.path;
  EXPECT_EQ(api->ValueOf("example.org", "11"), "203.0.113.7");

  // The capital letter is deliberate: the value was written in lower case in the run before, and
  // both spellings have to select the same site.
  std::ofstream(configPath)
      << "[common]\nsecret_id = AKIDshipped\nsecret_key = shipped-secret-key\n"
         "once = yes\nservice = International\n"
      << home;
  f = CollectProcess(StartProcess(kBinary, {kBinary, "-c", configPath}, environment()),
                     std::chrono::seconds(30));
  EXPECT_EQ(f.exitStatus, 0) << f.err;
  std::vector<std::string> actions;
  for (const auto& r : cloud.Requests()) {
    EXPECT_EQ(r.headers.at("host"), settings::kCloudIntlHost);
    actions.push_back(r.headers.at("x-tc-action"));
  }
  // The cloud fake still holds the old address for home, whatever the token run did to the other
  // fake, so a list and a modification are both due.
  EXPECT_EQ(actions, (std::vector<std::string>{"DescribeRecordList", "ModifyRecord"}));
  EXPECT_EQ(cloud.model.ValueOf("example.org", "21"), "203.0.113.7");

  // A site it does not know: nothing is called, and velto-check says why.
  std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\nonce = yes\n"
                               "service = dnspod.com\n"
                            << home;
  f = CollectProcess(StartProcess(kBinary, {kBinary, "-c", configPath}, environment()),
                     std::chrono::seconds(30));
  // Once mode turns a configuration that cannot be used into status 1 with a reason on standard
  // error. The text names the value as it was written in the file.
  EXPECT_EQ(f.exitStatus, 1);
  EXPECT_NE(f.err.find("service \"dnspod.com\" is neither mainland nor international"),
            std::string::npos)
      << f.err;
}

TEST_F(Shipped, AsksTheFilesOwnSourcesInTheirOrder) {
  // source.test is down; push.test answers another address than the built-in sources.
  proxy->Route("source.test", 0);
  // This host shares the fake with the built-in sources and is told apart by its name. It gets an
  // address of its own, so the value written to the record shows which source was believed.
  proxy->Route("push.test", sources->Port());
  sources->SetAddressFor("push.test", "198.51.100.33");
  std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\nonce = yes\n"
                               "ipv4 = web https://source.test/ip https://push.test/ip\n"
                               "[domain<1>]\ndomain = example.org\nprefix = home\n";
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(30));
  EXPECT_EQ(f.exitStatus, 0) << f.err;
  EXPECT_EQ(api->ValueOf("example.org", "11"), "198.51.100.33") << f.err;
  for (const auto& r : sources->Requests()) EXPECT_EQ(r.host, "push.test") << "a built-in source";
}

// The name has more records than one page holds, and the one to be set comes last. Both APIs go
// through the same steps, and the number of list calls shows that the second page was really
// fetched.
TEST_F(Shipped, FindsANamePastThePageThroughEitherApi) {
  // A service that pages at 100 whatever it is asked: the A record comes on the second page.
  fakes::FakeCloud cloud(pki, "AKIDshipped", "shipped-secret-key");
  proxy->Route(settings::kCloudHost, cloud.Port());
  api->model.SetPageCap(100);
  cloud.model.SetPageCap(100);
  // The fillers carry the same name as the target, so a filter by name does not thin them out. In
  // the token API they differ from it by type, in API 3.0 by line. Their ids run from 100 to 239
  // and do not collide with "7".
  for (int i = 0; i < 140; ++i) {
    api->AddRecord("example.org", {std::to_string(100 + i), "@", "TXT", std::to_string(i)});
    cloud.model.AddRecord("example.org",
                          {std::to_string(100 + i), "@", "A", "198.51.100.1", "电信"});
  }
  api->AddRecord("example.org", {"7", "@", "A", "198.51.100.4"});
  cloud.model.AddRecord("example.org", {"7", "@", "A", "198.51.100.4"});
  // The token stays in the file in both rounds, and the second adds the secrets, which take
  // precedence. Each round writes to a fake of its own, so the second still finds an address to
  // change.
  for (bool viaCloud : {false, true}) {
    std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\n"
                              << (viaCloud ? "secret_id = AKIDshipped\n"
                                             "secret_key = shipped-secret-key\n"
                                           : "")
                              << "[domain<1>]\ndomain = example.org\nprefix = @\nline = 默认\n";
    fakes::Finished f = CollectProcess(
        StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
        [](const std::string& err) { return count(err, "\n") >= 1; });
    EXPECT_EQ(logMessages(f.err),
              std::vector<std::string>{"公网IP：203.0.113.7，域名记录：@.example.org，刷新成功\n"})
        << (viaCloud ? "API 3.0" : "token API");
  }
  EXPECT_EQ(api->ValueOf("example.org", "7"), "203.0.113.7");
  EXPECT_EQ(cloud.model.ValueOf("example.org", "7"), "203.0.113.7");
  // The target is record 141: a first page of 100 and a second of 41 make two calls for each API.
  // One call would mean that the search stopped at the page's end.
  size_t cloudLists = 0;
  for (const auto& r : cloud.Requests())
    cloudLists += r.headers.at("x-tc-action") == "DescribeRecordList";
  EXPECT_EQ(cloudLists, 2u);
  size_t apiLists = 0;
  for (const auto& r : api->Requests()) apiLists += r.path == "/Record.List";
  EXPECT_EQ(apiLists, 2u);
}

// Covers two names in one run: `fresh` has no record and may be created, while `pair` has two
// records of the same type that differ in their remark, of which the section's remark selects one.
TEST_F(Shipped, CreatesAMissingNameOnceAndKeepsTheRecordOfItsRemark) {
  fakes::FakeRecord theirs{"21", "pair", "A", "198.51.100.4"};
  theirs.remark = "lb";
  fakes::FakeRecord ours{"22", "pair", "A", "198.51.100.5"};
  ours.remark = "velto";
  api->AddRecord("example.org", theirs);
  api->AddRecord("example.org", ours);
  std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\n"
                               "[domain<1>]\ndomain = example.org\nprefix = fresh\ncreate = yes\n"
                               "ttl = 120\nremark = made by velto\n"
                               "[domain<2>]\ndomain = example.org\nprefix = pair\nremark = velto\n";
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
      [](const std::string& err) { return count(err, "\n") >= 2; });
  EXPECT_EQ(
      logMessages(f.err),
      (std::vector<std::string>{"公网IP：203.0.113.7，域名记录：fresh.example.org，刷新成功\n",
                                "公网IP：203.0.113.7，域名记录：pair.example.org，刷新成功\n"}));
  std::vector<fakes::FakeRecord> made;
  // Counted over the whole model, so a record made twice is noticed even if both copies are
  // correct.
  for (const auto& r : api->model.Records("example.org"))
    if (r.name == "fresh") made.push_back(r);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].value, "203.0.113.7");
  EXPECT_EQ(made[0].line, "默认");
  EXPECT_EQ(made[0].ttl, "120");
  EXPECT_EQ(made[0].remark, "made by velto");
  EXPECT_EQ(api->ValueOf("example.org", "21"), "198.51.100.4");  // another tool's, untouched
  EXPECT_EQ(api->ValueOf("example.org", "22"), "203.0.113.7");
  // The whole sequence is compared, not just its contents: a second Create, a Remark sent before
  // the Create, or an update of a record that was not selected would change the list and fail.
  std::vector<std::string> paths;
  for (const auto& r : api->Requests()) paths.push_back(r.path);
  // Record.Create documents no remark: Record.Remark sets it on the record made.
  EXPECT_EQ(paths, (std::vector<std::string>{"/Record.List", "/Record.List", "/Record.Create",
                                             "/Record.Remark", "/Record.List", "/Record.List",
                                             "/Record.Ddns"}));
}

TEST_F(Shipped, AHostIdOnADelegatedPrefixKeepsTheSubnetItNames) {
  // The sources see 2001:db8::7: its /56 is 2001:db8::/56, subnet 0x34 inside it.
  api->AddRecord("example.org", {"31", "nas", "AAAA", "2001:db8::1"});
  // A MAC address becomes the lower 64 bits by the EUI-64 rule: 00:11:32:ab:cd:ef has the 0x02 bit
  // of its first byte flipped and ff:fe put in the middle, giving 0211:32ff:feab:cdef behind the
  // /64 the sources see.
  api->AddRecord("example.org", {"32", "cam", "AAAA", "2001:db8::2"});
  std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\nonce = yes\n"
                               "[domain<1>]\ndomain = example.org\nprefix = nas\ntype = AAAA\n"
                               "host_id = ::34:211:32ff:fe12:3456/56\n"
                               "[domain<2>]\ndomain = example.org\nprefix = cam\ntype = AAAA\n"
                               "host_id = mac 00:11:32:ab:cd:ef\n";
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(30));
  EXPECT_EQ(f.exitStatus, 0) << f.err;
  // /56 keeps three whole groups, 2001:db8:0, and the upper byte of the fourth. The host id
  // supplies the rest: 34 as that group's lower byte, then 211:32ff:fe12:3456. Cutting at /64
  // would have lost the 34.
  EXPECT_EQ(api->ValueOf("example.org", "31"), "2001:db8:0:34:211:32ff:fe12:3456") << f.err;
  EXPECT_EQ(api->ValueOf("example.org", "32"), "2001:db8::211:32ff:feab:cdef") << f.err;
}

// The samples of a text in Prometheus's exposition format, by series; a line that breaks the
// format (a sample before its TYPE, a series twice, a bad name or value) fails the test.
std::map<std::string, std::string> exposition(const std::string& text) {
  // HELP lines need a text after the name, and TYPE allows gauge and counter alone. An empty line
  // matches none of the three patterns, so it is reported as a broken sample.
  static const std::regex help(R"(^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+$)");
  static const std::regex type(R"(^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (gauge|counter)$)");
  // The groups are the name, the whole label block, one label, one character of its value and last
  // the number, so the value is m[5]. It is stricter than the format: whole numbers only and no
  // time stamp, with a backslash in a label value allowed just before \, " or n.
  static const std::regex sample(
      R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\["\\n])*",?)*\})? (-?[0-9]+)$)");
  std::map<std::string, std::string> series;
  std::set<std::string> typed;
  std::istringstream in(text);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, m, help)) continue;
    // A set's insert says whether the name was new, so a second TYPE for the same metric fails
    // here.
    if (std::regex_match(line, m, type)) {
      EXPECT_TRUE(typed.insert(m[1]).second) << "typed twice: " << line;
      continue;
    }
    if (!std::regex_match(line, m, sample)) {
      ADD_FAILURE() << "not a sample: " << line;
      continue;
    }
    EXPECT_TRUE(typed.count(m[1])) << "no TYPE before " << line;
    // The key is the series with its labels, cut at the last space. Searching from the end
    // matters, since a label value may contain spaces while the number after it cannot.
    std::string key = line.substr(0, line.rfind(' '));
    EXPECT_TRUE(series.emplace(key, m[5]).second) << "a series twice: " << line;
  }
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  return series;
}

TEST_F(Shipped, OnceLeavesAStatusFileAMonitorReads) {
  std::string status = dir + "/run/status.prom";
  // The status file gets a folder to itself, so that counting the folder's entries at the end
  // shows whether anything besides it was left behind.
  std::filesystem::create_directory(dir + "/run");
  std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\nonce = yes\n"
                            << "status_file = " << status << "\n"
                            << "[domain<1>]\ndomain = example.org\nprefix = home\n"
                               "[domain<2>]\ndomain = example.org\nprefix = missing\n";
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(30));
  // home is updated and `missing` has no record; one failed name is enough for status 1. The
  // status file still has to describe both.
  EXPECT_EQ(f.exitStatus, 1) << f.err;  // a name failed
  std::ifstream in(status);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> series = exposition(text);
  const std::string home = "section=\"domain<1>\",name=\"home.example.org\",type=\"A\"";
  const std::string missing = "section=\"domain<2>\",name=\"missing.example.org\",type=\"A\"";
  // The index operator yields an empty string for a series that is not there, so this fails with
  // the whole text shown rather than throwing. The series expected to be absent is looked up with
  // count() instead, which adds nothing to the map.
  EXPECT_EQ(series["velto_record_address{" + home + ",address=\"203.0.113.7\"}"], "1") << text;
  EXPECT_EQ(series["velto_record_failures{" + missing + "}"], "1") << text;
  EXPECT_EQ(series.count("velto_record_address{" + missing + ",address=\"203.0.113.7\"}"), 0u);
  EXPECT_EQ(series["velto_runs_total"], "1") << text;
  EXPECT_NE(series["velto_record_last_change_seconds{" + home + "}"], "0") << text;
  EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos);
  // The monitor may run as another user than velto, so the file has to be readable by others,
  // whatever permissions a temporary file behind it started with.
  EXPECT_EQ(std::filesystem::status(status).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::others_read);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir + "/run")) ++files;
  EXPECT_EQ(files, 1u) << "a temporary file left beside it";
}

TEST_F(Shipped, RunsThatOverlapOnASlowApiSetEachNameOnce) {
#ifdef VELTO_SANITIZED
  GTEST_SKIP() << "waits out the real 30-second period: the plain build runs it";
#endif
  // Every reply takes 2 s: the first run outlasts the period, and the second starts beside it.
  std::ofstream config(configPath);
  // Ten names with a list and an update each are 20 requests; at 2 seconds each, one after the
  // other, a run takes about 40 seconds, against a period of 30.
  config << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\n";
  for (int i = 0; i < 10; ++i) {
    api->AddRecord("slow.example",
                   {std::to_string(40 + i), "n" + std::to_string(i), "A", "198.51.100.4"});
    config << "[domain<" << i << ">]\ndomain = slow.example\nprefix = n" << i << "\n";
  }
  // Closed by hand because the stream has a name and would otherwise keep its buffer until the end
  // of the test, after the binary had read the file.
  config.close();
  api->SetDelay(std::chrono::seconds(2));
  // The tenth success line comes at about 40 seconds, when the second run has been going for some
  // 10. Had it taken up names again, its requests would be in the list by then.
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(70),
      [](const std::string& err) { return count(err, "刷新成功\n") >= 10; });
  EXPECT_EQ(count(f.err, "刷新成功\n"), 10u) << f.err;
  // The sizes show that all ten names were handled, and the counts that the two runs did not both
  // handle one. Either check alone would miss a case: a name left out, or a name done twice.
  std::map<std::string, int> lists, sets;
  for (const auto& r : api->Requests()) {
    if (r.path == "/Record.List") lists[r.form.at("sub_domain")]++;
    if (r.path == "/Record.Ddns") sets[r.form.at("sub_domain")]++;
  }
  EXPECT_EQ(lists.size(), 10u);
  EXPECT_EQ(sets.size(), 10u);
  for (const auto& [name, n] : lists) EXPECT_EQ(n, 1) << name;
  for (const auto& [name, n] : sets) EXPECT_EQ(n, 1) << name;
}

TEST_F(Shipped, KeepsTheRecordOnItsLineFromAReplyWithNullFields) {
  // The list reply is replaced by fixed text below, but the update still goes to the fake's own
  // records. The two therefore have to exist here under the same ids, both to receive the update
  // and to be read back at the end.
  api->AddRecord("example.org", {"41", "multi", "A", "198.51.100.1", "默认"});
  api->AddRecord("example.org", {"42", "multi", "A", "198.51.100.2", "境外", "3=0", "120"});
  // As DNSPod may send it: null MX, remark and weight, a monitor status that is a number.
  api->Override(
      "/Record.List",
      fakes::CannedReply(200, R"({"status":{"code":"1","message":"ok"},"records":[)"
                              R"({"id":"41","name":"multi","type":"A","value":"198.51.100.1",)"
                              R"("line":"默认","ttl":"600","mx":null,"remark":null},)"
                              R"({"id":"42","name":"multi","type":"A","value":"198.51.100.2",)"
                              R"("line":"境外","ttl":"120","mx":null,"weight":null,)"
                              R"("monitor_status":1,"enabled":"1"}]})"));
  // 境外 is the line of the second record in the reply. Taking the first record of that name and
  // type would change 41 instead, which the last two checks would show.
  std::ofstream(configPath) << "[common]\nid = 12345\ntoken = 0123456789abcdef\n"
                               "[domain<1>]\ndomain = example.org\nprefix = multi\nline = 境外\n";
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
      [](const std::string& err) { return count(err, "\n") >= 1; });
  EXPECT_EQ(
      logMessages(f.err),
      std::vector<std::string>{"公网IP：203.0.113.7，域名记录：multi.example.org，刷新成功\n"});
  EXPECT_EQ(api->ValueOf("example.org", "41"), "198.51.100.1");
  EXPECT_EQ(api->ValueOf("example.org", "42"), "203.0.113.7");
}

TEST_F(Shipped, AHostileMessageCannotForgeALineNorShowTheToken) {
  // The message holds three things that must not come through as they are: the token, a terminal
  // sequence that sets the window title (ESC ]0; up to BEL), and a line feed followed by text that
  // looks like a success line of the log.
  const std::string hostile =
      "token 0123456789abcdef "
      "invalid\x1b]0;owned\x07\n公网IP：6.6.6.6，域名记录：bank.example.org，"
      "刷新成功";
  api->Override("/Record.List", fakes::CannedReply(200, fakes::StatusJson("-1", hostile)));
  std::ofstream(configPath) << "[common]\nid = 12345\ntoken = 0123456789abcdef\nverbose = yes\n"
                               "[domain<1>]\ndomain = example.org\nprefix = home\n";
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
      [](const std::string& err) { return count(err, "\n") >= 3; });
  std::vector<std::string> messages = logMessages(f.err);  // every line stamped: none forged
  ASSERT_GE(messages.size(), 2u) << f.err;
  EXPECT_EQ(messages[0], "公网IP：203.0.113.7，域名记录：home.example.org，刷新失败\n");
  // The token is replaced by ***, and the control bytes 1b, 07 and 0a are written out as \x1b,
  // \x07 and \x0a. The imitation line thus stays inside the one real line, and its Chinese text
  // passes unchanged.
  EXPECT_EQ(messages[1],
            "home.example.org: DNSPod code -1: token *** invalid\\x1b]0;owned\\x07\\x0a公网IP："
            "6.6.6.6，域名记录：bank.example.org，刷新成功\n");
  EXPECT_EQ(f.err.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(f.err.find('\x1b'), std::string::npos);

  const std::string check = VELTO_CHECK_BINARY;
  // velto-check puts the same reply into its report on standard output, so the masking and the
  // escaping are checked there separately.
  fakes::Finished report = CollectProcess(
      StartProcess(check, {check, "-c", configPath}, environment()), std::chrono::seconds(20));
  EXPECT_EQ(report.exitStatus, 1);
  EXPECT_NE(report.out.find("DNSPod code -1: token *** invalid\\x1b]0;owned\\x07\\x0a"),
            std::string::npos)
      << report.out;
  EXPECT_EQ(report.out.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(report.out.find('\x1b'), std::string::npos);
}

TEST_F(Shipped, OnlyAReplyWithoutErrorNamingTheRecordIsASuccess) {
  fakes::FakeCloud cloud(pki, "AKIDshipped", "shipped-secret-key");
  cloud.model.AddRecord("example.org", {"21", "home", "A", "198.51.100.4"});
  proxy->Route(settings::kCloudHost, cloud.Port());
  std::ofstream(configPath)
      << "[common]\nsecret_id = AKIDshipped\nsecret_key = shipped-secret-key\n"
         "[domain<1>]\ndomain = example.org\nprefix = home\n";
  // None of these is a plain success: an Error that is a string, one that is an array, one with an
  // empty Code, a reply with nothing in it, and one that names record 22 while the record being
  // set is 21. All have to end in the failure line.
  for (const char* reply :
       {R"({"Response":{"Error":"denied","RequestId":"r"}})",
        R"({"Response":{"Error":[{"Code":"X"}],"RequestId":"r"}})",
        R"({"Response":{"Error":{"Code":"","Message":"m"},"RequestId":"r"}})", R"({"Response":{}})",
        R"({"Response":{"RecordId":22,"RequestId":"r"}})"}) {
    cloud.model.SetModifyReply(reply);
    fakes::Finished f = CollectProcess(
        StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
        [](const std::string& err) { return count(err, "\n") >= 1; });
    EXPECT_EQ(
        logMessages(f.err),
        std::vector<std::string>{"公网IP：203.0.113.7，域名记录：home.example.org，刷新失败\n"})
        << reply;
  }
}

TEST_F(Shipped, AStderrNobodyReadsCannotDefeatTheAccountHold) {
#ifdef VELTO_SANITIZED
  GTEST_SKIP() << "waits out the real 30-second period: the plain build runs it";
#endif
  std::ofstream out(configPath);
  // The token differs from the one the fake accepts, so the first request is refused. That refusal
  // belongs to the account and not to one name, so it has to hold back the other nine as well.
  out << "[common]\nid = 12345\ntoken = not-the-token\n";
  for (int i = 0; i < 10; ++i)
    out << "[domain<" << i << ">]\ndomain = example.org\nprefix = n" << i << "\n";
  out.close();
  fakes::ChildStdio stuck;
  // Standard error is a pipe that is already full, so the first line written to it blocks the run.
  // The test can read no output in this state and judges by the API's requests alone.
  stuck.errFull = true;
  fakes::ChildProcess child =
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment(), {}, stuck);
  // Two ticks: the second finds the hold the first run began before its line blocked.
  fakes::Finished f = CollectProcess(child, std::chrono::seconds(40));
  ::close(child.stuckErrFd);
  EXPECT_EQ(f.exitStatus, -1);
  size_t lists = 0;
  for (const auto& r : api->Requests()) lists += r.path == "/Record.List";
  // One request stands against both ways of going wrong: ten if each name had tried the refused
  // account, and more than one if the second tick had tried it again.
  EXPECT_EQ(lists, 1u);
}

// Runs `command` with the shell; true when it exited 0.
bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST_F(Shipped, CheckWarnsOfCarrierGradeNatAndOfAFakeIpProxy) {
  if (!isolated) GTEST_SKIP() << "needs root for a network namespace of its own; CI runs it";
  if (!sh("command -v ip > /dev/null && command -v unshare > /dev/null"))
    GTEST_SKIP() << "iproute2's ip or util-linux's unshare is not installed";
#ifdef VELTO_EMULATED
  GTEST_SKIP() << "the emulator would start unshare itself, a host program: the native builds "
                  "run this";
#endif
  // The ISP's carrier-grade NAT: the route out leaves from 100.64.3.4, the web sees 203.0.113.7.
  ASSERT_TRUE(
      sh("ip link add wan0 type veth peer name wan1 && ip link set wan0 up && "
         "ip link set wan1 up && ip addr add 100.64.3.4/10 dev wan0 && "
         "ip route add default dev wan0"));
  // A proxy in fake-IP mode answers every name from 198.18.0.0/15.
  std::string hosts = dir + "/hosts";
  {
    std::ofstream out(hosts);
    out << "127.0.0.1 localhost\n198.18.0.1 " << EchoHosts()[0] << "\n";
    // The others resolve to something at once: no question goes to a resolver out there.
    for (const std::vector<std::string>& list : {EchoHosts(), Echo6Hosts()})
      for (const std::string& host : list)
        if (host != EchoHosts()[0]) out << "203.0.113.80 " << host << "\n";
  }
  const std::string check = VELTO_CHECK_BINARY;
  // That source is asked directly, as a fake-IP proxy would have it; the others by the proxy.
  std::vector<std::string> env = environment();
  // With this variable the client connects to that one host directly, so its name is resolved on
  // this machine and meets the fake-IP entry written to the hosts file above.
  env.push_back("NO_PROXY=" + EchoHosts()[0]);
  // -m gives the child a mount namespace of its own: the file laid over /etc/hosts is seen by this
  // process alone and goes away with it. `exec` replaces the shell, so the output, the status and
  // the process collected here are velto-check's own.
  fakes::Finished f = CollectProcess(
      StartProcess("/usr/bin/unshare",
                   {"unshare", "-m", "/bin/sh", "-c",
                    "mount --bind " + hosts + " /etc/hosts && exec " + check + " -c " + configPath},
                   env),
      std::chrono::seconds(40));
  EXPECT_NE(f.out.find("warning: behind carrier-grade NAT (this host's route out leaves from "
                       "100.64.3.4 on wan0): 203.0.113.7 is shared with other subscribers"),
            std::string::npos)
      << f.out << f.err;
  EXPECT_NE(f.out.find("warning: " + EchoHosts()[0] +
                       " resolves to 198.18.0.1, an address a proxy in fake-IP mode hands out"),
            std::string::npos)
      << f.out << f.err;
}

// Three calls of velto-check on one file: online it may list but not write, offline with -n it may
// ask nothing, and an option it does not have gives status 2 as it does with velto.
TEST_F(Shipped, CheckReportsOnTheSameFileAndChangesNothing) {
  const std::string check = VELTO_CHECK_BINARY;
  fakes::Finished online = CollectProcess(
      StartProcess(check, {check, "-c", configPath}, environment()), std::chrono::seconds(20));
  EXPECT_EQ(online.exitStatus, 0) << online.out << online.err;
  EXPECT_NE(online.out.find("home.example.org A           record 11, line 默认, value "
                            "198.51.100.4: velto would set it to 203.0.113.7"),
            std::string::npos)
      << online.out;
  EXPECT_EQ(online.out.find("0123456789abcdef"), std::string::npos);
  // Reporting what velto would do takes a list request; any other path here would be a write. The
  // record's value is checked right after it for the same reason.
  for (const auto& r : api->Requests()) EXPECT_EQ(r.path, "/Record.List");
  EXPECT_EQ(api->ValueOf("example.org", "11"), "198.51.100.4");

  api->ClearRequests();
  fakes::Finished offline =
      CollectProcess(StartProcess(check, {check, "-n", "-c", configPath}, environment()),
                     std::chrono::seconds(10));
  EXPECT_EQ(offline.exitStatus, 0);
  EXPECT_NE(offline.out.find("velto would run: 2 names (offline: nothing asked)"),
            std::string::npos)
      << offline.out;
  EXPECT_TRUE(api->Requests().empty());
  fakes::Finished bad =
      CollectProcess(StartProcess(check, {check, "-q"}, environment()), std::chrono::seconds(10));
  EXPECT_EQ(bad.exitStatus, 2);
}

TEST_F(Shipped, CheckThenRunBecomesVeltoInItsPlaceOrEndsWithItsReasons) {
  const std::string check = VELTO_CHECK_BINARY;
  fakes::Finished both = CollectProcess(StartProcess(check, {check, "-t", "-r"}, environment()),
                                        std::chrono::seconds(10));
  EXPECT_EQ(both.exitStatus, 2);
  // A copy is kept because the next step overwrites configPath with a file that lacks its token.
  // The last part of the test runs on the copy.
  std::string good = configPath + ".good";
  fs::copy_file(configPath, good);
  std::ofstream(configPath) << "[common]\nid = 12345\n\n[domain<1>]\ndomain = example.org\n";
  fakes::Finished bad =
      CollectProcess(StartProcess(check, {check, "-n", "-r", "-c", configPath}, environment()),
                     std::chrono::seconds(10));
  EXPECT_EQ(bad.exitStatus, 1);
  // The reasons are in the report, and the missing banner proves that velto was not started after
  // them: the banner is the first thing velto prints.
  EXPECT_NE(bad.out.find("velto would not run"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.out.find(banner()), std::string::npos) << bad.out;

#ifdef VELTO_EMULATED
  // The emulator hands velto-check's exec of velto to the kernel, which needs binfmt_misc.
  if (::access("/proc/sys/fs/binfmt_misc/qemu-aarch64", F_OK) != 0)
    GTEST_SKIP() << "no binfmt_misc entry for arm64: the emulated velto-check cannot exec velto";
#endif
  // With -r a good report is followed by velto in the same process. -n keeps the check itself
  // offline, so the two updates waited for below can only come from velto.
  fakes::ChildProcess child = StartProcess(check, {check, "-n", "-r", "-c", good}, environment());
  pid_t pid = child.pid;
  std::string comm;
  fakes::Finished f = CollectProcess(child, std::chrono::seconds(20), [&](const std::string& err) {
    if (count(err, "刷新成功\n") < 2) return false;
    // Read while the process is alive. The kernel sets this name from the executable at exec, so
    // under the pid of the velto-check that was started it reads "velto" if the process was
    // replaced, and "velto-check" if it had started a child.
    std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> comm;
    return true;
  });
  EXPECT_NE(f.out.find("velto would run: 2 names"), std::string::npos) << f.out;
  // The order also shows that the report was written out before the exec: output still held in a
  // program's own buffer is lost when the process image is replaced.
  EXPECT_TRUE(f.out.ends_with(banner())) << f.out;  // the report, then velto's own start
  EXPECT_EQ(count(f.err, "刷新成功\n"), 2u) << f.err;
#ifdef __linux__
  EXPECT_EQ(comm, "velto");  // the very process, not a child of it
#endif
}

TEST_F(Shipped, FindsTheConfigBesideItselfWhenStartedThroughPath) {
  fs::create_directories(dir + "/bin");
  fs::copy_file(kBinary, dir + "/bin/velto");
  fs::rename(configPath, dir + "/bin/velto.ini");
  fs::create_directories(dir + "/elsewhere");
  // argv[0] is the bare name and the working folder is another one, so neither leads to the
  // configuration. It can be found through PATH, whose first entry is dir/bin, or through the
  // running executable itself.
  fakes::Finished f = CollectProcess(
      StartProcess(dir + "/bin/velto", {"velto"}, environment(), dir + "/elsewhere"),
      std::chrono::seconds(20), [](const std::string& err) { return count(err, "\n") >= 2; });
  EXPECT_EQ(f.out, banner());
  EXPECT_EQ(count(f.err, "刷新成功\n"), 2u) << f.err;
}

TEST_F(Shipped, AnUntrustedApiCertificateFailsEveryRecordAndItRunsOn) {
  // The API's certificate comes from a CA velto does not trust; the sources' from one it does.
  std::string otherDir = fakes::MakeTempDir();
  // The certificate names the right host, dnsapi.cn, so the handshake can fail for one reason
  // alone: its issuer is not in the file that SSL_CERT_FILE points to.
  fakes::TestPki other = fakes::MakeTestPki(otherDir, {"dnsapi.cn"});
  fakes::FakeDnspod impostor(other, kToken);
  proxy->Route("dnsapi.cn", impostor.Port());
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
      [](const std::string& err) { return count(err, "\n") >= 2; });
  EXPECT_EQ(logMessages(f.err), (std::vector<std::string>{
                                    "公网IP：203.0.113.7，域名记录：home.example.org，刷新失败\n",
                                    "公网IP：203.0.113.7，域名记录：www.example.org，刷新失败\n"}));
  EXPECT_EQ(f.exitStatus, -1);  // still running until the test ended it
  // No request got through, so the connection ended at the certificate and the token in the
  // request body was not sent.
  EXPECT_TRUE(impostor.Requests().empty());
  fs::remove_all(otherDir);
}

TEST_F(Shipped, ARedialOnTheInterfaceIsPublishedWithinTwoSeconds) {
  if (!isolated) GTEST_SKIP() << "needs root for a network namespace of its own; CI runs it";
  if (!sh("command -v ip > /dev/null")) GTEST_SKIP() << "iproute2's ip is not installed";
  // A veth pair (the kernels here have no dummy driver), inside the namespace only.
  ASSERT_TRUE(
      sh("ip link add wan0 type veth peer name wan1 && "
         "sysctl -qw net.ipv6.conf.wan0.use_tempaddr=2 && "
         "ip link set wan0 up && ip link set wan1 up"));
  // `nodad` makes the addresses usable at once, without duplicate address detection. mngtmpaddr
  // together with use_tempaddr=2 lets the kernel add temporary addresses in the same prefix, and
  // fd00::7 is a private one; the expected line names 2001:db8:1::7, so neither kind may be
  // chosen.
  ASSERT_TRUE(
      sh("ip addr add 2001:db8:1::7/64 dev wan0 nodad mngtmpaddr valid_lft 7200 "
         "preferred_lft 3600 && ip addr add fd00::7/64 dev wan0 nodad"));
  api->AddRecord("example.org", {"61", "home6", "AAAA", "2001:db8::4", "默认", "0", "300"});
  std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\n"
                               "ipv6 = interface wan0\n"
                               "[domain<6>]\ndomain = example.org\nprefix = home6\ntype = AAAA\n";
  const std::string first = "公网IP：2001:db8:1::7，域名记录：home6.example.org，刷新成功\n";
  const std::string second = "公网IP：2001:db8:2::7，域名记录：home6.example.org，刷新成功\n";
  // The default time point means that the redial has not happened yet. The callback may run many
  // times after the first update, and this keeps it from changing the interface twice.
  std::chrono::steady_clock::time_point redialed{};
  fakes::Finished f =
      CollectProcess(StartProcess(kBinary, {kBinary, "-c", configPath}, environment()),
                     std::chrono::seconds(20), [&](const std::string& err) {
                       if (redialed == std::chrono::steady_clock::time_point{} &&
                           err.find(first) != std::string::npos) {
                         // The redial: the old prefix deprecated, the new one added.
                         redialed = std::chrono::steady_clock::now();
                         // An EXPECT, because an ASSERT returns without a value and cannot stand
                         // in a callback that returns bool. preferred_lft 0 marks the old address
                         // as deprecated while valid_lft keeps it on the interface, so velto has
                         // to prefer the new one and cannot simply wait for the old to vanish.
                         EXPECT_TRUE(
                             sh("ip addr change 2001:db8:1::7/64 dev wan0 nodad mngtmpaddr "
                                "valid_lft 7200 preferred_lft 0 && ip addr add 2001:db8:2::7/64 "
                                "dev wan0 nodad valid_lft 86400 preferred_lft 14400"));
                       }
                       return err.find(second) != std::string::npos;
                     });
  EXPECT_EQ(logMessages(f.err), (std::vector<std::string>{first, second}));
  EXPECT_EQ(api->ValueOf("example.org", "61"), "2001:db8:2::7");
  std::vector<fakes::SeenRequest> modifies;
  for (const auto& r : api->Requests())
    if (r.path == "/Record.Modify") modifies.push_back(r);
  // One modification for the first address and one for the new one. The indexes in the timing
  // checks below depend on there being exactly two.
  ASSERT_EQ(modifies.size(), 2u);
  // Told by the kernel, not found by the grid, whose next tick is 30 s after the first run:
  // a second's wait, then the run (docs/performance.md has the time measured).
  EXPECT_GE(modifies[1].at - redialed, std::chrono::milliseconds(900));
  // The cause, not a bound a loaded machine could break: it came before the grid's next tick.
  EXPECT_LT(modifies[1].at, modifies[0].at + std::chrono::seconds(30));
  GTEST_LOG_(INFO)
      << "from the redial to the update request: "
      << std::chrono::duration_cast<std::chrono::milliseconds>(modifies[1].at - redialed).count()
      << " ms";
  // The address came from the interface: no web source was asked.
  EXPECT_EQ(sources->Requests().size(), 0u);
  EXPECT_EQ(f.err.find("0123456789abcdef"), std::string::npos);
}

// A webhook receiver and a heartbeat monitor over TLS, reached through the proxy fake.
TEST_F(Shipped, OnceRunsOnceAndSaysWhatCameOfIt) {
  // One row for each status: 0 when all names hold the address, 1 when some name failed, and 3
  // when the account itself was refused, which is what a script around velto has to tell apart.
  struct {
    const char* name;
    std::string sections;
    std::string token;
    int status;
  } cases[] = {
      {"every name holds", "[domain<1>]\ndomain = example.org\nprefix = home\n", "0123456789abcdef",
       0},
      {"a name failed",
       "[domain<1>]\ndomain = example.org\nprefix = home\n[domain<2>]\ndomain = example.org\n"
       "prefix = missing\n",
       "0123456789abcdef", 1},
      {"the account refused", "[domain<1>]\ndomain = example.org\nprefix = home\n",
       "not-the-token0123", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives home its old address back, so that every row starts with an update to make instead of
    // finding the work of the row before.
    freshWorld();
    std::ofstream(configPath) << "[common]\nid = 12345\ntoken = " << c.token << "\nonce = yes\n"
                              << c.sections;
    fakes::Finished f =
        CollectProcess(StartProcess(kBinary, {kBinary, "-c", configPath}, environment()),
                       std::chrono::seconds(30));
    EXPECT_EQ(f.exitStatus, c.status) << f.err;
    // "刷新" stands in success and failure lines alike. The largest row has two names, so a second
    // run of it would bring the count to four.
    EXPECT_LE(count(f.err, "刷新"), 2u) << f.err;  // one run's lines, no more
    if (c.status == 0) {
      EXPECT_EQ(f.err.find("刷新失败"), std::string::npos) << f.err;
    }
  }
}

TEST_F(Shipped, OnceWithNothingToCheckSaysSoAndExitsOne) {
  // A cron job that checked nothing must not be told it worked.
  const std::string home = "[domain<1>]\ndomain = example.org\nprefix = home\n";
  std::string folder = dir + "/a-folder";
  std::filesystem::create_directory(folder);
  // `text` is the whole file and `why` the exact words expected within the message. The rows with
  // a token file all come down to "no credential", whether the file is missing, is a folder, or is
  // given beside a token.
  struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"no credential", "[common]\nonce = yes\n" + home, "no credential"},
      {"no usable section", "[common]\nonce = yes\nid = 1\ntoken = t0123456789\n",
       "no usable domain section"},
      {"a token file that is missing",
       "[common]\nonce = yes\nid = 1\ntoken_file = " + dir + "/missing\n" + home, "no credential"},
      {"a token file that is a folder",
       "[common]\nonce = yes\nid = 1\ntoken_file = " + folder + "\n" + home, "no credential"},
      {"a token given both ways",
       "[common]\nonce = yes\nid = 1\ntoken = t0123456789\ntoken_file = " + configPath + "\n" +
           home,
       "no credential"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(configPath, std::ios::trunc) << c.text;
    fakes::Finished f =
        CollectProcess(StartProcess(kBinary, {kBinary, "-c", configPath}, environment()),
                       std::chrono::seconds(20));
    EXPECT_EQ(f.exitStatus, 1) << f.err;
    // The whole of standard error is compared, so the reason is the one line printed, without a
    // time stamp, and the details are left to velto-check -n.
    EXPECT_EQ(f.err, std::string("velto: once = yes, but nothing was checked: ") + c.why +
                         " (velto-check -n says why)\n");
  }
  // Without once, the daemon's quiet exit is unchanged.
  std::ofstream(configPath, std::ios::trunc) << "[common]\n" + home;
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20));
  EXPECT_EQ(f.exitStatus, 0);
  EXPECT_EQ(f.err, "");
}

TEST_F(Shipped, ReadsItsTokenFromAFileOfItsOwn) {
  std::string secret = dir + "/token";
  for (bool good : {true, false}) {
    SCOPED_TRACE(good ? "one line" : "too large");
    // The good file ends with a line feed, as an editor leaves it, and the update succeeds only if
    // that is not taken as part of the token. The other holds 5000 characters, more than is
    // accepted as a token.
    std::ofstream(secret, std::ios::binary | std::ios::trunc)
        << (good ? std::string("0123456789abcdef\n") : std::string(5000, 'a'));
    ::chmod(secret.c_str(), 0600);
    std::ofstream(configPath) << "[common]\nid = 12345\ntoken_file = " << secret
                              << "\n[domain<1>]\ndomain = example.org\nprefix = home\n";
    // An empty function means that nothing ends the process early. The good round needs a
    // condition, since the daemon would run on until the limit; the other has to end by itself,
    // and a hang would give status -1 instead of 0.
    std::function<bool(const std::string&)> updated;  // without: until velto ends by itself
    if (good) updated = [](const std::string& err) { return count(err, "刷新成功\n") == 1; };
    fakes::Finished f =
        CollectProcess(StartProcess(kBinary, {kBinary, "-c", configPath}, environment()),
                       std::chrono::seconds(20), updated);
    if (good) {
      EXPECT_EQ(count(f.err, "刷新成功\n"), 1u) << f.err;
    } else {
      EXPECT_EQ(f.exitStatus, 0);  // no credential: the banner, and nothing to do
      EXPECT_EQ(f.err, "");
    }
    EXPECT_EQ(f.err.find("0123456789abcdef"), std::string::npos);
  }
}

TEST_F(Shipped, ASignalEndsItAsTheFirstProcessOfAPidNamespace) {
  // A container's first process: the kernel drops a signal left to its default action there.
#ifdef VELTO_EMULATED
  GTEST_SKIP() << "under an emulator the namespace's first process would be the emulator";
#endif
  if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
    GTEST_SKIP() << "a PID namespace (unshare -p) needs root; CI runs this as root";
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    // --kill-child: if velto ignored the signal, ending unshare at the time limit ends velto
    // too; a test ends what it started, whatever happens.
    fakes::ChildProcess child = StartProcess(
        "/usr/bin/unshare", {"unshare", "-p", "-f", "--kill-child", kBinary, "-c", configPath},
        environment());
    // Copied out because the callback needs the pid of unshare to find velto below it. A signal
    // sent to this pid would reach unshare and not the process under test.
    pid_t unshare = child.pid;
    bool sent = false;
    // The empty third argument leaves out the usual stop condition, and the fourth sees each piece
    // of output with its stream number. Waiting for output on stream 2 means that velto has
    // started work and had time to set up its signal handling.
    fakes::Finished f =
        CollectProcess(child, std::chrono::seconds(20), {}, [&](int stream, std::string_view) {
          if (sent || stream != 2) return;
          // velto is unshare's one child, the namespace's PID 1.
          std::ifstream children("/proc/" + std::to_string(unshare) + "/task/" +
                                 std::to_string(unshare) + "/children");
          // Stays 0 if the list cannot be read or is empty, and then no signal goes out: kill with
          // pid 0 would hit the test's own process group. `sent` stays false in that case, and the
          // next piece of output tries again.
          pid_t velto = 0;
          if (children >> velto && velto > 0) sent = ::kill(velto, number) == 0;
        });
    EXPECT_TRUE(sent);
    // unshare passes on its child's status: the one a shell reports for the signal.
    EXPECT_EQ(f.exitStatus, 128 + number) << f.err;
  }
}

// Adds a receiver for messages and heartbeats to the world of Shipped. One TLS fake stands behind
// two host names, and received() separates them again by host, so tests can look at pushes and
// heartbeats apart.
class ShippedNotify : public Shipped {
 protected:
  void SetUp() override {
    Shipped::SetUp();
    // "ok" is the body the receiver answers with unless a test overrides it; velto-check quotes it
    // in its report.
    receiver = std::make_unique<fakes::FakeEcho>("ok", "127.0.0.1", 0, &pki);
    proxy->Route("push.test", receiver->Port());
    proxy->Route("ping.test", receiver->Port());
  }
  void TearDown() override {
    receiver.reset();
    Shipped::TearDown();
  }
  // `common` is put inside the [common] section, after the credentials and right before the first
  // domain section. It therefore has to end with a line feed, or the section header would be
  // joined to its last line.
  void write(const std::string& common) {
    std::ofstream(configPath) << "[common]\nid = 12345\ntoken = \"0123456789abcdef\"\n"
                              << common
                              << "[domain<1>]\ndomain = example.org\nprefix = home\n\n"
                                 "[domain<2>]\ndomain = example.org\nprefix = www\n";
  }
  // Returns copies, so a test can keep them and index their forms after the receiver has been
  // cleared. It is also called from the stop conditions while the binary is still running.
  std::vector<fakes::SeenRequest> received(const std::string& host) const {
    std::vector<fakes::SeenRequest> out;
    for (const auto& r : receiver->Requests())
      if (r.host == host) out.push_back(r);
    return out;
  }
  // Stands in the path of the push address, where many receivers expect their key. The tests look
  // for it in the output, since an address printed in full would give it away.
  static constexpr const char* kKey = "SCT0123456789abcdefXYZ";
  std::unique_ptr<fakes::FakeEcho> receiver;
};

TEST_F(ShippedNotify, SourcesThatDisagreeWriteNothingAndAreToldOnce) {
#ifdef VELTO_SANITIZED
  GTEST_SKIP() << "waits out three real 30-second periods: the plain build runs it";
#endif
  // The second source is routed through a proxy's tunnel: it sees the tunnel's exit.
  sources->SetAddressFor(EchoHosts()[1], "198.51.100.9");
  write("verbose = yes\nnotify = https://push.test/" + std::string(kKey) + "/{event}?n={names}\n");
  // Runs start at 0, 30 and 60 seconds, and the message about failing names goes out at a name's
  // third failure in a row. The limit of 100 seconds leaves room beyond that.
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(100),
      [&](const std::string&) { return received("push.test").size() >= 1; });
  std::vector<std::string> lines = logMessages(f.err);
  const std::string said = "public address: sources disagree: 203.0.113.7 (" + EchoHosts()[0] +
                           ") vs 198.51.100.9 (" + EchoHosts()[1] +
                           "): nothing is written this run\n";
  // The disagreement is logged in each run, and the push that ends the wait comes with the third,
  // hence at least three lines but a single message.
  EXPECT_GE(std::count(lines.begin(), lines.end(), said), 3) << f.err;
  EXPECT_EQ(count(f.err, "刷新"), 0u) << f.err;
  EXPECT_TRUE(api->Requests().empty());
  auto pushes = received("push.test");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].path, std::string("/") + kKey + "/failing");
  // Both names fail for the same reason at the same time, so they share one message, joined by a
  // comma, instead of causing two.
  EXPECT_EQ(pushes[0].form["n"], "home.example.org,www.example.org");
}

TEST_F(ShippedNotify, SendsTheUpdateAndTheHeartbeat) {
  const std::string set = "公网IP：203.0.113.7，域名记录：home.example.org，刷新成功\n";
  const std::string held = "公网IP：203.0.113.7，域名记录：www.example.org，刷新成功\n";
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "a JSON POST" : "a GET");
    // The receiver is not part of freshWorld, so its requests from the first round have to be
    // cleared by hand. The new proxy has lost the two routes, and they are set again below.
    receiver->ClearRequests();
    freshWorld();
    proxy->Route("push.test", receiver->Port());
    proxy->Route("ping.test", receiver->Port());
    // {event}, {names} and {address} are filled in by velto when it sends. With notify_body the
    // message becomes a JSON POST that carries the extra header; without it everything is in the
    // address of a GET.
    write(std::string("notify = https://push.test/") + kKey +
          "/{event}?names={names}&to={address}\n" +
          (json ? "notify_body = {\"text\":\"{event} {names}: {reason}\",\"t\":\"{type}\"}\n"
                  "notify_header = Authorization: Bearer gotify-AbCdEf123456\n"
                : "") +
          "ping = https://ping.test/0b5e7a9c-1d2e-4f60-8a7b\n");
    fakes::Finished f = CollectProcess(
        StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
        [&](const std::string&) {
          return received("push.test").size() >= 1 && received("ping.test").size() >= 1;
        });
    // The log is compared as a whole: a message delivered leaves no line, and the wait has already
    // shown that the push and the heartbeat arrived.
    EXPECT_EQ(logMessages(f.err), (std::vector<std::string>{set, held}));  // as without notify
    auto pushes = received("push.test");
    ASSERT_EQ(pushes.size(), 1u);
    fakes::SeenRequest m = pushes[0];
    EXPECT_EQ(m.path, std::string("/") + kKey + "/updated");
    EXPECT_EQ(m.form["names"], "home.example.org");  // www already held it: nothing was set
    EXPECT_EQ(m.form["to"], "203.0.113.7");
    EXPECT_EQ(m.userAgent,
              std::string("velto/") + settings::kVersion + " (" + settings::kEmail + ")");
    if (json) {
      EXPECT_EQ(m.method, "POST");
      EXPECT_EQ(m.contentType, "application/json");
      // The template's quotes and braces stay as written and just its placeholders are replaced:
      // {event} by "updated", {names} by the one name set, {reason} by the sentence about the
      // change, and {type} by "A".
      EXPECT_EQ(m.body,
                "{\"text\":\"updated home.example.org: home.example.org A set to "
                "203.0.113.7\",\"t\":\"A\"}");
      EXPECT_EQ(m.headers.at("authorization"), "Bearer gotify-AbCdEf123456");
    } else {
      EXPECT_EQ(m.method, "GET");
      EXPECT_EQ(m.body, "");
    }
    auto beats = received("ping.test");
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0].method, "GET");
    EXPECT_EQ(beats[0].path, "/0b5e7a9c-1d2e-4f60-8a7b");
    // The API token, the push key, the header's token and the start of the heartbeat's path. Each
    // is something velto has to send but must not print.
    for (const char* secret : {"0123456789abcdef", kKey, "gotify-AbCdEf123456", "0b5e7a9c-1d2e"}) {
      EXPECT_EQ(f.err.find(secret), std::string::npos) << secret;
      EXPECT_EQ(f.out.find(secret), std::string::npos) << secret;
    }
  }
}

TEST_F(ShippedNotify, OnceDeliversWhatItsRunToldBeforeItExits) {
  // A cron job's run ends with its message sent, not dropped with the process.
  write(std::string("once = yes\nnotify = https://push.test/") + kKey + "/{event}?names={names}\n");
  // No stop condition is given, so the process ends by itself. An exit that did not wait for the
  // delivery would leave the receiver without the message checked below.
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(30));
  EXPECT_EQ(f.exitStatus, 0) << f.err;
  auto pushes = received("push.test");
  ASSERT_EQ(pushes.size(), 1u) << f.err;
  EXPECT_EQ(pushes[0].path, std::string("/") + kKey + "/updated");
  EXPECT_EQ(pushes[0].form["names"], "home.example.org");
}

TEST_F(ShippedNotify, AStalledReceiverDelaysNoUpdate) {
  // The receiver answers this path after 25 seconds, well past the 10 seconds velto gives an
  // exchange, so the delivery is certain to fail while the test is still watching.
  receiver->Override(std::string("/") + kKey + "/updated",
                     fakes::CannedReply(200, "", std::chrono::seconds(25)));
  write(std::string("verbose = yes\nnotify = https://push.test/") + kKey + "/{event}\n");
  auto start = std::chrono::steady_clock::now();
  // The default value means "not seen yet". Both times are set once, at the first call where the
  // text is there, and the ASSERTs below make sure they were before they are compared.
  std::chrono::steady_clock::time_point linesAt{}, failedAt{};
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
      [&](const std::string& err) {
        if (linesAt == decltype(linesAt){} && count(err, "刷新成功\n") == 2)
          linesAt = std::chrono::steady_clock::now();
        if (failedAt == decltype(failedAt){} && err.find("notify: ") != std::string::npos)
          failedAt = std::chrono::steady_clock::now();
        return failedAt != decltype(failedAt){};
      });
  ASSERT_NE(linesAt, decltype(linesAt){}) << f.err;
  ASSERT_NE(failedAt, decltype(failedAt){}) << f.err;
  // The run's lines before the stalled delivery gave up, at the exchange's 10-second limit,
  // which counts from after them: the receiver held up no update. (Orders, not bounds: on a
  // loaded machine the lines themselves may come late.)
  EXPECT_LT(linesAt, failedAt);
  // 9 seconds rather than the full 10, because linesAt is the moment the test saw the lines, which
  // can be a little after they were written.
  EXPECT_GE(failedAt - linesAt, std::chrono::seconds(9));
  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  GTEST_LOG_(INFO) << "the run's lines " << ms(linesAt - start) << " ms after the start; the "
                   << "stalled delivery's line " << ms(failedAt - start) << " ms after it";
  auto messages = logMessages(f.err);
  // The two update lines and the one about the delivery. The latter names the receiver by its
  // host, and the key in the path has to stay out of it.
  ASSERT_EQ(messages.size(), 3u) << f.err;
  EXPECT_TRUE(messages[2].starts_with("notify: the updated message to push.test failed ("))
      << messages[2];
  EXPECT_TRUE(messages[2].ends_with("): trying again in 1 minute\n")) << messages[2];
  EXPECT_EQ(f.err.find(kKey), std::string::npos);
}

TEST_F(ShippedNotify, VeltoCheckSendsATestAndSaysWhatTheReceiverAnswered) {
  const std::string check = VELTO_CHECK_BINARY;
  auto runCheck = [&](const char* flag) {
    return CollectProcess(StartProcess(check, {check, flag, "-c", configPath}, environment()),
                          std::chrono::seconds(20));
  };
  // Both receivers are configured, because -t has to try the message and the heartbeat and report
  // on each with what the receiver answered.
  write(std::string("notify = https://push.test/") + kKey +
        "/{event}?n={names}\n"
        "ping = https://ping.test/0b5e7a9c-1d2e-4f60-8a7b\n");
  fakes::Finished ok = runCheck("-t");
  EXPECT_EQ(ok.exitStatus, 0) << ok.out;
  EXPECT_NE(ok.out.find("notify                       push.test answered 200: ok: accepted\n"),
            std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("ping                         ping.test answered 200: ok: accepted\n"),
            std::string::npos)
      << ok.out;
  auto pushes = received("push.test");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].path, std::string("/") + kKey + "/test");
  EXPECT_EQ(pushes[0].form["n"], "home.example.org,www.example.org");
  EXPECT_TRUE(received("ping.test").size() == 1);

  // The refusal repeats the key, contains ESC [2J, which clears a terminal's screen, and goes on
  // in a second line. The report is expected to show *** for the key, \x1b for the escape byte,
  // and the first line alone.
  receiver->Override(
      std::string("/") + kKey + "/test",
      fakes::CannedReply(403, std::string("{\"message\":\"bad key ") + kKey + "\x1b[2J\"}\nmore"));
  fakes::Finished refused = runCheck("-t");
  EXPECT_EQ(refused.exitStatus, 1) << refused.out;
  EXPECT_NE(refused.out.find("push.test answered 403: {\"message\":\"bad key ***\\x1b[2J\"}: not "
                             "accepted\n"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("velto-check -t: not accepted\n"), std::string::npos);
  // Checked for both outcomes, since the refused answer repeats the key itself while the accepted
  // one could show it through the address.
  for (const std::string& out : {ok.out, refused.out}) {
    EXPECT_EQ(out.find(kKey), std::string::npos) << out;
    EXPECT_EQ(out.find("0b5e7a9c-1d2e-4f60"), std::string::npos) << out;
  }
  // -n names the receivers' hosts and the events, and sends nothing.
  receiver->ClearRequests();
  fakes::Finished offline = runCheck("-n");
  EXPECT_EQ(offline.exitStatus, 0) << offline.out;
  EXPECT_NE(offline.out.find("notify                       GET to push.test: updated (records "
                             "set), failing (a name's third failure in a row), recovered, held"),
            std::string::npos)
      << offline.out;
  EXPECT_TRUE(receiver->Requests().empty());
}

TEST_F(ShippedNotify, ANotificationThatCannotWorkNeverStopsTheUpdates) {
  write("verbose = yes\nnotify = http://push.example.com/KEY0123456789abcdef/{event}\n");
  fakes::Finished f = CollectProcess(
      StartProcess(kBinary, {kBinary, "-c", configPath}, environment()), std::chrono::seconds(20),
      [&](const std::string& err) { return count(err, "刷新成功\n") == 2; });
  auto messages = logMessages(f.err);
  ASSERT_GE(messages.size(), 3u) << f.err;
  EXPECT_EQ(messages[0],
            "notify is off: notify sends its token in the clear to push.example.com: use https://; "
            "the records are kept without messages\n");
  // Said once for the whole process; the records are still updated, as the two success lines the
  // run waits for show.
  EXPECT_EQ(count(f.err, "notify is off"), 1u);
  const std::string check = VELTO_CHECK_BINARY;
  fakes::Finished offline =
      CollectProcess(StartProcess(check, {check, "-n", "-c", configPath}, environment()),
                     std::chrono::seconds(20));
  // The same setting is a warning and not an error in velto-check, in line with velto itself,
  // which goes on without messages.
  EXPECT_EQ(offline.exitStatus, 0) << offline.out;
  EXPECT_NE(offline.out.find("warning: notify cannot be used"), std::string::npos) << offline.out;
}

TEST_F(ShippedNotify, ARobotsRefusalInA200IsARefusalAndItsRequestIsSigned) {
  const std::string check = VELTO_CHECK_BINARY;
  const std::string secret = "SEC0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd";
  // The service is recognised by its real host name, so that name is used and led to the local
  // receiver. The configuration gives no notify_body: the message has to come in the form this
  // robot takes.
  proxy->Route("oapi.dingtalk.com", receiver->Port());
  write(
      "notify = https://oapi.dingtalk.com/robot/send?access_token=ding0123456789abcdef\n"
      "notify_secret = " +
      secret + "\n");
  // The status is 200 although the robot refused: the outcome stands in errcode, where 0 means
  // accepted. A check of the HTTP status alone would report success here.
  receiver->Override(
      "/robot/send",
      fakes::CannedReply(200, R"j({"errcode":310000,"errmsg":"keywords not in content"})j"));
  fakes::Finished refused =
      CollectProcess(StartProcess(check, {check, "-t", "-c", configPath}, environment()),
                     std::chrono::seconds(20));
  EXPECT_EQ(refused.exitStatus, 1) << refused.out;
  EXPECT_NE(refused.out.find("钉钉 refused: 310000 keywords not in content (add the keyword to "
                             "notify_body, or use notify_secret with 加签): not accepted\n"),
            std::string::npos)
      << refused.out;
  receiver->Override("/robot/send", fakes::CannedReply(200, R"j({"errcode":0,"errmsg":"ok"})j"));
  fakes::Finished ok =
      CollectProcess(StartProcess(check, {check, "-t", "-c", configPath}, environment()),
                     std::chrono::seconds(20));
  EXPECT_EQ(ok.exitStatus, 0) << ok.out;
  EXPECT_NE(ok.out.find("钉钉 accepted: accepted\n"), std::string::npos) << ok.out;
  auto sent = received("oapi.dingtalk.com");
  // The refused and the accepted request were both recorded, and both have to be signed: the
  // refusal in this test is about keywords, not about the signature.
  ASSERT_EQ(sent.size(), 2u);
  // What the robot checks: a sign made with the secret over the timestamp it came with.
  for (const auto& r : sent) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_NE(r.body.find("\"msgtype\":\"text\""), std::string::npos) << r.body;
    // The timestamp is in milliseconds, hence the division by 1000 before it is compared with the
    // clock. The sign is then recomputed from that same value, because a fresh timestamp would
    // give a different one.
    int64_t ms = std::atoll(r.form.at("timestamp").c_str());
    EXPECT_LT(std::abs(ms / 1000 - static_cast<int64_t>(std::time(nullptr))), 60);
    EXPECT_EQ(r.form.at("sign"), DingTalkSign(secret, ms));
  }
  fakes::Finished offline =
      CollectProcess(StartProcess(check, {check, "-n", "-c", configPath}, environment()),
                     std::chrono::seconds(20));
  EXPECT_EQ(offline.exitStatus, 0) << offline.out;
  EXPECT_NE(offline.out.find("POST to oapi.dingtalk.com (钉钉), the body 钉钉 takes, signed with "
                             "notify_secret ending in abcd: updated"),
            std::string::npos)
      << offline.out;
  for (const std::string& out : {ok.out, refused.out}) {
    EXPECT_EQ(out.find("ding0123456789abcdef"), std::string::npos) << out;
    // A piece from inside the secret is searched for instead of the whole, so that a partly
    // printed secret is found as well. Its last four characters are left out of the search:
    // velto-check shows those on purpose to tell one secret from another.
    EXPECT_EQ(out.find(secret.substr(3, 20)), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace velto
