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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// An operation that can fail returns one of these beside its result; no error means success.
struct Error {
  std::string message;
};

template <class T>
struct Result {
  T value{};
  std::optional<Error> error;
};

struct Document;

class Quire {
 public:
  // LoadFile refuses a larger file unless told otherwise.
  static constexpr size_t kDefaultMaxFileSize = 16 * 1024 * 1024;

  explicit Quire(std::string commonField = "BuiltCommon");
  ~Quire();
  // A copy carries the text and indexes it anew, so no view points into another document. A
  // move hands the document over whole (views stay good); the moved-from one is then empty,
  // as a new document with the default common field.
  Quire(const Quire& other);
  Quire(Quire&& other) noexcept;
  Quire& operator=(const Quire& other);
  Quire& operator=(Quire&& other) noexcept;

  // Reads the whole file at `path` and loads it as SetData would. Only a regular file of at
  // most `maxBytes` bytes is read, and opening never blocks (a FIFO is refused, not waited on).
  // On any failure returns the error and leaves the document untouched.
  std::optional<Error> LoadFile(const std::string& path, size_t maxBytes = kDefaultMaxFileSize);

  // Loads `bytes`: trims white space from both ends, keeps the result as the document's text
  // and indexes it. Replaces whatever was loaded before; a reloaded document equals a fresh one.
  void SetData(std::string_view bytes);

  // The value of `key` in section `name` (an empty name means the implicit section), or the
  // empty text when the section or key is missing.
  std::string_view GetString(std::string_view name, std::string_view key) const;

  // Section names in order of first appearance, the implicit section first. With a non-empty
  // RE2 `pattern`, only the names it matches anywhere; a pattern that does not compile matches
  // nothing. Bytes that are not UTF-8 count as one character each. (Without a pattern, a
  // program that never asks for one links no RE2.)
  std::vector<std::string_view> GetNames() const;
  std::vector<std::string_view> GetNames(std::string_view pattern) const;

  // Keys of section `name` (empty means the implicit section) in insertion order, filtered by
  // `pattern` as GetNames does. A missing section or one without keys gives an empty list.
  std::vector<std::string_view> GetNameKeys(std::string_view name) const;
  std::vector<std::string_view> GetNameKeys(std::string_view name, std::string_view pattern) const;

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
  std::string_view Data() const;

 private:
  const Document& view() const;
  Document& edit();

  std::unique_ptr<Document> doc;  // null only once moved from
};

}  // namespace quire
