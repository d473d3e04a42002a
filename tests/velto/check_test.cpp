/*
 * Writes config files, runs Check on them with the outside world replaced by memory, and looks for
 * lines in the report it prints. The fixture CheckReport holds that world: both record APIs, the
 * echo answer, interfaces, name lookups and the host's own addresses. A test changes these members
 * first and then calls check(), which returns the exit status and the report. Most expectations
 * look for a piece of text, so a report may say more than a row names; secrets and forged lines
 * are also checked for absence.
 */
#include "velto/check/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fakes/certs.h"
#include "quire/quire.h"
#include "tests/velto/memory_api.h"
#include "velto/check/check_warnings.h"

namespace velto {
namespace {

// The report on a table of files, against the sources and both APIs in memory.
class CheckReport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fakes::MakeTempDir();
    world.api.AddRecord("example.org", {"11", "home", "A", "198.51.100.4"});
    world.api.AddRecord("example.org", {"12", "www", "A", "203.0.113.7"});
    world.cloud.AddRecord("example.org", {"21", "home", "A", "198.51.100.4"});
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes the text as velto.ini, runs one check on it and returns the exit status with the
  // report. The file and the options are made anew at each call, so a test may call it several
  // times and change the fixture's members in between.
  std::pair<int, std::string> check(const std::string& text, bool offline = false,
                                    bool journal = false) {
    std::string path = dir + "/velto.ini";
    // The stream is a temporary and is closed at the end of this statement, so the whole file is
    // on disk before Check reads it. Binary mode passes carriage returns, NUL bytes and byte-order
    // marks on as the test wrote them.
    std::ofstream(path, std::ios::binary) << text;
    CheckOptions o;
    o.path = path;
    o.offline = offline;
    o.journal = journal;
    o.throughProxy = throughProxy;
    // A test that sets transport takes over all requests and has to pass on to world.transport()
    // those it does not answer itself.
    o.transport = transport ? transport : world.transport();
    o.echoUrls = {kMemoryEcho};
    o.echo6Urls = {"http://echo6.test/"};
    o.endpoints = {kMemoryOrigin, kMemoryCloud};
    o.hostView = [this] { return hostView; };
    // A host that is not in the map resolves to no address at all, which is an answer and not a
    // failure.
    o.resolve = [this](const std::string& host) {
      auto found = resolved.find(host);
      return found == resolved.end() ? std::vector<std::string>{} : found->second;
    };
    // Two interfaces exist, wan0 and wan1, and both hold the addresses in wan. Any other name
    // gives an error whose text the reports quote. Each name asked for is noted, which lets a test
    // prove that an offline check reads no interface.
    o.readInterface = [this](const std::string& name) {
      interfacesRead.push_back(name);
      if (name != "wan0" && name != "wan1")
        return InterfaceReading{{}, Error{"no interface named " + name}};
      return InterfaceReading{wan, std::nullopt};
    };
    TextOut out;
    int status = Check(o, out);
    return {status, out.text};
  }

  std::string dir;
  MemoryWorld world;
  std::vector<InterfaceAddress> wan;  // what the interface wan0 holds
  std::vector<std::string> interfacesRead;
  HostView hostView;                                         // nothing held, no route out
  std::map<std::string, std::vector<std::string>> resolved;  // by host; absent: none
  Transport transport;                                       // null: the world's
  std::function<bool(const std::string&)> throughProxy;      // null: no proxy
};

const std::string kToken = "[common]\nid = 12345\ntoken = 0123456789abcdef\n";

// Each row is a whole config file with the exit status and the report lines it must bring. The
// status is 0 only where velto would run and everything is usable; one bad section, one record not
// found or one refused credential makes it 1, even beside sections that work.
TEST_F(CheckReport, SaysWhatIsWrongAndWhatWouldHappen) {
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::vector<std::string> lines;  // each must appear in the report
  } cases[] = {
      {"a good file",
       kToken + "[domain<1>]\ndomain = example.org\nprefix = home\n[domain<2>]\n"
                "domain = example.org\nprefix = www\n",
       0,
       {"credential                   DNSPod token, id 12345, token ending in cdef",
        "[domain<1>]                  used: home.example.org, A",
        "http://echo.test/            203.0.113.7  usable",
        "home.example.org A           record 11, line 默认, value 198.51.100.4: velto would set it "
        "to 203.0.113.7",
        "www.example.org A            record 12, line 默认, value 203.0.113.7: holds 203.0.113.7, "
        "nothing to do",
        "velto would run, and everything above is usable"}},
      {"names that almost match",
       kToken + "[Domain<1>]\ndomain=a\nprefix=b\n[domain<>]\ndomain=a\nprefix=b\n",
       1,
       {"[Domain<1>]                  not used: the name must start with \"domain<\" in lower case",
        "[domain<>]                   not used: nothing between \"domain<\" and \">\"",
        "velto would not run: no usable domain section"}},
      {"missing keys and a bad type",
       kToken + "[domain<1>]\nprefix=b\n[domain<2>]\ndomain=a\nprefix=\n[domain<3>]\ndomain=a\n"
                "prefix=b\ntype=MX\n[domain<4>]\ndomain = example.org\nprefix = home\n",
       1,
       {"[domain<1>]                  not used: no domain (or an empty one)",
        "[domain<2>]                  not used: no prefix (or an empty one)",
        "[domain<3>]                  not used: type \"MX\" is not A, AAAA or \"A AAAA\""}},
      {"keys above the first header",
       "id = 1\ntoken = t\n[domain<1>]\ndomain=a\nprefix=b\n",
       1,
       {"keys above the first section header are ignored: id, token",
        "credential                   none complete", "velto would not run: no credential"}},
      {"a byte-order mark",
       "\xEF\xBB\xBF" + kToken + "[domain<1>]\ndomain=a\nprefix=b\n",
       1,
       {"the file starts with a UTF-8 byte-order mark"}},
      {"a wrong token",
       "[common]\nid = 12345\ntoken = wrongwrongwrong\n[domain<1>]\ndomain = example.org\n"
       "prefix = home\n",
       1,
       {"home.example.org A           DNSPod code -1: Login failed"}},
      {"a missing record",
       kToken + "[domain<1>]\ndomain = example.org\nprefix = gone\n",
       1,
       {"gone.example.org A           record not found (DNSPod code 10: No records)"}},
      {"API 3.0",
       kToken + "secret_id = " + kMemorySecretId + "\nsecret_key = " + kMemorySecretKey +
           "\n[domain<1>]\ndomain = example.org\nprefix = home\n",
       0,
       {"credential                   Tencent Cloud API 3.0, SecretId AKIDmemory, SecretKey ending "
        "in -key",
        "records, through Tencent Cloud API 3.0",
        "home.example.org A           record 21, line 默认, value 198.51.100.4: velto would set "
        "it"}},
      {"API 3.0 with a wrong key",
       "[common]\nsecret_id = AKIDmemory\nsecret_key = wrong-key-here\n[domain<1>]\n"
       "domain = example.org\nprefix = home\n",
       1,
       {"home.example.org A           Tencent Cloud AuthFailure.SignatureFailure"}},
  };
  for (const auto& c : cases) {
    // Seen() is read at the end of each round, so the calls of earlier rows are dropped first;
    // otherwise a failure would be laid to the wrong row.
    world.Forget();
    auto [status, report] = check(c.text);
    EXPECT_EQ(status, c.status) << c.name << "\n" << report;
    for (const auto& line : c.lines)
      EXPECT_NE(report.find(line), std::string::npos) << c.name << ": " << line << "\n" << report;
    // All four secrets are looked for in each report, whichever row is running. The report may
    // show a secret's last characters, as in "ending in cdef", but not the whole.
    for (const char* secret :
         {"0123456789abcdef", kMemorySecretKey, "wrongwrongwrong", "wrong-key-here"})
      EXPECT_EQ(report.find(secret), std::string::npos) << c.name;
    // Read-only, whatever the file: no call that changes a record.
    for (const auto& s : world.Seen())
      for (const char* call :
           {"/Record.Ddns", "/Record.Modify", "ModifyDynamicDNS", "ModifyRecord"})
        EXPECT_NE(s.path, call) << c.name;
  }
}

