// The examples velto ships, read as velto reads them: each must say what its text says it says.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "quire/quire.h"
#include "quire/text.h"
#include "velto/config/config.h"

namespace velto {
namespace {

std::string source(const std::string& path) {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every "key = value" line of `text` under its section, as a reader would take it.
struct Setting {
  std::string section, key, value;
};
std::vector<Setting> writtenSettings(const std::string& text) {
  std::vector<Setting> out;
  std::string section;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string_view l = quire::TrimSpace(line);
    if (l.empty() || l[0] == ';' || l[0] == '#') continue;
    if (l[0] == '[') {
      section = std::string(l.substr(1, l.find(']') - 1));
      continue;
    }
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    out.push_back({section, std::string(quire::TrimSpace(l.substr(0, eq))),
                   std::string(quire::TrimSpace(l.substr(eq + 1)))});
  }
  return out;
}

// No value carries what looks like a comment, and each reads back exactly as written.
void expectReadAsWritten(const std::string& text, const std::string& where) {
  quire::Quire ini;
  ini.SetData(text);
  for (const Setting& s : writtenSettings(text)) {
    for (const char* mark : {";", "#", "；", "＃"})
      EXPECT_EQ(s.value.find(mark), std::string::npos)
          << where << ": " << s.key << " = " << s.value;
    EXPECT_EQ(ini.GetString(s.section, s.key), s.value)
        << where << ": [" << s.section << "] " << s.key;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string_view l = quire::TrimSpace(line);
    if (l.starts_with('[')) {
      EXPECT_EQ(l.find(']') + 1, l.size()) << where << ": text after a section's ]: " << line;
    }
  }
}

std::vector<std::string> readmeBlocks() {
  std::string readme = source("README.md");
  std::vector<std::string> blocks;
  for (size_t at = 0; (at = readme.find("```ini\n", at)) != std::string::npos;) {
    at += 7;
    size_t end = readme.find("```", at);
    blocks.push_back(readme.substr(at, end - at));
    at = end;
  }
  return blocks;
}

TEST(Examples, TheReadmeBlocksSayWhatTheyMean) {
  std::vector<std::string> blocks = readmeBlocks();
  ASSERT_GE(blocks.size(), 2u);
  for (size_t i = 0; i < blocks.size(); ++i)
    expectReadAsWritten(blocks[i], "README block " + std::to_string(i));
  // The headline example: the token and two names.
  quire::Quire ini;
  ini.SetData(blocks[0]);
  Config c = ConfigFrom(ini);
  EXPECT_EQ(c.LoginToken, "12345,0123456789abcdef0123456789abcdef");
  ASSERT_EQ(c.DomainList.size(), 2u);
  EXPECT_EQ(c.DomainList[0].Prefix, "home");
  EXPECT_EQ(c.DomainList[0].Domain, "example.com");
  EXPECT_EQ(c.DomainList[1].Prefix, "www");
  // The API 3.0 example: both halves of the credential.
  ini.SetData(blocks[1]);
  c = ConfigFrom(ini);
  EXPECT_TRUE(c.UsesCloudApi());
  // The interface example: IPv6 from eth0, and a LAN host on its prefix.
  ASSERT_GE(blocks.size(), 3u);
  ini.SetData(blocks[2]);
  c = ConfigFrom(ini);
  EXPECT_EQ(c.Ipv6Source.kind, AddressSource::Kind::Interface);
  EXPECT_EQ(c.Ipv6Source.interface, "eth0");
  EXPECT_EQ(c.Ipv4Source.kind, AddressSource::Kind::Web);
  ASSERT_EQ(c.DomainList.size(), 3u);
  EXPECT_FALSE(c.DomainList[0].HostIdBits);
  ASSERT_TRUE(c.DomainList[1].HostIdBits);
  EXPECT_EQ(WithHostId("2001:db8:1:2::7", *c.DomainList[1].HostIdBits),
            "2001:db8:1:2:211:32ff:fe12:3456");
  // The delegated /56: subnet 0x34, whatever subnet the source's address is on.
  ASSERT_TRUE(c.DomainList[2].HostIdBits);
  EXPECT_EQ(WithHostId("2001:db8:1200:2::7", *c.DomainList[2].HostIdBits),
            "2001:db8:1200:34:211:32ff:fe12:3457");
}

TEST(Examples, TheExampleFileAndTheManPageExampleSayWhatTheyMean) {
  std::string example = source("dist/velto.ini");
  expectReadAsWritten(example, "dist/velto.ini");
  quire::Quire ini;
  ini.SetData(example);
  Config c = ConfigFrom(ini);
  EXPECT_EQ(c.LoginToken, "12345,0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(c.Verbose);
  ASSERT_EQ(c.DomainList.size(), 2u);

  std::string page = source("dist/man/velto.ini.5");
  size_t from = page.find(".Bd -literal"), to = page.find(".Ed", from);
  ASSERT_NE(from, std::string::npos);
  std::string block = page.substr(page.find('\n', from) + 1, to - page.find('\n', from) - 1);
  expectReadAsWritten(block, "velto.ini(5)");
  ini.SetData(block);
  EXPECT_FALSE(ConfigFrom(ini).Empty());
}

// A user uncomments one "; key = value" line: it must give that setting, and the file stay usable.
TEST(Examples, EachCommentedSettingOfTheExampleWorksUncommented) {
  std::string example = source("dist/velto.ini");
  static const std::regex commented(R"(^; ?([a-z_0-9]+) = (.*)$)");
  std::vector<std::string> lines;
  std::istringstream in(example);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  size_t tried = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, commented)) continue;
    ++tried;
    std::string text;
    for (size_t j = 0; j < lines.size(); ++j)
      text += (j == i ? lines[j].substr(lines[j].find(m[1].str())) : lines[j]) + "\n";
    std::string section;
    for (size_t j = i; j-- > 0;)
      if (lines[j].starts_with('[')) {
        section = lines[j].substr(1, lines[j].find(']') - 1);
        break;
      }
    quire::Quire ini;
    ini.SetData(text);
    EXPECT_EQ(ini.GetString(section, m[1].str()), m[2].str()) << lines[i];
    Config c = ConfigFrom(ini);
    EXPECT_EQ(c.DomainList.size(), 2u) << lines[i];  // no section became unusable
    if (m[1] == "type") {
      EXPECT_EQ(c.DomainList[1].Types, (std::vector<std::string>{"A", "AAAA"}));
    }
    if (m[1] == "ipv4" || m[1] == "ipv6") {
      EXPECT_EQ(c.SourceOf(m[1] == "ipv4" ? Family::V4 : Family::V6).kind,
                AddressSource::Kind::Interface);
    }
    if (m[1] == "line") {
      EXPECT_EQ(c.DomainList[1].Line, "默认");
    }
  }
  EXPECT_GE(tried, 6u);  // secret_id, secret_key, ipv4, ipv6, type, line
}

}  // namespace
}  // namespace velto
