// Every string mdb prints passes through one of these, so that no output format carries a
// byte a reader did not ask for: no terminal escape, NUL or line break from a name, and JSON
// that is valid for any byte.
#ifndef MDB_ESCAPE_H
#define MDB_ESCAPE_H

#include <cstddef>
#include <string>
#include <string_view>

#include <modeldb/platform/rw/utf.h>

namespace mdb {

// Code points that are shown escaped even where they are valid text: C0 and C1 controls, DEL,
// line and paragraph separators, invisible and direction-changing marks, non-characters.
bool isHiddenCodePoint(char32_t c);

// The UTF-8 of the 16-bit strings: decodeUtf8 gives a sequence's length, 0 when it is not
// valid (shortest-form UTF-8 of a scalar value).
using rw_utf::appendUtf8;
using rw_utf::decodeUtf8;

// The text form's literal of 8-bit bytes: "..." with \" \\ \n \r \t and \xHH; valid UTF-8 of
// visible characters stays as it is.
std::string textLiteral(std::string_view bytes);
// The text form's literal of 16-bit units (given as little-endian pairs): "..." with \" \\ \n \r
// \t and \uXXXX (one unit); visible characters, pairs of surrogates included, as UTF-8.
std::string textWideLiteral(std::string_view unitsLe);

// A JSON string (quotes included) of 8-bit bytes: valid UTF-8 stays, every other byte is
// written as \u00XX (read as Latin-1), hidden code points as \uXXXX.
std::string jsonString(std::string_view bytes);
// A JSON string of 16-bit units; a unit that is half of no surrogate pair is written \uXXXX.
std::string jsonWideString(std::string_view unitsLe);

// 16-bit units as UTF-8 for display: a lone surrogate becomes U+FFFD.
std::string wideToUtf8(std::string_view unitsLe);

// A Graphviz string (quotes included) of UTF-8 text: quotes and backslashes escaped, hidden
// code points and invalid bytes shown as visible \xHH / \u{X} text. "\n" in `s` is a line
// break of the label when `breaks`.
std::string dotString(std::string_view s, bool breaks = false);

// Text for a terminal or a log line: hidden code points and invalid bytes as \xHH / \u{X},
// nothing else changed (no quotes added).
std::string visible(std::string_view s);

}  // namespace mdb

#endif  // MDB_ESCAPE_H
