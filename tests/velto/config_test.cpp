/*
 * Checks how INI text becomes a Config: credentials, site, address sources and the list of domain
 * sections. Some tests write the text to a temporary file and read it through GetIniConfig, others
 * hand a quire::Quire to ConfigFrom or call a single parser directly. Mistakes are handled at
 * different levels, and the tests pin down which: a bad service empties the whole config, a bad
 * type or host id drops its section, and a bad source keeps the section but marks the source
 * Invalid. The tables name the failing case in the message, so a row can be added without new
 * code.
 */
#include "velto/config/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "quire/quire.h"
#include "quire/text.h"
#include "velto/config/config_file.h"
#include "velto/provider/provider.h"

namespace velto {
namespace {

// Gives each test a temporary file of its own, which read() overwrites on every call, so one test
// can run many configs through the same path.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/velto-config-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Only the name is needed, because read() opens the file again by its path. Leaving the
    // descriptor open would leak one for each test.
    close(fd);
    path = name;
  }
  void TearDown() override { std::remove(path.c_str()); }
  Config read(std::string_view text) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before GetIniConfig opens it. Binary mode keeps bytes such as NUL and 0xFF
    // as given, and opening truncates what the previous case wrote.
    std::ofstream(path, std::ios::binary) << text;
    return GetIniConfig(path);
  }
  std::string path;
};

// Flattens the token and the prefix.domain pairs, in list order, into one string, so that a table
// row can state the expected result as text. A config with token 1,t and home at a.org gives
// "token=1,t;home.a.org;". The API 3.0 credential is not shown, which is why the rows that use it
// expect "token=;".
std::string show(const Config& c) {
  std::string out = "token=" + c.LoginToken + ";";
  for (const auto& d : c.DomainList) out += d.Prefix + "." + d.Domain + ";";
  return out;
}

// Covers what makes a config empty as well as what it holds. It needs a complete credential,
// either id with token or secret_id with secret_key, and at least one usable domain section. Half
// a credential counts as none, so an id without a token leaves LoginToken blank.
TEST_F(ConfigFile, MapsSectionsOntoTheConfig) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view config;
    bool empty;
  } cases[] = {
      {"whole", "[common]\nid = 1\ntoken = t\n[domain<1>]\ndomain = a.org\nprefix = home",
       "token=1,t;home.a.org;", false},
      {"token missing", "[common]\nid = 1\n[domain<1>]\ndomain = a.org\nprefix = home",
       "token=;home.a.org;", true},
      {"credential outside [common]", "id = 1\ntoken = t\n[domain<1>]\ndomain = a\nprefix = p",
       "token=;p.a;", true},
      {"no domain section", "[common]\nid = 1\ntoken = t", "token=1,t;", true},
      {"same domain, two prefixes in file order",
       "[common]\nid=1\ntoken=t\n[domain<b>]\ndomain=z.org\nprefix=www\n[domain<a>]\ndomain=z.org\n"
       "prefix=home",
       "token=1,t;www.z.org;home.z.org;", false},
      {"a repeated header gives one entry, first values win",
       "[common]\nid=1\ntoken=t\n[domain<1>]\ndomain=a\nprefix=p\n[domain<1>]\ndomain=b\nprefix=q",
       "token=1,t;p.a;", false},
      {"odd names are not domain sections",
       "[common]\nid=1\ntoken=t\n[domain<>]\ndomain=a\nprefix=p\n[Domain<1>]\ndomain=b\nprefix=q\n"
       "[domain<2>x]\ndomain=c\nprefix=r",
       "token=1,t;", true},
      {"a section lacking a key is left out",
       "[common]\nid=1\ntoken=t\n[domain<1>]\ndomain=a\n[domain<2>]\ndomain=b\nprefix=q",
       "token=1,t;q.b;", false},
      {"quotes come off", "[common]\nid='1'\ntoken=\"t t\"\n[domain<1>]\ndomain=`a`\nprefix=\"p\"",
       "token=1,t t;p.a;", false},
      {"a byte-order mark loses a first [common]",
       "\xEF\xBB\xBF[common]\nid=1\ntoken=t\n[domain<1>]\ndomain=a\nprefix=p", "token=;p.a;", true},
      {"section names that are not UTF-8 keep their bytes",
       "[common]\nid=1\ntoken=t\n[domain<\xFF>]\ndomain=a\nprefix=p\n[domain<\xBC\xD2>]\n"
       "domain=b\nprefix=q",
       "token=1,t;p.a;q.b;", false},
      {"API 3.0's credential alone",
       "[common]\nsecret_id=AKID1\nsecret_key=k\n[domain<1>]\ndomain=a\nprefix=p", "token=;p.a;",
       false},
      {"half of API 3.0's credential", "[common]\nsecret_id=AKID1\n[domain<1>]\ndomain=a\nprefix=p",
       "token=;p.a;", true},
      {"API 3.0's credential, no domain", "[common]\nsecret_id=AKID1\nsecret_key=k", "token=;",
       true},
      {"binary garbage", std::string_view("\x00\xff\xfe[\x01]\n=\x80", 9), "token=;", true},
  };
  for (const auto& c : cases) {
    Config config = read(c.text);
    EXPECT_EQ(show(config), c.config) << c.name;
    // Empty() is checked apart from the text, because the same text can go with either answer:
    // "token=;p.a;" is usable with a full API 3.0 credential and empty with half of one.
    EXPECT_EQ(config.Empty(), c.empty) << c.name;
  }
}

