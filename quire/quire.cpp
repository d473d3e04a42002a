/*
 * Turns INI text into an index of string views, answers lookups from it and writes it out again.
 * SetData stores the text first and then calls parse(), which passes each line through ReadIniLine
 * to openSection or storeKey. Queries reach the same index through view() and leave it as it is.
 * The views point into the Document's own strings, so the text must not change without a new
 * parse, and a copy has to index its own text. Between parses sections and entries are only
 * appended, so chains and hash tables can refer to them by number.
 */
#include "quire/quire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "quire/document.h"
#include "quire/text.h"

namespace quire {
namespace {

constexpr uint32_t kNone = Document::kNone;
constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;

// A fast multiply-mix hash over 8-byte words. The configuration is the admin's own file, so
// no defence against chosen collisions is needed.
uint64_t hashBytes(std::string_view s, uint64_t seed) {
  // The length goes into the start value because a short tail is padded with zeros below: without
  // it "a" and "a" followed by a zero byte would hash alike.
  uint64_t h = seed ^ (s.size() * kMix);
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMix;
    h ^= h >> 32;
  }
  if (n > 0) {
    uint64_t w = 0;
    // Copies only the n bytes left, so nothing past the end of the view is read.
    std::memcpy(&w, p, n);
    h = (h ^ w) * kMix;
    h ^= h >> 32;
  }
  h *= kMix;
  // Multiplying carries bits upwards only; this shift brings high bits down again, since the
  // tables pick a slot by the low bits and a tag by the upper 32.
  return h ^ (h >> 29);
}

// Seeds the hash with the section, so that one key name held by many sections does not pile up in
// one run of slots.
uint64_t keyHash(uint32_t section, std::string_view key) {
  return hashBytes(key, (uint64_t{section} + 1) * kMix);
}

bool quoted(std::string_view v) {
  // The size test comes first because front() needs a byte, and because a lone quote is not a
  // pair. Two quotes with nothing between them count as quoted.
  if (v.size() < 2 || v.front() != v.back()) return false;
  char q = v.front();
  return q == '"' || q == '\'' || q == '`';
}

}  // namespace

// ---- the hash tables -------------------------------------------------------------------------

namespace {

// Returns the index stored in the first slot whose tag matches and for which `same(index)`
// holds, or UINT32_MAX.
template <class Same>
uint32_t tableFind(const std::vector<uint64_t>& slots, uint64_t hash, Same same) {
  // An empty table has no valid mask: 0 - 1 would wrap round.
  if (slots.empty()) return UINT32_MAX;
  size_t mask = slots.size() - 1;
  uint64_t tag = hash >> 32;
  // Linear probing. The search ends at a free slot, which exists because tableGrow runs before
  // each insertion and keeps half the slots free.
  for (size_t pos = hash & mask;; pos = (pos + 1) & mask) {
    uint64_t slot = slots[pos];
    if (slot == 0) return UINT32_MAX;
    auto index = static_cast<uint32_t>(slot) - 1;
    // The tag spares most string comparisons, but different keys can share one, so same() has the
    // last word.
    if ((slot >> 32) == tag && same(index)) return index;
  }
}

// Needs a table with a free slot and a power-of-two size, so call tableGrow first. It does not
// look for duplicates; callers must know the element is new.
void tablePut(std::vector<uint64_t>& slots, uint64_t hash, uint32_t index) {
  size_t mask = slots.size() - 1;
  size_t pos = hash & mask;
  while (slots[pos] != 0) pos = (pos + 1) & mask;
  // Upper half tag, lower half index plus one: index 0 with tag 0 is stored as 1, so that 0 can
  // mean a free slot.
  slots[pos] = ((hash >> 32) << 32) | (uint64_t{index} + 1);
}

// Keeps the table at most half full; `hashOf(index)` gives back each stored element's hash.
template <class HashOf>
void tableGrow(std::vector<uint64_t>& slots, size_t used, HashOf hashOf) {
  // With 16 slots and 7 used, 8 * 2 = 16 still fits; with 8 used, 18 does not, and the table
  // doubles to 32.
  if (!slots.empty() && (used + 1) * 2 <= slots.size()) return;
  std::vector<uint64_t> old = std::move(slots);
  slots.assign(old.empty() ? 16 : old.size() * 2, 0);
  for (uint64_t slot : old)
    if (slot != 0) {
      auto index = static_cast<uint32_t>(slot) - 1;
      // A slot keeps only the upper half of its hash, while the position comes from the low bits,
      // so the hash must be computed again from the element.
      tablePut(slots, hashOf(index), index);
    }
}

}  // namespace

