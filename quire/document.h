// The document behind a Quire: its text and the index into it. Private to the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quire/quire.h"

namespace quire {

struct Document {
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

  explicit Document(std::string commonField) : commonField(std::move(commonField)) {}

  // Builds the index afresh from `data`; all views point into `data`, which must not move.
  void parse();
  // Empties the index, or rebuilds it when text was loaded.
  void reindex();
  std::string_view sectionName(std::string_view name) const;  // "" names the implicit one
  const Entry* lookUp(std::string_view name, std::string_view key) const;
  uint32_t findSection(std::string_view name) const;
  // The keys of section `name` in insertion order that `keep` keeps.
  template <typename Keep>
  std::vector<std::string_view> keysOf(std::string_view name, Keep keep) const;
  uint32_t openSection(std::string_view name);
  const Entry* findEntry(uint32_t section, std::string_view key) const;
  bool storeKey(uint32_t section, std::string_view key, std::string_view value);
  void indexEntry(uint32_t entry);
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