// Both credentials are given here, and both are kept: UsesCloudApi() is true while LoginToken is
// still filled in.
TEST_F(ConfigFile, ReadsBothCredentialsAsTheParserStoresThem) {
  Config c = read(
      "[common]\nid=1\ntoken=t\nsecret_id = \" AKID 1 \"\nsecret_key='k\"ey'\nverbose = Yes\n"
      "[domain<1>]\ndomain=a\nprefix=p");
  EXPECT_TRUE(c.UsesCloudApi());
  EXPECT_EQ(c.SecretId, " AKID 1 ");  // quotes come off once, spaces inside stay
  EXPECT_EQ(c.SecretKey, "k\"ey");
  EXPECT_EQ(c.LoginToken, "1,t");
  EXPECT_TRUE(c.Verbose);
  // The last two values are traps for careless case folding. 0x11 differs from '1' (0x31) only in
  // bit 0x20, the bit that separates upper from lower case in ASCII, so setting it blindly would
  // turn the byte into a 1. 0x05 shares its low five bits with 'E' (0x45), so a comparison of
  // those bits alone would read "Y\x05S" as yes.
  for (auto [value, on] :
       {std::pair{"yes", true}, std::pair{"TRUE", true}, std::pair{"on", true},
        std::pair{"1", true}, std::pair{"no", false}, std::pair{"", false},
        std::pair{"yes please", false}, std::pair{"\x11", false}, std::pair{"Y\x05S", false}})
    EXPECT_EQ(IsYes(value), on) << value;
}

// The daemon matches its sections by hand: it must agree with the pattern the file format
// documents, case by case, UTF-8 and stray bytes included.
TEST(Config, ADomainSectionIsWhatItsPatternMatches) {
  const std::string_view names[] = {"domain<1>",    "domain<home>",
                                    "domain<>",     "domain<",
                                    "domain>",      "Domain<1>",
                                    "domain<1",     "domain<1>x",
                                    "xdomain<1>",   "domain<<>>",
                                    "domain<默认>", "domain< >",
                                    "domain<a\nb>", std::string_view("domain<\xff>", 9),
                                    "domain<1>>",   "",
                                    "common",       "domain <1>"};
  // The pattern is evaluated at run time instead of listing expected results, so the test demands
  // agreement and not a particular answer for the odd names. A change to IsDomainSection that
  // alters what it accepts has to keep matching this pattern.
  for (std::string_view name : names)
    EXPECT_EQ(IsDomainSection(name), quire::PatternTest("^domain<.+>$", name).matched) << name;
}

