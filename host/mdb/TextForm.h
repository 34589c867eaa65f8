// The text form of a model file (docs/text-format.md): a line-oriented text that carries
// everything the file holds, nodes in key order with their fields named, and that reads back
// into the same bytes.
#ifndef MDB_TEXTFORM_H
#define MDB_TEXTFORM_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Stored.h"

namespace mdb {

// The text form's version, on its first line.
constexpr int kTextFormVersion = 1;

// Writes the text form of `model` to `out`. `progress(done, total)` is called now and then with
// the nodes written (may be null).
void writeText(StoredModel const& model, std::ostream& out,
               std::function<void(std::uint64_t, std::uint64_t)> const& progress = nullptr);

// What reading a text gives: the file's bytes, or where and why the text is bad.
struct TextResult {
  bool ok = false;
  std::string bytes;         // the whole file (container and stream) when ok
  std::string logical;       // instead, the logical stream alone (readText's `file` false)
  std::uint32_t streamType = 0;
  std::string message;       // why not
  std::uint64_t line = 0;    // 1-based; 0 when the fault has no place in the text
  std::uint64_t column = 0;  // 1-based, in characters
  std::uint64_t nodes = 0;
  // The line of each node's "node" keyword, by key text, for placing faults found later.
  std::vector<std::pair<std::string, std::uint64_t>> nodeLines;
  // "<name>:<line>:<column>: <message>".
  std::string text(std::string const& name) const;
};

// Reads a text form and encodes the file it describes (with `file` false: only its logical
// stream, for comparing). Never throws for bad input; bounded in depth and size (the file it
// makes stays within the indexed-file limits).
TextResult readText(std::string_view text,
                    std::function<void(std::uint64_t, std::uint64_t)> const& progress = nullptr,
                    bool file = true);
// The text form of `model` appended to `out`.
void writeText(StoredModel const& model, std::string& out,
               std::function<void(std::uint64_t, std::uint64_t)> const& progress = nullptr);

}  // namespace mdb

#endif  // MDB_TEXTFORM_H
