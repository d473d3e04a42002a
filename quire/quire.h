// quire: an INI document library. This header is its whole interface.
//
// A document holds named sections in the order they first appear; each section holds keys in
// the order they were first stored, each with one text value. Keys written before any section
// header belong to the implicit section, named by the document's common field ("BuiltCommon"
// unless the constructor is told otherwise).
//
// Line rules: lines split at LF and are trimmed of Unicode white space; a line shorter than
// 3 bytes is skipped; "#" or ";" as the first byte makes a comment (only there); "[name]" opens
// or re-opens a section (a blank name is ignored); any other line is a key line split at its
// first "=", else at its first space. The first occurrence of a key in a section wins. A value
// wrapped in one pair of matching quotes (" ' `) loses that pair; nothing is unescaped.
//
// All names, keys and values handed out as string_view point into the document: they stay
// valid until the document is loaded again or destroyed. A document is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quire/text.h"

namespace quire {

template <class T>
struct Result {
  T value{};
  std::optional<Error> error;
};

class Quire {
 public:
  explicit Quire(std::string commonField = "BuiltCommon");
  // Copies and moves carry the text and index it anew, so no view points into another document.
  Quire(const Quire& other);
  Quire(Quire&& other);
  Quire& operator=(const Quire& other);
  Quire& operator=(Quire&& other);

  // Reads the whole file at `path` and loads it as SetData would. On a read failure returns the
  // platform's error and leaves the document untouched.
  std::optional<Error> LoadFile(const std::string& path);

  // Loads `bytes`: trims white space from both ends, keeps the result as the document's text
  // and indexes it. Replaces whatever was loaded before; a reloaded document equals a fresh one.
  void SetData(std::string_view bytes);

  // The value of `key` in section `name` (an empty name means the implicit section), or the
  // empty text when the section or key is missing.
  std::string_view GetString(std::string_view name, std::string_view key) const;

  // Section names in order of first appearance, the implicit section first. With a non-empty
  // RE2 `pattern`, only the names it matches anywhere; a pattern that does not compile matches
  // nothing.
  std::vector<std::string_view> GetNames(std::string_view pattern = {}) const;

  // Keys of section `name` (empty means the implicit section) in insertion order, filtered by
  // `pattern` as GetNames does. A missing section or one without keys gives an empty list.
  std::vector<std::string_view> GetNameKeys(std::string_view name,
                                            std::string_view pattern = {}) const;

  // Typed lookups. A missing key or a value that does not convert is an error naming the
  // section and key.
  // GetBool takes 1 t T TRUE true True and 0 f F FALSE false False.
  Result<bool> GetBool(std::string_view name, std::string_view key) const;
  // GetInt64 takes decimal digits with an optional sign; out of range is an error.
  Result<int64_t> GetInt64(std::string_view name, std::string_view key) const;
  // GetFloat64 takes decimal or exponent form with an optional sign.
  Result<double> GetFloat64(std::string_view name, std::string_view key) const;

  // The whole document as INI text: sections in order, the implicit one without a header, a
  // blank line before every header but one on the first line, "key = value" lines, values
  // quoted where the parser would otherwise change them. No LF after the last line.
  std::string String() const;

  // The trimmed text the document was loaded from.
  std::string_view Data() const { return data; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Entry {
    std::string_view key;
    std::string_view value;
    uint32_t section;
    uint32_t next;  // the section's following key, in insertion order
  };
  struct KeyChain {
    uint32_t first = kNone;
    uint32_t last = kNone;
    uint32_t count = 0;  // from kChainScan keys on, the section's keys are in the hash table
  };
  // Sections of a few keys are searched along their chain, which is at hand in the cache;
  // only larger ones pay for the hash table.
  static constexpr uint32_t kChainScan = 8;
  // Open-addressing hash table; each slot holds a 32-bit hash tag and an index plus one.
  struct Table {
    std::vector<uint64_t> slots;
    size_t used = 0;
  };
  // section name -> section number, and (section number, key) -> entry for the larger sections:
  // with the chains, they are the section -> key -> value map.
  struct DataMap {
    Table sections;
    Table keys;
    std::vector<Entry> entries;
  };

  void parse();
  std::string_view sectionName(std::string_view name) const;  // "" names the implicit one
  const Entry* lookUp(std::string_view name, std::string_view key) const;
  uint32_t findSection(std::string_view name) const;
  uint32_t openSection(std::string_view name);
  const Entry* findEntry(uint32_t section, std::string_view key) const;
  bool storeKey(uint32_t section, std::string_view key, std::string_view value);
  void indexEntry(uint32_t entry);
  void reindex();
  std::optional<Error> missingOrBad(std::string_view name, std::string_view key,
                                    std::string_view what) const;

  std::string data;
  DataMap dataMap;
  std::vector<std::string_view> nameList;
  std::vector<KeyChain> dataKeyList;  // by section number; `first == kNone` means no keys
  std::string commonField;
  bool loaded = false;
};

}  // namespace quire