uint32_t Document::findSection(std::string_view name) const {
  return tableFind(dataMap.sections.slots, hashBytes(name, 0),
                   [&](uint32_t i) { return nameList[i] == name; });
}

uint32_t Document::openSection(std::string_view name) {
  // A repeated header returns the section's first number, so its later keys join the same chain.
  if (uint32_t found = findSection(name); found != kNone) return found;
  tableGrow(dataMap.sections.slots, dataMap.sections.used,
            [&](uint32_t i) { return hashBytes(nameList[i], 0); });
  auto index = static_cast<uint32_t>(nameList.size());
  tablePut(dataMap.sections.slots, hashBytes(name, 0), index);
  dataMap.sections.used++;
  nameList.push_back(name);
  // Must grow in step with nameList, because a section number indexes both.
  dataKeyList.emplace_back();
  return index;
}

// The pointer returned goes into the entries vector, so it does not outlive the next storeKey or
// parse.
const Document::Entry* Document::findEntry(uint32_t section, std::string_view key) const {
  const auto& entries = dataMap.entries;
  const KeyChain& chain = dataKeyList[section];
  // Must use the same limit as storeKey: below it the section's keys are not in the hash table,
  // and a search there would miss them.
  if (chain.count < kChainScan) {
    for (uint32_t e = chain.first; e != kNone; e = entries[e].next)
      if (entries[e].key == key) return &entries[e];
    return nullptr;
  }
  // All larger sections share this table, so the section number is compared as well as the key.
  uint32_t i = tableFind(dataMap.keys.slots, keyHash(section, key), [&](uint32_t e) {
    return entries[e].section == section && entries[e].key == key;
  });
  return i == kNone ? nullptr : &entries[i];
}

// The entry must already be in the vector, since its hash is computed from there.
void Document::indexEntry(uint32_t e) {
  auto& entries = dataMap.entries;
  tableGrow(dataMap.keys.slots, dataMap.keys.used,
            [&](uint32_t i) { return keyHash(entries[i].section, entries[i].key); });
  tablePut(dataMap.keys.slots, keyHash(entries[e].section, entries[e].key), e);
  dataMap.keys.used++;
}

// Stores a key unless the section already holds it; returns whether it was stored.
bool Document::storeKey(uint32_t section, std::string_view key, std::string_view value) {
  if (findEntry(section, key) != nullptr) return false;  // first key wins
  auto& entries = dataMap.entries;
  // Keeps indexes below kNone, which marks the end of a chain, and lets index plus one fit the
  // lower half of a slot.
  if (entries.size() >= kNone - 1) return false;
  auto index = static_cast<uint32_t>(entries.size());
  entries.push_back({key, value, section, kNone});
  KeyChain& chain = dataKeyList[section];
  if (chain.first == kNone)
    chain.first = index;
  else
    entries[chain.last].next = index;
  chain.last = index;
  // The eighth key moves the section over to the hash table: the whole chain, the new key
  // included, is indexed at once. From the ninth on, each key is added singly.
  if (++chain.count == kChainScan) {
    for (uint32_t e = chain.first; e != kNone; e = entries[e].next) indexEntry(e);
  } else if (chain.count > kChainScan) {
    indexEntry(index);
  }
  return true;
}

// ---- loading ---------------------------------------------------------------------------------