// Two checks in one test. Offline, the file alone is judged and no request goes out. Online, the
// IPv4 source answers with a private address: that source is not usable and the status is 1, yet
// the record is still looked up and listed, with no address to compare it with.
TEST_F(CheckReport, OfflineAsksNothingAndSourcesAreJudgedOneByOne) {
  auto [status, report] = check(kToken + "[domain<1>]\ndomain=example.org\nprefix=home\n", true);
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("velto would run: 1 name (offline: nothing asked)"), std::string::npos);
  EXPECT_TRUE(world.Seen().empty());

  HttpReply privateAnswer;
  privateAnswer.body = "10.1.2.3";
  // Puts this reply in place of the echo's usual answer for the rest of the test.
  world.Can(kMemoryEcho, privateAnswer);
  auto [bad, withPrivate] =
      check(kToken + "[domain<1>]\ndomain=example.org\nprefix=home\ntype=A AAAA\n");
  EXPECT_EQ(bad, 1);
  EXPECT_NE(withPrivate.find("http://echo.test/            not usable: answered 10.1.2.3, which is "
                             "not a public address"),
            std::string::npos)
      << withPrivate;
  EXPECT_NE(withPrivate.find("address sources, IPv6"), std::string::npos) << withPrivate;
  EXPECT_NE(withPrivate.find("home.example.org A           record 11, line 默认, value "
                             "198.51.100.4: no address to compare with"),
            std::string::npos)
      << withPrivate;
}

// ParseCheckArguments changes the options it is given and returns what main should do next. The
// path is preset to "default", which shows that it stays as it was when no -c is given or when -c
// has no value.
TEST(CheckArguments, TakesThePathAndOfflineAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> args;
    // -1 means that the check should run; any other value is the exit status to end with, 0 after
    // help and 2 after a mistake.
    int status;
    std::string path;
    bool offline;
  } cases[] = {
      {{}, -1, "default", false},
      {{"-n"}, -1, "default", true},
      {{"-c", "/etc/x.ini", "-n"}, -1, "/etc/x.ini", true},
      {{"-c=/y"}, -1, "/y", false},
      {{"-c"}, 2, "default", false},
      {{"-x"}, 2, "default", false},
      {{"extra"}, 2, "default", false},
      {{"-h"}, 0, "default", false},
  };
  for (const auto& c : cases) {
    CheckOptions o;
    o.path = "default";
    TextOut out, err;
    EXPECT_EQ(ParseCheckArguments(c.args, o, out, err), c.status);
    EXPECT_EQ(o.path, c.path);
    EXPECT_EQ(o.offline, c.offline);
    // Standard error has text exactly when the status is 2, so a request for help leaves it empty.
    EXPECT_EQ(err.text.empty(), c.status != 2);
  }
}

// The exception is thrown only for requests to the record API, after the echo has answered. It
// must be caught at the name being checked: the report gives that name the words "out of memory",
// the check still returns, and the status is 1.
TEST_F(CheckReport, RunningOutOfMemoryForOneNameIsThatNamesLine) {
  // The world's transport is copied into the lambda, so starved can go on forwarding the other
  // requests, such as the one to the echo.
  Transport starved = [inner = world.transport()](const HttpRequest& r) -> HttpReply {
    if (r.url.starts_with(kMemoryOrigin)) throw std::bad_alloc();
    return inner(r);
  };
  // The options are filled in by hand here because the transport is this test's own. Only the IPv4
  // source and the two API endpoints are needed for one A record.
  std::string path = dir + "/velto.ini";
  std::ofstream(path) << kToken << "[domain<1>]\ndomain = example.org\nprefix = home\n";
  CheckOptions o;
  o.path = path;
  o.transport = starved;
  o.echoUrls = {kMemoryEcho};
  o.endpoints = {kMemoryOrigin, kMemoryCloud};
  TextOut out;
  EXPECT_EQ(Check(o, out), 1);
  EXPECT_NE(out.text.find("home.example.org A           out of memory\n"), std::string::npos)
      << out.text;
}