// Accepts A and AAAA in either case, separated by blanks, and returns them with A first however
// they were written: "AAAA A" gives {A, AAAA}. An empty value means A. A repeated type, a comma or
// an unknown word makes the whole value nullopt, so no part of a faulty list is used.
TEST(Config, ReadsTheTypeKey) {
  using Types = std::vector<std::string>;
  struct Case {
    std::string_view value;
    std::optional<Types> types;
  } cases[] = {
      {"", Types{"A"}},
      {"A", Types{"A"}},
      {"AAAA", Types{"AAAA"}},
      {"A AAAA", Types{"A", "AAAA"}},
      {"AAAA A", Types{"A", "AAAA"}},
      {"a\taaaa", Types{"A", "AAAA"}},
      {"  AAAA  ", Types{"AAAA"}},
      {"A A", std::nullopt},
      {"CNAME", std::nullopt},
      {"A,AAAA", std::nullopt},
      {"AAAAA", std::nullopt},
      {"ipv6", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTypes(c.value), c.types) << c.value;
}

TEST(Config, TheServiceNamesTheSiteAndItsHosts) {
  // This build is the mainland's: its own hosts are the ones given, the other site's fixed.
  ASSERT_EQ(BuildSite(), Site::Mainland);
  // Loopback origins that differ from the built-in ones, so the rows can tell whether an endpoint
  // came from the caller or from the fixed hosts of the other site.
  const Endpoints given{"https://127.0.0.1:4443", "https://127.0.0.1:4444"};
  struct Case {
    std::string_view value;
    std::optional<Site> site;
    std::string api, cloud;  // the endpoints of the site, given `given`
  } cases[] = {
      {"", Site::Mainland, given.apiOrigin, given.cloudOrigin},
      {"mainland", Site::Mainland, given.apiOrigin, given.cloudOrigin},
      {"MainLand", Site::Mainland, given.apiOrigin, given.cloudOrigin},
      {"international", Site::International, "https://api.dnspod.com",
       "https://dnspod.intl.tencentcloudapi.com"},
      {"INTERNATIONAL", Site::International, "https://api.dnspod.com",
       "https://dnspod.intl.tencentcloudapi.com"},
      {"intl", std::nullopt, "", ""},
      {"dnspod.com", std::nullopt, "", ""},
      {"mainland international", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    quire::Quire ini;
    // The credential and the domain section are complete, so the service value is the only thing
    // that can make this config empty.
    ini.SetData("[common]\nid = 1\ntoken = t\nservice = " + std::string(c.value) +
                "\n[domain<1>]\ndomain = example.org\nprefix = home\n");
    Config config = ConfigFrom(ini);
    EXPECT_EQ(ParseSite(c.value), c.site) << c.value;
    EXPECT_EQ(config.Empty(), !c.site) << c.value;
    // An unknown service has no endpoints to check, so the row ends after the reason. WhyEmpty()
    // quotes the value as written, which lets the user find the typo in the file.
    if (!c.site) {
      EXPECT_EQ(config.WhyEmpty(),
                "service \"" + std::string(c.value) + "\" is neither mainland nor international");
      continue;
    }
    EXPECT_EQ(config.Service, *c.site) << c.value;
    // The given endpoints apply to the build's own site only. With service = international they
    // are ignored, and both origins are the fixed ones.
    Endpoints e = EndpointsOf(config.Service, given);
    EXPECT_EQ(e.apiOrigin, c.api) << c.value;
    EXPECT_EQ(e.cloudOrigin, c.cloud) << c.value;
  }
  // Called without endpoints, it falls back to the built-in origin of the mainland site.
  EXPECT_EQ(EndpointsOf(Site::Mainland).apiOrigin, "https://dnsapi.cn");
  // A refused login may be the other site's account; nothing else is.
  struct Hint {
    const char* code;
    Site site;
    bool hinted;
  } hints[] = {{"-1", Site::Mainland, true},
               {"-1", Site::International, true},
               {"AuthFailure.SecretIdNotFound", Site::Mainland, true},
               {"AuthFailure.SignatureFailure", Site::Mainland, false},
               {"-8", Site::Mainland, false},
               {"", Site::Mainland, false}};
  for (const auto& h : hints) {
    // The hint depends on the error's code and on the site in use, and it names the setting for
    // the opposite site: a "-1" from the mainland suggests service = international.
    std::string hint = OtherSiteHint(Error{"refused", Reach::Account, "", h.code}, h.site);
    EXPECT_EQ(!hint.empty(), h.hinted) << h.code;
    if (h.hinted) {
      EXPECT_NE(
          hint.find(h.site == Site::Mainland ? "service = international" : "service = mainland"),
          std::string::npos);
    }
  }
}

// MX is not a supported type, so domain<2> disappears while its neighbours stay. The list closes
// up, which is why DomainList[1] below is domain<3>.
TEST_F(ConfigFile, ASectionWithABadTypeIsSkipped) {
  Config c = read(
      "[common]\nid=1\ntoken=t\n[domain<1>]\ndomain=a\nprefix=p\ntype=AAAA\n"
      "[domain<2>]\ndomain=b\nprefix=q\ntype=MX\n[domain<3>]\ndomain=c\nprefix=r\n"
      "type = A AAAA");
  // An assertion and not an expectation, because the two lines below index into the list and need
  // both entries to exist.
  ASSERT_EQ(show(c), "token=1,t;p.a;r.c;");
  EXPECT_EQ(c.DomainList[0].Types, std::vector<std::string>{"AAAA"});
  EXPECT_EQ(c.DomainList[1].Types, (std::vector<std::string>{"A", "AAAA"}));
}

// A file that does not exist, an empty path and a directory all give an empty config instead of an
// exception or a crash.
TEST(Config, AMissingFileIsEmpty) {
  EXPECT_TRUE(GetIniConfig("/nonexistent/velto.ini").Empty());
  EXPECT_TRUE(GetIniConfig("").Empty());
  EXPECT_TRUE(GetIniConfig("/").Empty());
}

// The keywords web, via, interface and file match in any case, and several blanks count as one
// separator. An interface name is a single word without a slash, while a file path must be
// absolute and may contain spaces, so "/var/lib/my wan" is one path.
TEST(Config, ReadsWhereEachAddressComesFrom) {
  using Kind = AddressSource::Kind;
  struct Case {
    std::string_view value;
    Kind kind;
    std::string_view interface;
    std::string_view path = "";
  } cases[] = {
      {"", Kind::Web, ""},
      {"web via pppoe-ct", Kind::Web, "pppoe-ct"},
      {"Web  VIA\teth1", Kind::Web, "eth1"},
      {"web via", Kind::Invalid, ""},
      {"web via a/b", Kind::Invalid, ""},
      {"web via eth0 eth1", Kind::Invalid, ""},
      {"web over eth0", Kind::Invalid, ""},
      {"web eth0", Kind::Invalid, ""},
      {"file /run/wan4.addr", Kind::File, "", "/run/wan4.addr"},
      {"FILE  /var/lib/my wan", Kind::File, "", "/var/lib/my wan"},
      {"file wan4.addr", Kind::Invalid, ""},  // relative to what?
      {"file", Kind::Invalid, ""},
      {"file ", Kind::Invalid, ""},
      {"web", Kind::Web, ""},
      {"WEB", Kind::Web, ""},
      {"interface eth0", Kind::Interface, "eth0"},
      {"Interface  pppoe-wan", Kind::Interface, "pppoe-wan"},
      {"interface\tppp0", Kind::Interface, "ppp0"},
      {"interface en0.100", Kind::Interface, "en0.100"},
      {"interface", Kind::Invalid, ""},
      {"interface ", Kind::Invalid, ""},
      {"interface eth0 eth1", Kind::Invalid, ""},
      {"interface a/b", Kind::Invalid, ""},
      {"interface abcdefghijklmnop", Kind::Invalid, ""},  // 16 bytes: past IFNAMSIZ
      {"eth0", Kind::Invalid, ""},
      {"web ; the default", Kind::Invalid, ""},
      {"https://api6.ipify.org/", Kind::Invalid, ""},
  };
  for (const auto& c : cases) {
    AddressSource s = ParseAddressSource(c.value);
    EXPECT_EQ(s.kind, c.kind) << c.value;
    EXPECT_EQ(s.interface, c.interface) << c.value;
    EXPECT_EQ(s.path, c.path) << c.value;
    // An invalid source keeps the value as written in text, so that a message can quote it back to
    // the user.
    if (c.kind == Kind::Invalid) {
      EXPECT_EQ(s.text, c.value);
    }
  }
}

TEST(Config, AWebSourceMayNameItsOwnUrlsInOrder) {
  using Urls = std::vector<std::string>;
  struct Case {
    std::string_view value;
    Urls urls;  // empty with a problem: Invalid
    std::string_view via = "";
    std::string_view problem = "";
  } cases[] = {
      {"web https://4.ipw.cn/", {"https://4.ipw.cn/"}},
      {"web  https://4.ipw.cn/\thttps://api.ipify.org/",
       {"https://4.ipw.cn/", "https://api.ipify.org/"}},
      {"web via wan2 https://4.ipw.cn/", {"https://4.ipw.cn/"}, "wan2"},
      {"WEB VIA ppp0 https://a.example/ip https://b.example/",
       {"https://a.example/ip", "https://b.example/"},
       "ppp0"},
      {"web http://192.168.1.1/wanip", {"http://192.168.1.1/wanip"}},  // the router's own page
      {"web http://router.lan/ip", {"http://router.lan/ip"}},
      {"web http://api.ipify.org/",
       {},
       "",
       "ipv4 = \"web http://api.ipify.org/\": \"http://api.ipify.org/\" is plain http to a host "
       "outside the LAN, which anyone on the way could answer: use https://"},
      {"web https://4.ipw.cn/ ftp://x.example/",
       {},
       "",
       "ipv4 = \"web https://4.ipw.cn/ ftp://x.example/\": \"ftp://x.example/\" is not an https:// "
       "URL (http:// only to a host on the LAN)"},
      {"web https://user:pw@ip.example/",
       {},
       "",
       "ipv4 = \"web https://user:pw@ip.example/\": \"https://user:pw@ip.example/\" holds a user "
       "or password: a source needs none"},
      {"web 4.ipw.cn",
       {},
       "",
       "ipv4 = \"web 4.ipw.cn\": \"4.ipw.cn\" is not an https:// URL (http:// only to a host on "
       "the "
       "LAN)"},
      {"web https://a/ https://b/ https://c/ https://d/ https://e/ https://f/ https://g/ "
       "https://h/ https://i/",
       {},
       "",
       "ipv4 = \"web https://a/ https://b/ https://c/ https://d/ https://e/ https://f/ https://g/ "
       "https://h/ https://i/\": at most 8 URLs"},
      {"web via https://4.ipw.cn/",
       {},
       "",
       "ipv4 = \"web via https://4.ipw.cn/\" is neither web, web via NAME, interface NAME nor file "
       "PATH"},
  };
  for (const auto& c : cases) {
    AddressSource s = ParseAddressSource(c.value);
    EXPECT_EQ(s.urls, c.urls) << c.value;
    // A row without a problem text expects a usable source. The others expect Invalid and compare
    // the complete message, so a change of wording in SourceProblem must be made here as well.
    if (c.problem.empty()) {
      EXPECT_EQ(s.kind, AddressSource::Kind::Web) << c.value;
      EXPECT_EQ(s.interface, c.via) << c.value;
    } else {
      EXPECT_EQ(s.kind, AddressSource::Kind::Invalid) << c.value;
      // The family decides the key named in the message: V4 gives "ipv4 = ...", the line the user
      // has to look for.
      EXPECT_EQ(SourceProblem(s, Family::V4), c.problem);
    }
  }
  // Two lists are two sources, each asked once a run; one list written twice is one.
  EXPECT_EQ(SourceName(ParseAddressSource("web via wan2 https://4.ipw.cn/")),
            "web via wan2 https://4.ipw.cn/");
  // The name is built from the parsed parts, so the two blanks in the value become one. Spacing
  // alone therefore does not make two sources out of one.
  EXPECT_EQ(SourceName(ParseAddressSource("web  https://4.ipw.cn/")), "web https://4.ipw.cn/");
}

// Two sections clash when domain, prefix, line and remark are equal and they share at least one
// type. "AAAA A" clashes with the first section through its A alone, and then the whole section is
// refused, AAAA included. A different address source does not make it another record.
TEST(Config, ALaterSectionOnTheRecordOfAnEarlierOneIsNotUsed) {
  struct Case {
    const char* name;
    std::string second;  // after [domain<1>]: home, A, any line
    bool refused;
  } cases[] = {
      {"the same record", "prefix = home\nipv4 = web via wan1\n", true},
      {"the same record among two types", "prefix = home\ntype = AAAA A\n", true},
      {"its own type", "prefix = home\ntype = AAAA\n", false},
      {"its own line", "prefix = home\nline = 电信\n", false},
      {"its own remark", "prefix = home\nremark = two\n", false},
      {"another name", "prefix = www\n", false},
  };
  for (const auto& c : cases) {
    quire::Quire ini;
    // The first section sets neither type, line nor remark, so it stands for the A record with the
    // defaults. Each row completes the second section, whose domain is already written.
    ini.SetData(
        "[common]\nid = 1\ntoken = t\n[domain<1>]\ndomain = example.org\nprefix = home\n"
        "[domain<2>]\ndomain = example.org\n" +
        c.second);
    Config config = ConfigFrom(ini);
    EXPECT_EQ(config.DomainList.size(), c.refused ? 1u : 2u) << c.name;
    ASSERT_EQ(config.Refused.size(), c.refused ? 1u : 0u) << c.name;
    if (c.refused) {
      // Refused holds the section name first. The later section is the one turned away, so the
      // order in the file decides which of the two is used.
      EXPECT_EQ(config.Refused[0].first, "domain<2>");
      EXPECT_EQ(config.DomainList[0].Section, "domain<1>") << "the first one is kept";
    }
  }
}

// One file mixes sections whose host id is used, absent, pointless or malformed. Two of the five
// are dropped: "a-only" because a host id has no meaning for an A record, and "bad" because 1::9
// has bits set in the upper half of the address.
TEST_F(ConfigFile, ReadsTheSourcesAndEachSectionsHostId) {
  Config c = read(
      "[common]\nid = 1\ntoken = t\nipv6 = interface wan\n"
      "[domain<nas>]\ndomain = example.org\nprefix = nas\ntype = AAAA\nhost_id = ::1:2:3:4\n"
      "[domain<both>]\ndomain = example.org\nprefix = both\ntype = A AAAA\nhost_id = ::9\n"
      "[domain<plain>]\ndomain = example.org\nprefix = plain\ntype = AAAA\n"
      "[domain<a-only>]\ndomain = example.org\nprefix = a\nhost_id = ::9\n"
      "[domain<bad>]\ndomain = example.org\nprefix = bad\ntype = AAAA\nhost_id = 1::9\n");
  // [common] sets no ipv4 key, so the IPv4 source is the default, web.
  EXPECT_EQ(c.Ipv4Source.kind, AddressSource::Kind::Web);
  EXPECT_EQ(c.Ipv6Source.kind, AddressSource::Kind::Interface);
  EXPECT_EQ(c.Ipv6Source.interface, "wan");
  // A host id for an A-only section, or one that is no host id, makes the section unusable.
  ASSERT_EQ(show(c), "token=1,t;nas.example.org;both.example.org;plain.example.org;");
  EXPECT_EQ(c.DomainList[0].HostIdBits, ParseHostId("::1:2:3:4").id);
  EXPECT_EQ(c.DomainList[1].HostIdBits, ParseHostId("::9").id);
  // Without a host_id key the optional stays empty, which is different from a host id that was
  // given.
  EXPECT_FALSE(c.DomainList[2].HostIdBits);
}

// SourceOf looks at the section first and falls back to [common] for each family separately, so a
// section can override ipv4 and still inherit ipv6.
TEST_F(ConfigFile, ASectionsOwnSourceOverridesCommonsForItAlone) {
  Config c = read(
      "[common]\nid = 1\ntoken = t\nipv6 = interface wan\n"
      "[domain<ct>]\ndomain = example.org\nprefix = home\nline = 电信\nipv4 = web via pppoe-ct\n"
      "[domain<cu>]\ndomain = example.org\nprefix = home\nline = 联通\nipv4 = web via pppoe-cu\n"
      "[domain<file>]\ndomain = example.org\nprefix = f\ntype = A AAAA\n"
      "ipv4 = file /run/wan4\nipv6 = file /run/wan6\n"
      "[domain<empty>]\ndomain = example.org\nprefix = e\nipv4 =\n"
      "[domain<typo>]\ndomain = example.org\nprefix = t\nipv4 = eth0\n");
  // All five sections count, the one with the typo too. A bad type or host id drops a section, but
  // a bad source does not.
  ASSERT_EQ(c.DomainList.size(), 5u);
  // Resolves the source of one section for one family and turns it into its printed name, so the
  // checks below read like the lines of the file.
  auto source = [&](size_t i, Family f) { return SourceName(c.SourceOf(c.DomainList[i], f)); };
  EXPECT_EQ(source(0, Family::V4), "web via pppoe-ct");
  EXPECT_EQ(source(1, Family::V4), "web via pppoe-cu");
  EXPECT_EQ(source(0, Family::V6), "interface wan");  // [common]'s, for the family not set
  EXPECT_EQ(source(2, Family::V4), "file /run/wan4");
  EXPECT_EQ(source(2, Family::V6), "file /run/wan6");
  EXPECT_EQ(source(3, Family::V4), "web");  // empty, as absent
  // A mistake in a section's source leaves the section in the file, saying why it gives none.
  EXPECT_EQ(c.SourceOf(c.DomainList[4], Family::V4).kind, AddressSource::Kind::Invalid);
  EXPECT_EQ(c.DomainList[0].Line, "电信");
  EXPECT_EQ(c.DomainList[1].Line, "联通");
}

TEST_F(ConfigFile, ASecretFileGivesTheSecretWithoutItsBlanksOrByteOrderMark) {
  // Sent as they were, they made every call a bad login.
  std::string secret = path + ".token";
  // Surrounds the token with what editors and shells tend to leave: a UTF-8 byte-order mark, a
  // leading space, a tab and a CRLF line end. The expected token is just the sixteen characters
  // between them.
  std::ofstream(secret, std::ios::binary) << "\xEF\xBB\xBF 0123456789abcdef\t\r\n";
  Config c = read("[common]\nid = 12345\ntoken_file = " + secret +
                  "\n[domain<1>]\ndomain = example.org\nprefix = home\n");
  EXPECT_EQ(c.LoginToken, "12345,0123456789abcdef");
  // TearDown removes only the config file, so this second file has to be deleted here.
  std::remove(secret.c_str());
}

}  // namespace
}  // namespace velto