IniLine ReadIniLine(std::string_view raw) {
  IniLine out;
  std::string_view line = TrimSpace(raw);
  if (line.size() < 3 || line[0] == '#' || line[0] == ';') return out;
  // Tested before the separator, so "[a=b]" opens a section named "a=b" instead of storing a key
  // "[a".
  if (line.front() == '[' && line.back() == ']') {
    out.name = TrimSpace(line.substr(1, line.size() - 2));
    if (!out.name.empty()) out.kind = IniLine::Kind::Section;
    return out;
  }
  size_t sep = line.find('=');
  // The space counts only when there is no "=": "a b = c" gives key "a b", while "a b c" gives key
  // "a" and value "b c".
  if (sep == std::string_view::npos) sep = line.find(' ');
  if (sep == std::string_view::npos) return out;
  out.key = TrimSpace(line.substr(0, sep));
  if (out.key.empty()) return out;
  out.value = TrimSpace(line.substr(sep + 1));
  // Done after trimming, so white space inside the quotes survives. Only the outer pair goes:
  // ""x"" becomes "x" with its inner quotes.
  if (quoted(out.value)) out.value = out.value.substr(1, out.value.size() - 2);
  // Set last, so a line given up on above stays Nothing even if its key was already filled in.
  out.kind = IniLine::Kind::Key;
  return out;
}

void Document::parse() {
  // The old index goes first, as its views may point at text that has been replaced.
  dataMap = DataMap{};
  nameList.clear();
  dataKeyList.clear();
  // Typical lines run 20 to 60 bytes; sizing up front spares regrowth and its copies.
  size_t expectedKeys = data.size() / 40;
  dataMap.entries.reserve(expectedKeys);

  // Opening the implicit section first makes it number 0 even when it gets no keys. A header with
  // the same name leads back to it.
  uint32_t current = openSection(commonField);
  const char* p = data.data();
  const char* end = p + data.size();
  while (p < end) {
    auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (lf == nullptr) lf = end;
    IniLine line = ReadIniLine(std::string_view(p, lf - p));
    // After a last line without LF this is end + 1, just past the string's terminator, and the
    // loop stops.
    p = lf + 1;
    if (line.kind == IniLine::Kind::Section) current = openSection(line.name);
    if (line.kind == IniLine::Kind::Key) storeKey(current, line.key, line.value);
  }
  // Give back what the size guess over-reserved on key-poor texts.
  if (dataMap.entries.capacity() > dataMap.entries.size() + dataMap.entries.size() / 4 + 64)
    dataMap.entries.shrink_to_fit();
}

void Quire::SetData(std::string_view bytes) {
  Document& d = edit();
  d.data.assign(TrimSpace(bytes));
  // Set even for empty text: such a document still has its implicit section, while one never
  // loaded has no sections, and reindex() must keep that difference in a copy.
  d.loaded = true;
  d.parse();
}