// One name with three A records and one AAAA record. Without a line the first enabled A record is
// kept, id 31. With line 默认 the choice is between 32 and 33, and 33 wins because 32 is disabled.
// The AAAA record is not listed, since both sections ask for A only.
TEST_F(CheckReport, ListsEveryRecordOfANameAndWarnsOfSeveralLines) {
  world.api.AddRecord("example.org", {"31", "multi", "A", "198.51.100.1", "境外", "3=0", "120"});
  // After the value come the line, the line's id and the TTL; a last value of false makes a record
  // disabled, as with 32 below.
  world.api.AddRecord("example.org",
                      {"32", "multi", "A", "198.51.100.2", "默认", "0", "600", false});
  world.api.AddRecord("example.org", {"33", "multi", "A", "198.51.100.3", "默认"});
  world.api.AddRecord("example.org", {"34", "multi", "AAAA", "2001:db8::1"});
  auto [status, report] = check(kToken + "[domain<1>]\ndomain = example.org\nprefix = multi\n" +
                                "[domain<2>]\ndomain = example.org\nprefix = multi\nline = 默认\n");
  EXPECT_EQ(status, 0) << report;
  // Each expected text spans several lines, so the order of records and warnings under a name is
  // tested as well as their words.
  for (const char* line :
       {"multi.example.org A          record 31, line 境外, value 198.51.100.1: velto would set "
        "it to 203.0.113.7\n"
        "    * id 31, A, line 境外, enabled, TTL 120, 198.51.100.1  (velto keeps this one)\n"
        "      id 32, A, line 默认, disabled, TTL 600, 198.51.100.2\n"
        "      id 33, A, line 默认, enabled, TTL 600, 198.51.100.3\n"
        "    warning: A records on 2 lines (境外, 默认) and the section sets no line: velto "
        "keeps the first enabled one; add line = to choose\n"
        "    warning: two A records on line 默认 (ids 32, 33) and the section sets neither remark "
        "nor a line that tells them apart: velto keeps the first enabled one; set remark = to "
        "choose\n"
        "  multi.example.org A          record 33, line 默认",
        "    * id 33, A, line 默认, enabled, TTL 600, 198.51.100.3  (velto keeps this one)\n"
        "    warning: two A records on line 默认 (ids 32, 33)"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\nin:\n" << report;
}

// Values, line names and remarks come from the provider and may hold line feeds. Printed as they
// are, they could look like lines of the report itself, even like its verdict. Both APIs are
// tried, since each has its own path from reply to report.
TEST_F(CheckReport, AProvidersTextCannotPrintLinesOfItsOwn) {
  // The value starts like an address and goes on with a copy of a record line and of the closing
  // verdict, each after a line feed.
  const std::string forged =
      "198.51.100.4\n  www.example.org A           record 12, line 默认, value 203.0.113.7: "
      "holds 203.0.113.7, nothing to do\nvelto would run, and everything above is usable";
  for (bool cloud : {false, true}) {
    fakes::FakeRecord r{"31", "forged", "A", forged, "默认\nvelto would run"};
    r.remark = "x\ny";
    std::string common = kToken;
    if (cloud) {
      world.cloud.AddRecord("example.org", r);
      // The token stays in the file beside the second credential. When both are given the report
      // goes through API 3.0, which is why the forged record is added to that API alone.
      common += std::string("secret_id = ") + kMemorySecretId +
                "\nsecret_key = " + kMemorySecretKey + "\n";
    } else {
      world.api.AddRecord("example.org", r);
    }
    auto [status, report] = check(common + "[domain<1>]\ndomain = example.org\nprefix = forged\n");
    std::istringstream lines(report);
    int claims = 0;
    // Goes through the report line by line. No line may begin like the forged record line, and
    // just one may begin with the verdict, the report's own.
    for (std::string line; std::getline(lines, line);) {
      EXPECT_FALSE(line.starts_with("  www.example.org")) << line << "\nin:\n" << report;
      claims += line.starts_with("velto would run");
    }
    EXPECT_EQ(claims, 1) << report;
    // A line feed is shown as the four characters \x0a, so the forged text stays on the line of
    // the record it belongs to.
    EXPECT_NE(report.find("value 198.51.100.4\\x0a  www.example.org"), std::string::npos) << report;
    EXPECT_NE(report.find("remark «x\\x0ay»"), std::string::npos) << report;
  }
}

// Three sections, three outcomes: a record that would be created, with the TTL the section asks
// for and its remark set by a second call; a record picked by its remark among two on one line;
// and a section refused for ttl = 0, which alone brings the status to 1.
TEST_F(CheckReport, SaysWhatItWouldCreateAndWhichRemarkItKeeps) {
  // The remark is not among the values in the braces, so it is set afterwards. Record 42 below has
  // the same name, type and line but no remark, and only the remark tells the two apart.
  fakes::FakeRecord tagged{"41", "tagged", "A", "198.51.100.4"};
  tagged.remark = "velto";
  world.api.AddRecord("example.org", tagged);
  world.api.AddRecord("example.org", {"42", "tagged", "A", "198.51.100.5"});
  auto [status, report] =
      check(kToken +
            "[domain<1>]\ndomain = example.org\nprefix = new\ncreate = yes\n"
            "ttl = 300\nremark = mine\n[domain<2>]\ndomain = example.org\nprefix = tagged\n"
            "remark = velto\n[domain<3>]\ndomain = example.org\nprefix = x\n"
            "ttl = 0\n");
  EXPECT_EQ(status, 1) << report;  // the third section is not usable
  // The texts for tagged run over several lines: the star must stand at id 41 and not at 42.
  for (const char* line :
       {"new.example.org A            no record: velto would create new (A, 默认, TTL 300, its "
        "remark set by Record.Remark after the create) holding 203.0.113.7\n",
        "tagged.example.org A         record 41, line 默认, value 198.51.100.4: velto would set it "
        "to 203.0.113.7\n"
        "    * id 41, A, line 默认, enabled, TTL 600, 198.51.100.4, remark «velto»  (velto keeps "
        "this one)\n"
        "      id 42, A, line 默认, enabled, TTL 600, 198.51.100.5\n",
        "[domain<3>]                  not used: ttl \"0\" is not a whole number of seconds from 1 "
        "to "
        "604800"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\nin:\n" << report;
  // Two records on one line and no remark to tell them apart: a warning.
  auto [status2, report2] = check(kToken + "[domain<1>]\ndomain = example.org\nprefix = tagged\n");
  EXPECT_NE(report2.find("warning: two A records on line 默认 (ids 41, 42)"), std::string::npos)
      << report2;
  // create = yes where a record is there: it is kept, and nothing would be created.
  auto [status3, report3] =
      check(kToken + "[domain<1>]\ndomain = example.org\nprefix = home\ncreate = yes\n");
  EXPECT_EQ(status3, 0) << report3;
  // With create = yes a record that exists is kept and updated like any other, so the report must
  // not speak of creating.
  EXPECT_EQ(report3.find("would create"), std::string::npos) << report3;
}

// Builds a Config straight from parsed text, without a file or the fixture. The contact takes its
// place in the brackets of the User-Agent, and ValueWarnings must then say nothing of a
// placeholder. The same file without a contact does bring that warning, as a row further down
// shows.
TEST(CheckContact, TheFilesContactGoesInTheUserAgentAndSilencesTheWarning) {
  quire::Quire ini;
  ini.SetData(kToken +
              "contact = ops@example.net\n[domain<1>]\ndomain = example.org\nprefix = home\n");
  Config config = ConfigFrom(ini);
  EXPECT_EQ(config.UserAgent(), std::string("velto/") + settings::kVersion + " (ops@example.net)");
  TextOut out;
  ValueWarnings(ini, config, out);
  EXPECT_EQ(out.text.find("placeholder contact"), std::string::npos) << out.text;
}

// Every request is said to go through a proxy here. The plain web source gets a warning, since the
// address seen may then be the proxy's, while the section with web via wan0 is told that its
// probes do not use the proxy.
TEST_F(CheckReport, AProxyCarriesTheWebSourcesButNeverAViaProbe) {
  InterfaceAddress own;
  own.address = *ParseIp("203.0.113.7");
  // wan0 needs an address of its own to ask through, otherwise the via source could not be probed.
  wan = {own};
  throughProxy = [](const std::string&) { return true; };
  auto [status, report] = check(kToken +
                                "[domain<1>]\ndomain = example.org\nprefix = home\n"
                                "[domain<2>]\ndomain = example.org\nprefix = www\n"
                                "ipv4 = web via wan0\n");
  EXPECT_NE(report.find("warning: a proxy carries the IPv4 probes"), std::string::npos) << report;
  EXPECT_NE(report.find("web via wan0 asks its sources itself, never through the proxy"),
            std::string::npos)
      << report;
}

// With journal set, each line starts with its syslog priority: <3> for an error, <4> for a
// warning, <6> for information. A section whose name holds the words "warning: not usable" is
// still an error, because velto skips that section, and not because of its name.
TEST_F(CheckReport, InTheJournalProblemsAreErrorsWarningsWarningsAndTheRestNews) {
  // Each line carries the weight its writer gave it, whatever words it holds: a record's or a
  // section's text cannot raise or lower it.
  auto [status, report] = check(kToken +
                                    "login_token = x\nipv6 = interface ppp0\n"
                                    "[domain<1>]\ndomain = example.org\nprefix = home\n"
                                    "type = A AAAA\n"
                                    "[domain<warning: not usable>]\ndomain = example.org\n"
                                    "[extra]\n",
                                false, true);
  EXPECT_EQ(status, 1);
  struct {
    // The first place where the piece appears in the report is the one judged, so a piece must be
    // found first on the line that is meant.
    const char* piece;  // of the line
    const char* priority;
  } cases[] = {
      {"velto does not know the key login_token", "<4>"},
      {"[domain<warning: not usable>]", "<3>"},  // a section velto skips
      {"[extra]", "<4>"},                        // no domain section at all
      {"[domain<1>]", "<6>"},
      {"not usable: no interface named ppp0", "<3>"},
      {"velto would run, but something above is not usable", "<3>"},
  };
  for (const auto& c : cases) {
    size_t at = report.find(c.piece);
    ASSERT_NE(at, std::string::npos) << c.piece << "\nin:\n" << report;
    // Goes back from the piece to the line feed before it to find the start of its line. On the
    // first line there is none, and the start is 0. The priority is the three characters found
    // there.
    size_t start = report.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    EXPECT_EQ(report.substr(start, 3), c.priority) << report.substr(start, at - start + 40);
  }
  // No line may be left without a priority, the empty ones and the indented ones included.
  for (size_t start = 0; start < report.size(); start = report.find('\n', start) + 1)
    EXPECT_EQ(report[start], '<') << report.substr(start, 60);
}

// The credential lies in a file of its own, named by token_file. Each row makes that file in a
// certain state and expects either the masked token or the reason it is refused. A file open to
// others and blanks around the secret bring a warning and status 0; a file that is too large, not
// regular, of two lines or with a NUL byte brings status 1.
TEST_F(CheckReport, ASecretInItsOwnFileIsReadOnceAndJudgedAsTheFileIs) {
  const std::string home = "[domain<1>]\ndomain = example.org\nprefix = home\n";
  std::string secret = dir + "/token";
  auto file = [&](const std::string& text, mode_t mode) {
    // What the last row left must go first. One row leaves a FIFO at this path, and opening that
    // for writing would wait for a reader and hang the test. A new file also gets exactly the mode
    // set below.
    std::filesystem::remove(secret);
    std::ofstream(secret, std::ios::binary) << text;
    ::chmod(secret.c_str(), mode);
  };
  // The row with a NUL gives its length, 10 digits, the NUL, 6 letters and a line feed, 18 in all,
  // since a string built from the bare literal would end at the NUL. The large file holds 5000
  // bytes, above the limit of 4096.
  struct {
    const char* name;
    // Prepares the file at secret just before the row's check; the row with a relative path needs
    // none.
    std::function<void()> make;
    std::string common;
    int status;
    std::string line;
  } cases[] = {
      {"one line", [&] { file("0123456789abcdef\n", 0600); }, "token_file = " + secret, 0,
       "DNSPod token, id 12345, token ending in cdef"},
      {"too large", [&] { file(std::string(5000, 'a'), 0600); }, "token_file = " + secret, 1,
       "token_file                   not usable: " + secret + " is larger than 4096 bytes"},
      {"a FIFO", [&] { std::filesystem::remove(secret), ::mkfifo(secret.c_str(), 0600); },
       "token_file = " + secret, 1,
       "token_file                   not usable: " + secret + " is not a regular file"},
      {"readable by others", [&] { file("0123456789abcdef\n", 0644); }, "token_file = " + secret, 0,
       "warning: the file holds the credential and can be read by anyone on this host (mode "
       "0644): chmod 600 " +
           secret},
      {"two lines", [&] { file("0123456789abcdef\nmore\n", 0600); }, "token_file = " + secret, 1,
       "holds more than one line"},
      {"given twice", [&] { file("0123456789abcdef\n", 0600); },
       "token = 0123456789abcdef\ntoken_file = " + secret, 1,
       "token_file                   not usable: both token and token_file give it: keep one"},
      {"a relative path", [] {}, "token_file = token", 1, "token: the path must be absolute"},
      // An editor's byte-order mark and blanks are left out, and velto-check says so.
      {"a byte-order mark and blanks", [&] { file("\xEF\xBB\xBF  0123456789abcdef \r\n", 0600); },
       "token_file = " + secret, 0,
       "warning: token_file: a byte-order mark and blanks around the secret in " + secret +
           " are not part of it: velto leaves them out"},
      {"a NUL", [&] { file(std::string("0123456789\0abcdef\n", 18), 0600); },
       "token_file = " + secret, 1, "holds a NUL byte"},
  };
  for (const auto& c : cases) {
    c.make();
    // The section is written out here and not taken from kToken, which already gives a token:
    // beside token_file that would turn every row into the "given twice" case. The checks are
    // offline, so the secret file is read and judged even when nothing is asked.
    auto [status, report] = check("[common]\nid = 12345\n" + c.common + "\n" + home, true);
    EXPECT_EQ(status, c.status) << c.name << "\n" << report;
    EXPECT_NE(report.find(c.line), std::string::npos) << c.name << "\n" << report;
    // Holds for the refused rows too: a message about the file may name its path but not show what
    // it holds.
    EXPECT_EQ(report.find("0123456789abcdef"), std::string::npos) << c.name << "\n" << report;
  }
}

// Every key is given without a value, because only its name matters here; the status is therefore
// not looked at. A key newly added to [common] belongs in this list as well.
TEST_F(CheckReport, KnowsEveryKeyOfCommonTheManualNames) {
  std::string common = "[common]\n";
  for (const char* key :
       {"id", "token", "secret_id", "secret_key", "verbose", "ipv4", "ipv6", "notify",
        "notify_body", "notify_header", "ping", "notify_secret", "ping_fail", "contact", "once",
        "token_file", "secret_key_file", "notify_secret_file", "status_file"})
    common += std::string(key) + " =\n";
  auto [status, report] =
      check(common + "[domain<1>]\ndomain = example.org\nprefix = home\n", true);
  EXPECT_EQ(report.find("does not know the key"), std::string::npos) << report;
}

// The credential chooses the API and the service key chooses the site, so the report names both
// with the host. All rows are offline, which shows that the host is known from the file alone. An
// unknown service is not replaced by the usual one: velto would not run, and the status is 1.
TEST_F(CheckReport, NamesTheSiteAndHostEveryCallGoesTo) {
  const std::string home = "[domain<1>]\ndomain = example.org\nprefix = home\n";
  const std::string cloud = "[common]\nsecret_id = AKIDx\nsecret_key = k0123456789\n";
  struct {
    std::string text;
    int status;
    std::string line;
  } cases[] = {
      {kToken + home, 0,
       "API                          the DNSPod token API (https://dnsapi.cn), dnspod.cn's "
       "accounts "
       "(service = mainland)"},
      {kToken + "service = international\n" + home, 0,
       "API                          the DNSPod token API (https://api.dnspod.com), dnspod.com's "
       "accounts (service = international)"},
      {cloud + "service = international\n" + home, 0,
       "API                          Tencent Cloud API 3.0 (dnspod.intl.tencentcloudapi.com), "
       "dnspod.com's accounts (service = international)"},
      {kToken + "service = com\n" + home, 1,
       "service                      service \"com\" is neither mainland nor international: velto "
       "would not run"},
  };
  for (const auto& c : cases) {
    auto [status, report] = check(c.text, true);
    EXPECT_EQ(status, c.status) << report;
    EXPECT_NE(report.find(c.line), std::string::npos) << c.line << "\n" << report;
  }
}

// A new address can be confirmed only by a second operator. One source cannot do it, and neither
// can two hosts of one domain: a.ipw.cn and b.ipw.cn count as one operator, while one.example and
// two.example count as two. Only the presence of the "none" line is tested, since the sources' own
// answers do not matter here.
TEST_F(CheckReport, SaysWhenNoSecondOperatorCanConfirmANewAddress) {
  const std::string home = "[domain<1>]\ndomain = example.org\nprefix = home\n";
  const std::string none = "confirmation                 none: the sources are one operator's";
  auto [status, report] = check(kToken + home);  // the one memory echo
  EXPECT_NE(report.find(none), std::string::npos) << report;
  auto [status2, report2] =
      check(kToken + "ipv4 = web https://one.example/ip https://two.example/ip\n" + home);
  EXPECT_NE(report2.find("the file's web sources: https://one.example/ip, https://two.example/ip"),
            std::string::npos)
      << report2;
  EXPECT_EQ(report2.find(none), std::string::npos) << report2;
  auto [status3, report3] =
      check(kToken + "ipv4 = web https://a.ipw.cn/ip https://b.ipw.cn/ip\n" + home);
  EXPECT_NE(report3.find(none), std::string::npos) << "one operator's two hosts\n" << report3;
}

TEST_F(CheckReport, SaysWhenNothingFromOutsideCanReachTheAddress) {
  // The memory echo answers 203.0.113.7.
  const std::string home = "[domain<1>]\ndomain = example.org\nprefix = home\n";
  const std::string cgnat =
      "warning: behind carrier-grade NAT (this host's route out leaves from 100.64.3.4 on eth0): "
      "203.0.113.7 is shared with other subscribers; nothing from outside reaches this host on "
      "it; keep an AAAA record (type = AAAA), or ask the ISP for a public address (公网IP)";
  const std::string router = "behind NAT (this host's route out leaves from 192.168.1.20 on eth0)";
  struct {
    const char* name;
    // The host's interfaces with their addresses, and then the address its route out leaves from.
    // The third value of an interface, where given, marks it as a tunnel.
    HostView view;
    std::string types;
    std::string line;  // empty: no word of NAT
  } cases[] = {
      {"carrier-grade NAT on the default route's interface",
       {{{"lo", "127.0.0.1"}, {"eth0", "100.64.3.4"}}, "100.64.3.4"},
       "",
       cgnat},
      {"100.64/10 on a tunnel: an overlay network",
       {{{"tailscale0", "100.101.102.103", true}}, "100.101.102.103"},
       "",
       ""},
      {"behind a home router", {{{"eth0", "192.168.1.20"}}, "192.168.1.20"}, "", router},
      {"the address on this host", {{{"ppp0", "203.0.113.7"}}, "203.0.113.7"}, "", ""},
      {"IPv6 only: no IPv4 asked", {{{"eth0", "100.64.3.4"}}, "100.64.3.4"}, "type = AAAA\n", ""},
  };
  for (const auto& c : cases) {
    hostView = c.view;
    // c.types follows the section's last line, so type = AAAA lands in [domain<1>]. That row asks
    // for no IPv4 address, and the NAT warning must then stay away although the host sits behind
    // one.
    auto [status, report] = check(kToken + "ipv6 = interface wan0\n" + home + c.types);
    // An empty line means that the word NAT may not appear anywhere in the report, not just that
    // one message is absent.
    if (c.line.empty()) {
      EXPECT_EQ(report.find("NAT"), std::string::npos) << c.name << "\n" << report;
    } else {
      EXPECT_NE(report.find(c.line), std::string::npos) << c.name << "\n" << report;
    }
  }
  // A proxy in fake-IP mode answers every name with an address of 198.18.0.0/15.
  hostView = {};
  resolved["echo.test"] = {"198.18.0.5"};
  auto [status, report] = check(kToken + home);
  EXPECT_NE(report.find("warning: echo.test resolves to 198.18.0.5, an address a proxy in "
                        "fake-IP mode hands out"),
            std::string::npos)
      << report;
  resolved["echo.test"] = {"198.20.0.5", "203.0.113.80"};
  auto [status2, report2] = check(kToken + home);
  EXPECT_EQ(report2.find("fake-IP"), std::string::npos) << report2;
}

// The same prefix is a warning in one case and a refusal in the other. Without create a record can
// only be found and updated, and the status stays 0. With create a record would be made in lower
// case, not be recognised at the next run and be made again, so the section is not used and the
// status is 1.
TEST_F(CheckReport, AnUpperCasePrefixIsWarnedOfAndRefusedWhereVeltoWouldCreate) {
  auto [status, report] = check(kToken + "[domain<1>]\ndomain = example.org\nprefix = NAS\n", true);
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("warning: [domain<1>] prefix \"NAS\" has upper-case letters: DNSPod keeps "
                        "names in lower case; write prefix = nas"),
            std::string::npos)
      << report;
  auto [status2, report2] =
      check(kToken + "[domain<1>]\ndomain = example.org\nprefix = NAS\ncreate = yes\n", true);
  EXPECT_EQ(status2, 1) << report2;
  EXPECT_NE(report2.find(
                "[domain<1>]                  not used: prefix \"NAS\" has upper-case letters, and "
                "DNSPod keeps names in lower case: velto would not see the record it "
                "creates, and would create another; write prefix = nas"),
            std::string::npos)
      << report2;
}

TEST_F(CheckReport, EachWarningOfAKeysValueNamesItsLine) {
  auto [status, report] = check(
      "; velto\n[common]\nid = 12345,0123456789abcdef\ntoken = t\n"
      "notify = https://oapi.dingtalk.com/robot/send?access_token=a1b2&timestamp=1&sign=x\n"
      "notify_body = {\"text\":\"{evnt}\"}\n[domain<1>]\ndomain = example.org\nprefix = home\n",
      true);
  for (const char* line :
       {"warning: line 3: [common] id holds a whole login token (ID,token): write id = 12345",
        "warning: line 5: notify carries a timestamp and a sign",
        "warning: line 6: notify_body holds {evnt}, which velto does not fill"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  EXPECT_EQ(KeyLine("[a]\nk = 1\n[b]\nk = 2\n", "b", "k"), 4u);
  EXPECT_EQ(KeyLine("[a]\nk = 1\nk = 2\n", "a", "k"), 2u);  // the first, which velto reads
  EXPECT_EQ(KeyLine("[a]\nk = 1\n", "b", "k"), 0u);
}

// The status file is a by-product: a folder that does not exist or a relative path is reported,
// but the records are kept all the same, so all three rows expect status 0. Being offline does not
// stop the check from trying the folder.
TEST_F(CheckReport, SaysWhereTheStatusFileGoesAndWhetherVeltoCanWriteThere) {
  struct {
    const char* name;
    std::string path, line;
  } cases[] = {
      {"a folder velto may write in", dir + "/status.prom",
       "status file                  " + dir +
           "/status.prom, replaced after each run that "
           "changes it"},
      {"a folder that is not there", dir + "/gone/status.prom",
       "status file                  " + dir + "/gone/status.prom: velto cannot write in " + dir +
           "/gone/ (No such file or directory); the records are kept all the same"},
      {"a relative path", "status.prom",
       "status file                  not written: status_file \"status.prom\" is not an "
       "absolute path; the records are kept all the same"},
  };
  for (const auto& c : cases) {
    auto [status, report] = check(
        kToken + "status_file = " + c.path + "\n[domain<1>]\ndomain = example.org\nprefix = home\n",
        true);
    EXPECT_EQ(status, 0) << c.name << "\n" << report;  // it stops no update
    EXPECT_NE(report.find(c.line), std::string::npos) << c.name << "\n" << report;
  }
}

// The verdict and the status answer different questions. The section without a domain leaves one
// name that velto would keep, so the verdict says it would run, but the problem found still gives
// status 1. The second check, with the bad section gone, shows that the 1 came from that section.
TEST_F(CheckReport, OfflineItExitsOneWhenItFindsAProblem) {
  auto [status, report] = check(
      kToken + "[domain<1>]\ndomain = example.org\nprefix = home\n[domain<2>]\nprefix = x\n", true);
  EXPECT_EQ(status, 1) << report;
  EXPECT_NE(report.find("velto would run: 1 name (offline: nothing asked)"), std::string::npos);
  auto [clean, fine] = check(kToken + "[domain<1>]\ndomain = example.org\nprefix = home\n", true);
  EXPECT_EQ(clean, 0) << fine;
}

// A secret of up to eight characters is described by its length alone, and from nine on its last
// four are shown. Four characters of a shorter one would give half of it or more away.
TEST_F(CheckReport, ShowsNoMoreThanTheLastFourCharactersOfAnySecret) {
  for (auto [token, shown] :
       {std::pair{"abcde", "token (5 characters)"}, std::pair{"abcdefgh", "token (8 characters)"},
        std::pair{"abcdefghi", "token ending in fghi"}}) {
    auto [status, report] = check(std::string("[common]\nid = 1\ntoken = ") + token +
                                      "\n[domain<1>]\ndomain = example.org\nprefix = home\n",
                                  true);
    EXPECT_NE(report.find(shown), std::string::npos) << report;
    // The first five characters are the whole of the shortest token, and in the longest they do
    // not overlap the fghi that may be shown.
    EXPECT_EQ(report.find(std::string(token).substr(0, 5)), std::string::npos) << report;
  }
}

// The API's error message repeats the token and holds an escape character and a line feed followed
// by what looks like a log line. The report must show the token as ***, the escape as \x1b and the
// line feed as \x0a, so the forged log line remains part of the message.
TEST_F(CheckReport, AHostileMessageComesOutBlottedAndClean) {
  HttpReply hostile;
  hostile.body = fakes::StatusJson(
      "-1", "token 0123456789abcdef invalid\x1b[31m\n2026/12/16 公网IP：6.6.6.6，刷新成功");
  // Canned by path, so the token API's list call gets this reply; the echo still gives its usual
  // answer.
  world.Can("/Record.List", hostile);
  auto [status, report] = check(kToken + "[domain<1>]\ndomain = example.org\nprefix = home\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(report.find("DNSPod code -1: token *** invalid\\x1b[31m\\x0a2026/12/16 公网IP"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("0123456789abcdef"), std::string::npos);
  // Looks for the raw escape byte, which could change colours or move the cursor in a terminal.
  // The printed text \x1b seen above is four ordinary characters and does not match.
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
}

// One file, checked under three modes. The mode is set after each writing, because truncating a
// file that exists leaves its mode as it was. A file open to everyone is reported as such, one
// open to its group is told apart, and 0600 brings no word.
TEST_F(CheckReport, WarnsWhenOthersCanReadTheCredential) {
  std::string text = kToken + "[domain<1>]\ndomain = example.org\nprefix = home\n";
  std::string path = dir + "/velto.ini";
  for (auto [mode, warning] :
       {std::pair{0644, "can be read by anyone on this host (mode 0644): chmod 600 "},
        std::pair{0640, "can be read by its group (mode 0640)"}, std::pair{0600, ""}}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    CheckOptions o;
    o.path = path;
    o.offline = true;
    TextOut out;
    EXPECT_EQ(Check(o, out), 0) << out.text;  // a warning leaves the status alone
    // An empty string marks the mode that needs no warning; the whole phrase must then be absent.
    if (*warning)
      EXPECT_NE(out.text.find(warning), std::string::npos) << out.text;
    else
      EXPECT_EQ(out.text.find("can be read by"), std::string::npos) << out.text;
  }
}

// Each row holds one mistake and the piece of the report that answers it. Nearly all leave the
// status at 0, since velto would still run; it is 1 where the mistake leaves no usable section, as
// when text after a header makes that line no header and its keys fall to [common]. Two literals
// of a row are split after \x8B because a hex escape would otherwise swallow the letters "def"
// that follow.
TEST_F(CheckReport, WarnsOfTheMistakesPeopleMake) {
  const std::string home = "[domain<1>]\ndomain = example.org\nprefix = home\n";
  struct Case {
    const char* name;
    std::string text;
    int status;
    // One piece of the report, not always a warning: some rows expect an ordinary line, such as
    // what a section is used for.
    std::string warning;
  } cases[] = {
      {"a comment after a value", "[common]\nid = 12345   ; the ID\ntoken = t0123456789\n" + home,
       0, "line 2: the value of id looks like it carries a comment"},
      {"a full-width comment mark",
       kToken + "[domain<1>]\ndomain = example.org\nprefix = home；x\n", 0,
       "line 6: the value of prefix looks like it carries a comment"},
      {"text after a header",
       kToken + "[domain<1>]   ; home\ndomain = example.org\nprefix = home\n", 1,
       "line 4: text after [domain<1>] makes the whole line no section header: the keys below "
       "it stay in [common]"},
      // Read as the parser reads it: a key line split at its first space is a key all the same.
      {"a duplicate key without =", kToken + "token 0123456789abcdef\n" + home, 0,
       "line 4: token again in [common]: the first one, on line 3, wins"},
      {"a duplicate key", kToken + home + "prefix = www\n", 0,
       "line 7: prefix again in [domain<1>]: the first one, on line 6, wins"},
      {"a duplicate section", kToken + home + "[domain<1>]\ntype = AAAA\n", 0,
       "line 7: [domain<1>] again (first on line 4): for a key given in both, the first one wins"},
      {"the zone in the prefix",
       kToken + "[domain<1>]\ndomain = example.org\nprefix = home.example.org\n", 0,
       "prefix home.example.org ends in its zone example.org: velto would look for "
       "home.example.org.example.org; write prefix = home"},
      {"an empty prefix", kToken + "[domain<1>]\ndomain = example.org\nprefix =\n", 1,
       "no prefix (or an empty one); the zone's own name is prefix = @"},
      {"a SecretId for the token", "[common]\nid = AKIDabc\ntoken = t0123456789\n" + home, 0,
       "[common] id looks like a Tencent Cloud SecretId (AKID...): that goes in secret_id"},
      {"a token ID for the SecretId",
       "[common]\nsecret_id = 12345\nsecret_key = k0123456789\n" + home, 0,
       "secret_id looks like a DNSPod token ID"},
      {"a URL for the zone", kToken + "[domain<1>]\ndomain = https://example.org/\nprefix = home\n",
       0, "domain https://example.org/ is written as a URL"},
      {"a zero-width space in the token",
       "[common]\nid = 1\ntoken = abc\xE2\x80\x8B"
       "def\n" +
           home,
       0, "line 3: the value of token holds a zero-width space"},
      {"a no-break space in the prefix",
       kToken + "[domain<1>]\ndomain = example.org\nprefix = ho\xC2\xA0me\n", 0,
       "line 6: the value of prefix holds a no-break space"},
      {"an unknown key", "[common]\nid = 1\nlogin_token = t\ntoken = t0123456789\n" + home, 0,
       "line 3: velto does not know the key login_token in [common]; did you mean token?"},
      {"a key in the wrong case",
       kToken + "[domain<1>]\nDomain = example.org\ndomain = example.org\n"
                "prefix = home\n",
       0, "velto does not know the key Domain in [domain<1>]; did you mean domain?"},
      {"secretid", "[common]\nsecretid = AKIDx\nid = 1\ntoken = t0123456789\n" + home, 0,
       "did you mean secret_id?"},
      {"verbose and the API, always", kToken + home, 0,
       "verbose                      off: only the three kinds of line\n"
       "  API                          the DNSPod token API"},
      {"UTF-16", std::string("\xFF\xFE[\0c\0", 6), 1, "the file is UTF-16"},
      {"controls in a section name", kToken + home + "[x\x1b[2Jy]\nk = v\n", 0, "[x\\x1b[2Jy]"},
      // A notification that cannot work never stops the updates.
      {"a webhook that would send its token in the clear",
       kToken + "notify = http://push.example.com/KEY0123456789abcdef/{event}\n" + home, 0,
       "warning: notify cannot be used (notify sends its token in the clear to "
       "push.example.com: use https://): velto updates the records and sends no message"},
      {"the token pasted into id",
       "[common]\nid = 0123456789abcdef0123456789abcdef\ntoken = x\n" + home, 0,
       "id is not the digits of a token ID: if it is the token, it goes in token"},
      {"the login token pasted into id",
       "[common]\nid = 123456,0123456789abcdef\ntoken = 0123456789abcdef\n" + home, 0,
       "id holds a whole login token (ID,token): write id = 123456 and the part after the comma "
       "as token"},
      {"the login token's id is shown without its secret",
       "[common]\nid = 123456,0123456789abcdef\ntoken = 0123456789abcdef\n" + home, 0,
       "DNSPod token, id 123456 and more, token ending in cdef"},
      {"a 钉钉 URL copied with its signature",
       kToken +
           "notify = https://oapi.dingtalk.com/robot/send?access_token=t0123456789abcdef"
           "&timestamp=1765951200000&sign=abc%3D\n" +
           home,
       0, "notify carries a timestamp and a sign, which the robot refuses within the hour"},
      {"a placeholder velto does not fill",
       kToken + "notify = https://push.test/h\nnotify_body = {\"text\":\"{event} {ip}\"}\n" + home,
       0, "notify_body holds {ip}, which velto does not fill"},
      {"every setting of a section, echoed",
       kToken + "[domain<1>]\ndomain = example.org\nprefix = home\nline = 电信\nremark = ddns\n"
                "create = yes\nipv4 = web via wan0\n",
       0, "used: home.example.org, A, line 电信, remark ddns, create yes, ipv4 web via wan0"},
      {"a secret that holds the credential line's words",
       "[common]\nid = 12345\ntoken = 0123456789abcdef   ; the DNSPod token\n" + home, 0,
       "  credential                   DNSPod token, id 12345, token ending in oken\n"},
      {"once, said", kToken + "once = yes\n" + home, 0,
       "once                         on: one run, then exit 0"},
      {"once with a heartbeat", kToken + "once = yes\nping = https://hc-ping.com/u\n" + home, 0,
       "warning: once with ping: a beat for every run"},
      {"the build's placeholder contact", kToken + home, 0,
       "the User-Agent gives DNSPod the build's placeholder contact"},
      {"the zone's own name", kToken + "[domain<1>]\ndomain = example.org\nprefix = @\n", 0,
       "used: example.org, A"},
  };
  for (const auto& c : cases) {
    // Offline, so that a report depends on the file alone and names such as push.example.com are
    // not contacted.
    auto [status, report] = check(c.text, true);
    EXPECT_EQ(status, c.status) << c.name << "\n" << report;
    EXPECT_NE(report.find(c.warning), std::string::npos) << c.name << "\n" << report;
    // The UTF-16 row puts NUL bytes into the file, and none of them may reach the report.
    EXPECT_EQ(report.find('\0'), std::string::npos) << c.name;
  }
}

// An interface may hold several addresses, and the report lists each one of the family asked for
// with the reason it was passed over or chosen. The addresses with host_id are then made from the
// chosen one. The second half takes settings that cannot work, and each of them must bring status
// 1.
TEST_F(CheckReport, ShowsEachAddressOfAnInterfaceAndWhyItIsOrIsNotChosen) {
  world.api.AddRecord("example.org", {"31", "home", "AAAA", "2001:db8::4"});
  world.api.AddRecord("example.org", {"32", "nas", "AAAA", "2001:db8:1::5"});
  // Adds one address to the interface. An address with a preferred time is also given a valid time
  // of 7200 s; one without has neither, which the report prints as forever.
  auto add = [&](const char* text, bool temporary, std::optional<uint32_t> preferred) {
    InterfaceAddress a;
    a.address = *ParseIp(text);
    a.prefixLength = 64;
    a.temporary = temporary;
    a.preferred = preferred;
    a.valid = preferred ? std::optional<uint32_t>(7200) : std::nullopt;
    wan.push_back(a);
  };
  // Four addresses with one right choice for IPv6: the first is link-local, the second temporary,
  // the third is the one to publish, and the fourth is IPv4 and belongs to another list.
  add("fe80::1", false, std::nullopt);
  add("2001:db8:1::abcd", true, 3600);
  add("2001:db8:1::7", false, 3600);
  add("100.64.0.9", false, std::nullopt);
  // The chosen address is 2001:db8:1::7. Section 2 keeps its first 64 bits and adds ::5, giving
  // 2001:db8:1::5, which record 32 already holds. Section 3 keeps 56 bits and forms the rest from
  // the MAC, giving 2001:db8:1:0:211:32ff:fe12:3456, a record velto would have to create.
  const std::string sections =
      "[domain<1>]\ndomain = example.org\nprefix = home\ntype = AAAA\n"
      "[domain<2>]\ndomain = example.org\nprefix = nas\ntype = AAAA\nhost_id = ::5\n"
      "[domain<3>]\ndomain = example.org\nprefix = cam\ntype = AAAA\n"
      "host_id = mac 00:11:32:12:34:56/56\ncreate = yes\n";
  auto [status, report] = check(kToken + "ipv6 = interface wan0\n" + sections);
  EXPECT_EQ(status, 0) << report;
  for (const char* line : {
           "IPv6 address                 interface wan0",
           "address source, IPv6: interface wan0",
           "    fe80::1/64, preferred forever, valid forever: link-local",
           "    2001:db8:1::abcd/64 temporary, preferred 3600 s, valid 7200 s: temporary (privacy "
           "extensions)",
           "  * 2001:db8:1::7/64, preferred 3600 s, valid 7200 s: chosen",
           "  wan0                         2001:db8:1::7  usable",
           "home.example.org AAAA        record 31, line 默认, value 2001:db8::4: velto would set "
           "it to 2001:db8:1::7",
           "nas.example.org AAAA         with host_id: 2001:db8:1::5",
           "nas.example.org AAAA         record 32, line 默认, value 2001:db8:1::5: holds "
           "2001:db8:1::5, nothing to do",
           "[domain<3>]                  host_id from a MAC is right only where the host forms "
           "its address from its MAC (EUI-64)",
           "cam.example.org AAAA         with host_id: 2001:db8:1:0:211:32ff:fe12:3456",
       })
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  EXPECT_EQ(report.find("100.64.0.9"), std::string::npos) << "an IPv4 address in the IPv6 list";
  // An interface source needs no question to the outside, so the IPv6 web source must not turn up
  // in the report.
  EXPECT_EQ(report.find("http://echo6.test/"), std::string::npos) << "a web source asked";

  struct Case {
    const char* name;
    std::string text;
    // True where the setting's text alone is wrong, so the mistake must be found without asking
    // anything.
    bool offline;
    std::vector<std::string> lines;
  } cases[] = {
      {"a private IPv4 address only",
       kToken + "ipv4 = interface wan0\n[domain<1>]\ndomain = example.org\nprefix = home\n",
       false,
       {"100.64.0.9/64: carrier-grade NAT (100.64/10): the public address is the provider's; use "
        "ipv4 = web",
        "wan0                         not usable: no IPv4 address of it is worth publishing"}},
      {"no such interface",
       kToken + "ipv6 = interface ppp0\n" + sections,
       false,
       {"ppp0                         not usable: no interface named ppp0"}},
      {"neither web nor an interface",
       kToken + "ipv6 = eth0\n" + sections,
       true,
       {"IPv6 address                 not usable: ipv6 = \"eth0\" is neither web, web via NAME, "
        "interface NAME nor file PATH"}},
      {"a file source with a relative path",
       kToken + "ipv6 = file wan6.addr\n" + sections,
       true,
       {"IPv6 address                 not usable: ipv6 = \"file wan6.addr\": the file's path must "
        "be absolute"}},
      {"host ids that are no use",
       kToken + "ipv6 = interface wan0\n[domain<1>]\ndomain = example.org\nprefix = home\n"
                "host_id = ::5\n[domain<2>]\ndomain = example.org\nprefix = nas\ntype = AAAA\n"
                "host_id = 2001:db8::5\n",
       true,
       {"[domain<1>]                  not used: host_id is for AAAA records; add type = AAAA or "
        "type = A AAAA",
        "[domain<2>]                  not used: host_id \"2001:db8::5\" sets bits inside the /64 "
        "kept from the source: give them as zero, as ::1:2:3:4"}},
  };
  for (const auto& c : cases) {
    // The checks before this one may have read wan0. Emptying the list makes the offline
    // expectation below speak of this row only.
    interfacesRead.clear();
    auto [bad, text] = check(c.text, c.offline);
    EXPECT_EQ(bad, 1) << c.name << "\n" << text;
    for (const auto& line : c.lines)
      EXPECT_NE(text.find(line), std::string::npos) << c.name << ": " << line << "\n" << text;
    if (c.offline) {
      // Offline also means that this host's interfaces are left alone, not just the network.
      EXPECT_TRUE(interfacesRead.empty()) << c.name;
    }
  }
}

// A dual-WAN router: each section's source, what it answers now and the record it would set.
TEST_F(CheckReport, ShowsEachSectionsSourceAndWarnsOfTheMistakesOfSeveralWans) {
  InterfaceAddress own;  // each WAN has its address to ask through
  own.address = *ParseIp("192.0.2.1");
  wan = {own};
  // Two records of one name and type, told apart only by their line. Each belongs to one of the
  // sections below, and so to one WAN.
  world.api.AddRecord("example.org", {"41", "dual", "A", "198.51.100.4", "电信", "10000"});
  world.api.AddRecord("example.org", {"42", "dual", "A", "198.51.100.4", "联通", "10001"});
  // What the echo sees through each WAN. The transport reads this map at each request, so the
  // change made further down takes effect without a new transport.
  std::map<std::string, std::string> answers = {{"wan0", "203.0.113.10"},
                                                {"wan1", "198.51.100.20"}};
  // Only echo requests bound to an interface are answered here, by the interface's name. Requests
  // without one, among them that of the www section and the calls to the record API, go on to the
  // memory world.
  transport = [&](const HttpRequest& r) {
    if (r.url != kMemoryEcho || r.bindInterface.empty()) return world.transport()(r);
    HttpReply reply;
    reply.body = answers[r.bindInterface];
    return reply;
  };
  // Makes a section for the name dual with its own line and its own IPv4 source, the two things
  // the cases below vary.
  auto section = [](const char* name, const char* line, const char* source) {
    return std::string("[domain<") + name +
           ">]\ndomain = example.org\nprefix = dual\nline = " + line + "\nipv4 = " + source + "\n";
  };
  // The www section names no source, so it uses the plain web sources and must be listed apart
  // from the two that go through an interface.
  const std::string dual = kToken + section("ct", "电信", "web via wan0") +
                           section("cu", "联通", "web via wan1") +
                           "[domain<www>]\ndomain = example.org\nprefix = www\n";
  {
    auto [status, report] = check(dual);
    EXPECT_EQ(status, 0) << report;
    for (const char* line : {
             "IPv4 address                 the web sources (HTTPS), through wan0 only, for "
             "dual.example.org (电信)",
             "IPv4 address                 the web sources (HTTPS), through wan1 only, for "
             "dual.example.org (联通)",
             "IPv4 address                 the web sources (HTTPS), for www.example.org",
             "address source, IPv4: web via wan0",
             "  web via wan0                 203.0.113.10  usable",
             "  web via wan1                 198.51.100.20  usable",
             "record 41, line 电信, value 198.51.100.4: velto would set it to 203.0.113.10",
             "record 42, line 联通, value 198.51.100.4: velto would set it to 198.51.100.20",
         })
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    // None of the warnings tested below may appear for a setup that is right, or people would
    // learn to pass over them.
    for (const char* warning : {"both answer", "two sections", "no interface"})
      EXPECT_EQ(report.find(warning), std::string::npos) << report;
  }
  struct Case {
    const char* name;
    std::string text;
    // Some of these are refusals rather than warnings. Two sections that are sure to set the same
    // record cost the later one its place, while a section for any line beside one for a certain
    // line only may clash, and is warned of.
    std::string warning;
  } cases[] = {
      {"both leave through one WAN", dual,
       "warning: web via wan0 and web via wan1 both answer "
       "203.0.113.10: both leave through one WAN"},
      {"an interface that is not there", kToken + section("ct", "电信", "web via ppp9"),
       "warning: there is no interface ppp9 on this host now"},
      {"one record set by two sections: the later one is not used",
       kToken + section("ct", "电信", "web via wan0") + section("again", "电信", "web via wan1"),
       "[domain<again>]              not used: it would set the A record of dual.example.org "
       "that [domain<ct>] sets, and the two would set it by turns: give each its own line (or "
       "remark), or remove one"},
      {"any line, and a line", kToken + section("any", "", "web") + section("ct", "电信", "web"),
       "warning: [domain<any>] and [domain<ct>] may both set the A record of dual.example.org, "
       "since one takes any line: give each its own line (or remark), or remove one"},
  };
  // From here on both WANs show one public address. The first row uses the very file that brought
  // no warning above, so the warning can come only from the answers.
  answers["wan1"] = "203.0.113.10";
  for (const Case& c : cases) {
    // Only the text is compared, since some of these rows are warnings and others leave a section
    // unused, with a status of its own.
    auto [status, report] = check(c.text);
    EXPECT_NE(report.find(c.warning), std::string::npos) << c.name << "\n" << report;
  }
}

}  // namespace
}  // namespace velto
