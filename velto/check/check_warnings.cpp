/*
 * Looks for likely mistakes in a configuration and writes them as warning lines; nothing here
 * changes a setting or returns a verdict. LineWarnings goes through the raw text, where repeated
 * keys, trailing comments and broken headers can still be seen, while ValueWarnings judges the
 * values read from it and hands the notify settings to NotifyWarnings. Those two get their line
 * numbers from warningAt, which has KeyLine search the text again. OwnershipWarnings stands apart
 * and looks at a file's mode and owner.
 */
#include "velto/check/check_warnings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quire/quire.h"
#include "quire/text.h"
#include "velto/base/braces.h"
#include "velto/base/url.h"
#include "velto/notify/notify.h"

namespace velto {
namespace {

// Edit distance, case folded: how far a key is from one velto knows.
size_t distance(std::string_view a, std::string_view b) {
  // One row stands for the whole edit-distance table: before pass i, row[j] is the distance from
  // the first i - 1 characters of a to the first j of b. "tokn" against "token" ends at 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the value one row up and one column left, which the inner loop has already overwritten
    // in row by the time it is needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      bool same = quire::AsciiLower(a[i - 1]) == quire::AsciiLower(b[j - 1]);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The known key closest to `key`, when one is close enough to be meant.
std::string closestKey(std::string_view key, bool common) {
  std::string best;
  size_t bestDistance = 0;
  for (std::string_view known : common ? std::span<const std::string_view>(kCommonKeys)
                                       : std::span<const std::string_view>(kDomainKeys)) {
    size_t d = distance(key, known);
    // login_token -> token, secretid -> secret_id, Domain -> domain
    bool contains = key.find(known) != std::string_view::npos && known.size() >= 4;
    // A known key of four or more characters found whole inside counts as at most one edit away.
    // login_token is six edits from token, and the limit below would be 3 for its 11 characters,
    // so without this it would get no suggestion.
    if (contains) d = std::min<size_t>(d, 1);
    // Strictly less, so on a tie the key listed first stays.
    if (best.empty() || d < bestDistance) {
      best = std::string(known);
      bestDistance = d;
    }
  }
  // Allows two edits, or a third of the key's length when that is more: a 12-character key may be
  // 4 away. Beyond that the empty string means no suggestion.
  return bestDistance <= std::max<size_t>(2, key.size() / 3) ? best : std::string();
}

// Characters that show nothing, or look like a space, inside a credential or a name.
std::string invisibleIn(std::string_view value) {
  // The characters are searched for as UTF-8 byte sequences. The first in this list's order that
  // occurs is named, even when the value holds others too, and an empty result means none was
  // found.
  for (auto [bytes, name] :
       {std::pair{"\xE2\x80\x8B", "a zero-width space"},
        std::pair{"\xE2\x80\x8C", "a zero-width non-joiner"},
        std::pair{"\xE2\x80\x8D", "a zero-width joiner"},
        std::pair{"\xE2\x81\xA0", "a word joiner"}, std::pair{"\xEF\xBB\xBF", "a byte-order mark"},
        std::pair{"\xC2\xA0", "a no-break space"},
        std::pair{"\xE2\x80\xAF", "a narrow no-break space"},
        std::pair{"\xE3\x80\x80", "an ideographic space"}})
    if (value.find(bytes) != std::string_view::npos) return name;
  return "";
}

// Each line of the file's text as the parser reads it, with its number from 1, until `f` says
// false.
template <class F>
void eachIniLine(std::string_view data, F&& f) {
  // A last line without a newline is still read, while a newline at the very end adds no empty
  // line after it. Only the LF is cut off here; a CR before it is left to quire::ReadIniLine.
  for (size_t number = 1; !data.empty(); ++number) {
    size_t lf = data.find('\n');
    std::string_view raw = data.substr(0, lf);
    data = lf == std::string_view::npos ? std::string_view() : data.substr(lf + 1);
    if (!f(number, quire::ReadIniLine(raw))) return;
  }
}

}  // namespace

void OwnershipWarnings(const std::string& path, bool holdsSecret, TextOut& out) {
  struct stat info {};
  // A path that cannot be examined gets no warning. stat follows a link, so the mode and owner
  // judged are those of the file it leads to.
  if (::stat(path.c_str(), &info) != 0) return;
  unsigned mode = info.st_mode & 07777;
  // Either read bit is enough, and the one for others decides the wording: 0640 names the group,
  // 0644 anyone, and 0600 passes.
  if (holdsSecret && (mode & (S_IRGRP | S_IROTH))) {
    // The mask above leaves at most four octal digits, which fit here with their terminator.
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    out << "  warning: the file holds the credential and can be read by "
        << ((mode & S_IROTH) ? "anyone on this host" : "its group") << " (mode " << octal
        << "): chmod 600 " << path << "\n";
  }
  if (info.st_uid != 0 && info.st_uid != ::geteuid())
    out << "  warning: the file is owned by uid " << info.st_uid << ", neither root nor you (uid "
        << ::geteuid() << "): whoever owns it decides what velto does; chown it\n";
}

void LineWarnings(std::string_view data, TextOut& out) {
  std::map<std::string, size_t> sections;                      // name -> line of its first header
  std::map<std::pair<std::string, std::string>, size_t> keys;  // (section, key) -> first line
  std::string section;
  bool inSection = false;
  eachIniLine(data, [&](size_t number, const quire::IniLine& line) {
    // Returning true asks eachIniLine for the next line. This callback does so on every path, so
    // one warning does not end the pass.
    if (line.kind == quire::IniLine::Kind::Nothing) return true;
    std::string at = "  warning: line " + std::to_string(number) + ": ";
    if (line.kind == quire::IniLine::Kind::Section) {
      section = std::string(line.name);
      inSection = true;
      // emplace leaves an existing entry as it is, so first->second stays the line of the first
      // header however often the section comes again.
      auto [first, fresh] = sections.emplace(section, number);
      if (!fresh)
        out << at << "[" << section << "] again (first on line " << first->second
            << "): for a key given in both, the first one wins\n";
      return true;
    }
    std::string key(line.key);
    std::string_view value = line.value;
    // A header with text after its ]: the line is read as a key, and the section never opens.
    if (key.starts_with('[') && key.find(']') != std::string::npos) {
      out << at << "text after " << key.substr(0, key.find(']') + 1)
          << " makes the whole line no section header: the keys below it stay in "
          << (inSection ? "[" + section + "]" : "no section, where velto reads nothing")
          << "; put a comment on a line of its "
          << "own\n";
      // section is left alone on purpose: after "[a]" and then "[b] ; note", the keys that follow
      // are checked as keys of [a], as the warning says.
      return true;
    }
    if (!inSection) return true;
    auto [first, fresh] = keys.emplace(std::pair{section, key}, number);
    if (!fresh)
      out << at << key << " again in [" << section << "]: the first one, on line " << first->second
          << ", wins\n";
    for (std::string_view mark : {" ;", " #", "\t;", "\t#", "；", "＃"}) {
      if (value.find(mark) == std::string_view::npos) continue;
      out << at << "the value of " << key
          << " looks like it carries a comment; a comment after a value is part of the value: "
             "put it on a line of its own\n";
      // One warning a line is enough, even when the value holds several marks.
      break;
    }
    bool common = section == "common";
    bool domain = IsDomainSection(section);
    // Keys of other sections are tested for repeats and comments above, but neither for being
    // known nor for hidden characters.
    if (common || domain) {
      bool known = false;
      for (std::string_view k : common ? std::span<const std::string_view>(kCommonKeys)
                                       : std::span<const std::string_view>(kDomainKeys))
        known = known || k == key;
      if (!known) {
        std::string near = closestKey(key, common);
        out << at << "velto does not know the key " << key << " in [" << section << "]"
            << (near.empty() ? "" : "; did you mean " + near + "?") << "\n";
      }
      // Only identifiers, credentials and names are tested for hidden characters; in free text,
      // such as a message body, they can belong to the value.
      bool checked = key == "id" || key == "token" || key == "secret_id" || key == "secret_key" ||
                     key == "domain" || key == "prefix";
      if (std::string hidden = invisibleIn(value); checked && !hidden.empty())
        out << at << "the value of " << key << " holds " << hidden
            << ", which shows as nothing or as a space: type it again\n";
    }
    return true;
  });
}

// Gives the line of the key's first appearance in the section, the one that wins when it is
// repeated, or 0 when there is none; lines count from 1, so 0 is free to mean that.
size_t KeyLine(std::string_view data, std::string_view section, std::string_view key) {
  std::string_view current;
  size_t found = 0;
  eachIniLine(data, [&](size_t number, const quire::IniLine& line) {
    // current is kept from one line to the next, so line.name has to be a view into data and not
    // into the IniLine, which is gone by then.
    if (line.kind == quire::IniLine::Kind::Section) current = line.name;
    if (line.kind == quire::IniLine::Kind::Key && current == section && line.key == key)
      found = number;
    return found == 0;
  });
  return found;
}

namespace {

// "  warning: line 4: ", or without a line "  warning: ".
std::string warningAt(std::string_view data, std::string_view section, std::string_view key) {
  // Empty data and a key that is not in the text both end as 0, and the warning then goes out
  // without a line.
  size_t number = data.empty() ? 0 : KeyLine(data, section, key);
  return number == 0 ? "  warning: " : "  warning: line " + std::to_string(number) + ": ";
}

}  // namespace

void NotifyWarnings(const NotifyConfig& notify, TextOut& out, std::string_view data) {
  // A 钉钉 URL copied with its signature: it expires within the hour.
  if (std::optional<UrlParts> url = SplitUrl(notify.url)) {
    // Both names must be there, whatever their values and order: "timestamp=1" alone gives no
    // warning, "timestamp=1&sign=x" does.
    bool stamp = false, sign = false;
    for (const auto& [name, value] : QueryPairs(url->query)) {
      stamp = stamp || name == "timestamp";
      sign = sign || name == "sign";
    }
    if (stamp && sign)
      out << warningAt(data, "common", "notify")
          << "notify carries a timestamp and a sign, which the robot refuses within the "
             "hour: remove them, and give its secret as notify_secret (velto signs each message)\n";
  }
  // A brace around a plain word is meant as a placeholder; JSON's braces hold quotes.
  for (const auto& [key, text] : {std::pair<const char*, const std::string&>{"notify", notify.url},
                                  {"notify_body", notify.body}}) {
    // Starting again one past b->open keeps the search moving forward and still covers a brace
    // nested inside the last one.
    for (auto b = NextBraced(text); b; b = NextBraced(text, b->open + 1)) {
      std::string_view word = b->word;
      // Letters and underscores only, at least one: {name} is plain, while {}, {1} and JSON such
      // as {"a":1} are passed over.
      bool plain = !word.empty() && word.find_first_not_of(
                                        "abcdefghijklmnopqrstuvwxyz"
                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string_view::npos;
      // The comparison is exact in case, so a placeholder's name in other capitals is reported
      // too.
      if (plain && std::find(std::begin(kPlaceholders), std::end(kPlaceholders), word) ==
                       std::end(kPlaceholders)) {
        out << warningAt(data, "common", key) << key << " holds {" << word
            << "}, which velto does not fill (it is sent as it is): the placeholders are ";
        // Joins the names with commas and a final "and", so three read as {a}, {b} and {c}.
        for (size_t i = 0; i < std::size(kPlaceholders); ++i)
          out << (i == 0                              ? ""
                  : i + 1 == std::size(kPlaceholders) ? " and "
                                                      : ", ")
              << '{' << kPlaceholders[i] << '}';
        out << "\n";
      }
    }
  }
}

// ASCII digits and at least one of them: "123" passes, while "", "12 3" and "123,ab" do not.
// ValueWarnings relies on the empty case, so that a setting left out is not taken for a token ID.
bool IsTokenId(std::string_view v) {
  return !v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos;
}

void ValueWarnings(const quire::Quire& ini, const Config& config, TextOut& out) {
  auto looksLikeSecretId = [](std::string_view v) { return v.starts_with("AKID"); };
  std::string_view id = ini.GetString("common", "id"), token = ini.GetString("common", "token");
  // One warning covers both keys; when each looks like a SecretId, id is the one named.
  if (looksLikeSecretId(id) || looksLikeSecretId(token))
    out << warningAt(ini.Data(), "common", looksLikeSecretId(id) ? "id" : "token") << "[common] "
        << (looksLikeSecretId(id) ? "id" : "token")
        << " looks like a Tencent Cloud SecretId (AKID...): that goes in secret_id, with its "
           "secret_key\n";
  std::string_view secretId = ini.GetString("common", "secret_id");
  if (!looksLikeSecretId(secretId) && IsTokenId(secretId))
    out << warningAt(ini.Data(), "common", "secret_id")
        << "[common] secret_id looks like a DNSPod token ID, not a SecretId (AKID...): "
           "that goes in id, with token\n";
  // The token, or the whole login token, pasted into id.
  if (!id.empty() && !looksLikeSecretId(id) && !IsTokenId(id)) {
    // With "123,abc" head is "123", so the whole login token is recognised. Only head goes into
    // the warning, since what follows the comma is the token. Without a comma head is the whole
    // id, and the other message is given.
    std::string_view head = id.substr(0, id.find(','));
    std::string at = warningAt(ini.Data(), "common", "id");
    if (id.find(',') != std::string_view::npos && IsTokenId(head))
      out << at << "[common] id holds a whole login token (ID,token): write id = " << head
          << " and the part after the comma as token\n";
    else
      out << at
          << "[common] id is not the digits of a token ID: if it is the token, it goes "
             "in token, and the ID (digits, beside it in the console) in id\n";
  }
  // Comparing the prefix with its lowered form finds any ASCII capital and gives the spelling to
  // suggest: "WWW" becomes "www".
  for (const DomainConfig& d : config.DomainList)
    if (quire::AsciiLowered(d.Prefix) != d.Prefix)
      out << "  warning: [" << d.Section << "] prefix \"" << d.Prefix
          << "\" has upper-case letters: DNSPod keeps names in lower case; write prefix = "
          << quire::AsciiLowered(d.Prefix) << "\n";
  NotifyWarnings(config.Notify, out, ini.Data());
  if (config.Once && !config.Notify.ping.empty())
    out << "  warning: once with ping: a beat for every run, however often the job runs; give "
           "the monitor the job's period\n";
  // .example is reserved for examples: a build that kept the placeholder reaches nobody.
  std::string_view email = settings::kEmail;
  // A contact in the file settles the matter, whatever address the build carries.
  if (config.Contact.empty() && (email.ends_with(".example") || email.empty()))
    out << "  warning: the User-Agent gives DNSPod the build's placeholder contact (" << email
        << "): set contact = you@example.org in [common]; DNSPod asks every API client for a way "
           "to reach its user\n";
  for (const DomainConfig& d : config.DomainList) {
    if (d.Domain.find("://") != std::string::npos || d.Domain.find('/') != std::string::npos)
      out << "  warning: domain " << d.Domain << " is written as a URL: give the zone alone, as "
          << "example.com\n";
    if (d.Prefix.size() > d.Domain.size() && d.Prefix.ends_with("." + d.Domain))
      out << "  warning: prefix " << d.Prefix << " ends in its zone " << d.Domain
          << ": velto would look for " << d.Prefix << "." << d.Domain
          << "; write prefix = " << d.Prefix.substr(0, d.Prefix.size() - d.Domain.size() - 1)
          << "\n";
  }
}

}  // namespace velto