namespace {

// Owns one file descriptor.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int fd) : fd(fd) {}
  // A copy would close the same descriptor twice.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Appends to the caller's text and may leave part of the file there when it fails, so the text
// counts only when no error comes back.
std::optional<Error> readFile(const std::string& path, size_t maxBytes, std::string& text) {
  // O_NONBLOCK: opening a FIFO that nobody writes must not hang; it is refused below.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) return Error{"open " + path + ": " + std::strerror(errno)};
  struct stat info {};
  // Asks the open descriptor, not the path, so the checks apply to the very file that is read.
  if (::fstat(file.fd, &info) != 0) return Error{"stat " + path + ": " + std::strerror(errno)};
  if (!S_ISREG(info.st_mode)) return Error{"read " + path + ": not a regular file"};
  // Refuses an oversized file before reading it; the loop below still counts, as this size is only
  // a snapshot.
  if (static_cast<uint64_t>(info.st_size) > maxBytes)
    return Error{"read " + path + ": larger than " + std::to_string(maxBytes) + " bytes"};
  text.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    // A signal interrupted the call before any data arrived, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{"read " + path + ": " + std::strerror(errno)};
    if (n == 0) return std::nullopt;
    // The file may grow while it is read.
    if (text.size() + static_cast<size_t>(n) > maxBytes)
      return Error{"read " + path + ": larger than " + std::to_string(maxBytes) + " bytes"};
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

std::optional<Error> Quire::LoadFile(const std::string& path, size_t maxBytes) {
  std::string text;
  if (auto e = readFile(path, maxBytes, text)) return e;
  // Reached only with the complete text in hand, which is why a failed read cannot disturb the
  // current document.
  SetData(text);
  return std::nullopt;
}

// ---- lifetime --------------------------------------------------------------------------------

Quire::Quire(std::string commonField) : doc(std::make_unique<Document>(std::move(commonField))) {}

// Defined here because unique_ptr needs the complete Document type to delete it, and quire.h only
// declares it.
Quire::~Quire() = default;

void Document::reindex() {
  if (loaded) {
    parse();
  } else {
    dataMap = DataMap{};
    nameList.clear();
    dataKeyList.clear();
  }
}

// Reads through view(), so copying a moved-from object works too and gives an empty document.
Quire::Quire(const Quire& other) : doc(std::make_unique<Document>(other.view().commonField)) {
  doc->data = other.view().data;
  doc->loaded = other.view().loaded;
  doc->reindex();
}

Quire& Quire::operator=(const Quire& other) {
  // The copy is finished before anything is replaced, so if it throws, this document keeps its
  // content.
  if (this != &other) *this = Quire(other);
  return *this;
}

// Only the pointer changes hands. The Document stays where it is on the heap, so even views into
// short strings stored inside it remain good.
Quire::Quire(Quire&& other) noexcept = default;
Quire& Quire::operator=(Quire&& other) noexcept = default;

const Document& Quire::view() const {
  // Shared by all moved-from objects. It is never parsed, so its tables are empty and lookups find
  // no section.
  static const Document empty("BuiltCommon");
  return doc ? *doc : empty;
}

Document& Quire::edit() {
  // Gives a moved-from object a fresh document, so it can be loaded again.
  if (!doc) doc = std::make_unique<Document>("BuiltCommon");
  return *doc;
}

std::string_view Quire::Data() const { return view().data; }

// ---- queries ---------------------------------------------------------------------------------

std::string_view Document::sectionName(std::string_view name) const {
  return name.empty() ? std::string_view(commonField) : name;
}

const Document::Entry* Document::lookUp(std::string_view name, std::string_view key) const {
  uint32_t section = findSection(sectionName(name));
  return section == kNone ? nullptr : findEntry(section, key);
}

std::string_view Quire::GetString(std::string_view name, std::string_view key) const {
  const Document::Entry* entry = view().lookUp(name, key);
  // An empty value and a missing key look the same here; missingOrBad looks the entry up itself to
  // tell them apart.
  return entry ? entry->value : std::string_view{};
}

std::vector<std::string_view> Quire::GetNames() const { return view().nameList; }

std::vector<std::string_view> Quire::GetNames(std::string_view pattern) const {
  const std::vector<std::string_view>& nameList = view().nameList;
  if (pattern.empty()) return nameList;
  // Compiled once for all names. A pattern that fails to compile is not reported here; the list
  // just comes back empty.
  Pattern compiled = CompilePattern(pattern);
  std::vector<std::string_view> names;
  for (std::string_view name : nameList)
    if (PatternMatches(compiled, name)) names.push_back(name);
  return names;
}

template <typename Keep>
std::vector<std::string_view> Document::keysOf(std::string_view name, Keep keep) const {
  std::vector<std::string_view> keys;
  uint32_t section = findSection(sectionName(name));
  if (section == kNone) return keys;
  // The chain is walked for large sections too, because the hash table keeps no order.
  for (uint32_t e = dataKeyList[section].first; e != kNone; e = dataMap.entries[e].next) {
    std::string_view key = dataMap.entries[e].key;
    if (keep(key)) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string_view> Quire::GetNameKeys(std::string_view name) const {
  return view().keysOf(name, [](std::string_view) { return true; });
}

std::vector<std::string_view> Quire::GetNameKeys(std::string_view name,
                                                 std::string_view pattern) const {
  if (pattern.empty()) return GetNameKeys(name);
  Pattern compiled = CompilePattern(pattern);
  return view().keysOf(name, [&](std::string_view key) { return PatternMatches(compiled, key); });
}

// Builds an error in either case, so call it only once a conversion has failed. For example: key
// "port" in section "BuiltCommon": "abc" is not a 64-bit integer.
std::optional<Error> Document::missingOrBad(std::string_view name, std::string_view key,
                                            std::string_view what) const {
  std::string where =
      "key \"" + std::string(key) + "\" in section \"" + std::string(sectionName(name)) + "\"";
  const Entry* entry = lookUp(name, key);
  if (entry == nullptr) return Error{where + " is missing"};
  return Error{where + ": \"" + std::string(entry->value) + "\" is not " + std::string(what)};
}

Result<bool> Quire::GetBool(std::string_view name, std::string_view key) const {
  std::string_view v = GetString(name, key);
  // Whole words in these exact spellings only: "yes" or "tRUE" falls through to the error, as does
  // the empty text of a missing key.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return {true, std::nullopt};
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return {false, std::nullopt};
  return {false, view().missingOrBad(name, key, "a boolean")};
}

namespace {

// from_chars takes a leading minus but no plus.
std::string_view withoutPlus(std::string_view v) {
  // "+5" becomes "5". "+-5" keeps its plus so that from_chars rejects it instead of reading -5,
  // and a lone "+" stays as well.
  if (v.size() > 1 && v[0] == '+' && v[1] != '-') v.remove_prefix(1);
  return v;
}

}  // namespace

Result<int64_t> Quire::GetInt64(std::string_view name, std::string_view key) const {
  std::string_view v = withoutPlus(GetString(name, key));
  int64_t out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out, 10);
  // from_chars stops quietly at the first character it cannot use: "12x" yields 12 with ptr at the
  // x. Only a value consumed to its end counts.
  if (!v.empty() && ec == std::errc() && ptr == v.data() + v.size()) return {out, std::nullopt};
  return {0, view().missingOrBad(name, key, "a 64-bit integer")};
}

Result<double> Quire::GetFloat64(std::string_view name, std::string_view key) const {
  std::string_view v = withoutPlus(GetString(name, key));
  double out = 0;
  // Unlike strtod, from_chars ignores the locale, so the decimal point is always a dot. A value
  // too large for a double, such as 1e400, comes back as an error.
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (!v.empty() && ec == std::errc() && ptr == v.data() + v.size()) return {out, std::nullopt};
  return {0, view().missingOrBad(name, key, "a number")};
}

// ---- serialisation ---------------------------------------------------------------------------

namespace {

void appendValueLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" = ");
  // The same test as the pattern "^\s|\s$": RE2's \s is tab, LF, FF, CR and space.
  auto edge = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  if (!value.empty() && (edge(value.front()) || edge(value.back()))) {
    out.append("\"").append(value).append("\"");
  } else if (quoted(value)) {
    // A value that itself looks quoted would lose its quotes on reading, so it gets an outer pair
    // of another kind for the parser to remove: "a" is written inside backquotes, 'a' inside
    // double quotes.
    const char* q = value.front() == '"' ? "`" : "\"";
    out.append(q).append(value).append(q);
  } else {
    out.append(value);
  }
}

}  // namespace

std::string Quire::String() const {
  const Document& d = view();
  const auto& data = d.data;
  const auto& dataMap = d.dataMap;
  const auto& nameList = d.nameList;
  const auto& dataKeyList = d.dataKeyList;
  const auto& commonField = d.commonField;
  std::string out;
  // The extra eighth is a guess at room for added spaces and quotes; the string grows if it falls
  // short.
  out.reserve(data.size() + data.size() / 8);
  bool first = true;
  for (uint32_t s = 0; s < nameList.size(); ++s) {
    // The implicit section is number 0, so its keys are written ahead of any header, where parse()
    // assigns them to it again.
    if (nameList[s] != commonField) {
      if (!first) out.append("\n\n");  // a blank line between sections
      out.append("[").append(nameList[s]).append("]");
      first = false;
    }
    for (uint32_t e = dataKeyList[s].first; e != kNone; e = dataMap.entries[e].next) {
      // The LF goes before each line but the first, which leaves none at the end.
      if (!first) out.push_back('\n');
      appendValueLine(out, dataMap.entries[e].key, dataMap.entries[e].value);
      first = false;
    }
  }
  return out;
}

}  // namespace quire
