/*
 * Turns an indexed model database into an editable text and turns such a text back into the bytes
 * of a model file. Writing walks the nodes in key order and prints a few header lines, then one
 * block of entries per node. Reading runs in stages: the lexer cuts the text into tokens, the
 * reader encodes each node's record into one arena, then the nodes are linked into a tree by their
 * keys, and the tree is emitted as a logical stream that the indexed-file writer wraps in a
 * container. Anything unreadable throws Bad with a line and column, which readText turns into a
 * failed result. The stages depend on each other: a domain's child count precedes its children in
 * the stream, so nothing can be emitted before the whole text has been read.
 */
#include "TextForm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <unordered_map>

#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include "DbIo.h"
#include "Escape.h"
#include "Fields.h"

namespace mdb {

namespace f = idx::format;

// ---------------------------------------------------------------------------------- writing

namespace {

// Sets the lowest `number` bits, lowest byte first, and leaves the spare high bits of the last
// byte clear. For 10 that is two bytes, ff 03, since (1 << 2) - 1 is 3. For 0 the string is empty,
// and the remainder test keeps back() from being called on it.
std::string defaultBits(std::uint64_t number) {
  std::string bits(static_cast<std::size_t>((number + 7) / 8), '\xff');
  if (number % 8) bits.back() = static_cast<char>((1u << (number % 8)) - 1);
  return bits;
}

}  // namespace

// Appends to `s` and keeps what it already holds. The progress callback may be empty; otherwise it
// gets the nodes done and the total after each 4096 nodes and after the last one.
void writeText(StoredModel const& model, std::string& s,
               std::function<void(std::uint64_t, std::uint64_t)> const& progress) {
  Container const& c = model.container();
  // About as long as the stream: reserve it once rather than grow it many times.
  s.reserve(s.size() + model.logical().size() + model.logical().size() / 4);
  // The file's own name, not its folder: the same model exported from two places reads the same.
  const std::string& path = model.name();
  // Both separators are looked for, so a path written with backslashes is cut the same way on any
  // host.
  std::string::size_type slash = path.find_last_of("/\\");
  // A library's main file is named by its folder: "resources/.gm".
  if (slash != std::string::npos && slash > 0 && path.compare(slash + 1, std::string::npos, ".gm") == 0)
    slash = path.find_last_of("/\\", slash - 1);
  // With "a/resources/.gm" the second search stops at the slash after "a" and the base is
  // "resources/.gm". With "resources/.gm" that search finds nothing, so the whole path is kept.
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The name goes on a line starting with '#', which the lexer skips, so renaming a file changes
  // nothing that is read back.
  s += "modeldb-text " + std::to_string(kTextFormVersion) + "\n# " + visible(base) +
       "\ncontainer version " + std::to_string(c.version) + " stream " + std::to_string(c.streamType) +
       "\nmodel format " + std::to_string(model.format) + " version " + std::to_string(model.versionNumber);
  // The bits are printed when they differ from what the reader would assume without them. The size
  // test has to come first: defaultBits allocates an eighth of the number in bytes, which a huge
  // version number from a file would turn into a huge string.
  if (model.versionNumber > 0xffff || model.versionBits != defaultBits(model.versionNumber))
    s += " bits " + hexText(model.versionBits);
  // This is the count the file header announces, not the number of nodes listed below; the reader
  // carries it through in the same way.
  s += " nodes " + std::to_string(model.announcedNodes) + "\n";
  // Key order is part of the text form: Reader::run refuses a node that does not come after the
  // one before it. A domain whose stored order differs is described by its own `order` entry.
  const std::vector<std::uint32_t> order = model.keyOrder();
  std::uint64_t done = 0;
  for (std::uint32_t i : order) {
    NodeDesc d = describe(model, i);
    s += "\nnode ";
    s += keyText(d.key);
    s += ' ';
    s += d.typeWord;
    s += '\n';
    for (Entry const& e : d.entries) {
      s += "  ";
      s += entryText(e);
      s += '\n';
    }
    if (progress && (++done % 4096 == 0 || done == order.size())) progress(done, order.size());
  }
}

// The whole text is built in memory first and reaches the stream in one write, so progress reports
// the building and not the output.
void writeText(StoredModel const& model, std::ostream& out,
               std::function<void(std::uint64_t, std::uint64_t)> const& progress) {
  std::string s;
  writeText(model, s, progress);
  out << s;
}

std::string TextResult::text(std::string const& name) const {
  std::string s = name;
  if (line) s += ":" + std::to_string(line) + ":" + std::to_string(column);
  return s + ": " + message;
}

// ---------------------------------------------------------------------------------- reading

namespace {

// Deepest nesting of braces a text may use: the frames it stands for stay within the format's
// depth with room for the frames the named fields make.
constexpr unsigned kMaxBraces = f::kMaxDepth - 4;

// The text is a view into the input, so the input must outlive every token taken from it. Line and
// column are those of the token's first byte, its opening quote or parenthesis included.
struct Token {
  enum Kind { end, word, literal, open, close, key };
  Kind kind = end;
  std::string_view text;  // a literal without its quotes, a key without its parentheses
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// A text that cannot be read: thrown inside the reader only, caught at its entry point.
struct Bad {
  std::string message;
  std::uint64_t line;
  std::uint64_t column;
};

// Scans on demand with one token of look-ahead. A malformed token therefore throws when it is
// first peeked at, not when it is taken.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // The reference is to the single look-ahead slot, so the next scan overwrites what it shows.
  // Callers that need a token after reading on must copy it or use take().
  Token const& peek() {
    if (!have_) {
      next_ = scan();
      have_ = true;
    }
    return next_;
  }
  Token take() {
    peek();
    have_ = false;
    return next_;
  }
  // The line the scanner has reached, which is past the last taken token when another has been
  // peeked at.
  std::uint64_t line() const { return line_; }

 private:
  // Columns count characters, not bytes: a UTF-8 continuation byte (10xxxxxx) leaves the column
  // alone, so a two-byte letter moves it by one. There must be a byte left to step over.
  void advance() {
    if (s_[p_] == '\n') {
      ++line_;
      col_ = 1;
    } else if ((static_cast<unsigned char>(s_[p_]) & 0xC0) != 0x80) {
      ++col_;
    }
    ++p_;
  }

  Token scan() {
    // Loops because a comment runs to the end of its line and may be followed by more blanks and
    // further comments.
    for (;;) {
      while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r'))
        advance();
      if (p_ < s_.size() && s_[p_] == '#') {
        while (p_ < s_.size() && s_[p_] != '\n') advance();
        continue;
      }
      break;
    }
    Token t;
    t.line = line_;
    t.column = col_;
    // The end of the text is a token of its own with a position, so "found the end of the text"
    // can be reported like any other mismatch. Asking again gives it again.
    if (p_ >= s_.size()) return t;
    const char c = s_[p_];
    if (c == '{' || c == '}') {
      t.kind = c == '{' ? Token::open : Token::close;
      t.text = s_.substr(p_, 1);
      advance();
      return t;
    }
    // A literal or a key: what stands between its opening byte and `close`, each step inside
    // taken by `step` (which advances, and throws on what may not stand there).
    auto delimited = [&](char close, Token::Kind kind, const char* unterminated, auto step) {
      advance();
      const std::size_t start = p_;
      while (p_ < s_.size() && s_[p_] != close) step();
      // The error points at the opening byte, as the place where the scan gave up is merely the
      // end of the text.
      if (p_ >= s_.size()) throw Bad{unterminated, t.line, t.column};
      t.kind = kind;
      t.text = s_.substr(start, p_ - start);
      advance();
      return t;
    };
    if (c == '"') {
      return delimited('"', Token::literal, "a string does not end", [&] {
        if (s_[p_] == '\n') throw Bad{"a string does not end on its line", t.line, t.column};
        // The byte after a backslash is stepped over unseen, so that \" does not close the string.
        // Whether the escape is a known one is decided later, in literalBytes, where it is known
        // if the string is wide.
        if (s_[p_] == '\\' && p_ + 1 < s_.size()) advance();
        advance();
      });
    }
    if (c == '(') {
      // Checks the characters alone, so "(7, 1)" fails on its blank; whether the numbers and
      // commas form a key is left to parseKey.
      return delimited(')', Token::key, "a key does not end", [&] {
        const char k = s_[p_];
        if (!(k == ',' || k == '-' || (k >= '0' && k <= '9')))
          throw Bad{"a key holds something other than numbers and commas", line_, col_};
        advance();
      });
    }
    // What starts here is none of the bytes that end a word, so a word has at least one byte and
    // the scanner moves on with each call. Quotes, braces, '#' and '(' end a word without a blank
    // between them.
    const std::size_t start = p_;
    while (p_ < s_.size()) {
      const char k = s_[p_];
      if (k == ' ' || k == '\t' || k == '\n' || k == '\r' || k == '"' || k == '{' || k == '}' ||
          k == '#' || k == '(')
        break;
      const auto u = static_cast<unsigned char>(k);
      if (u < 0x20 || u == 0x7f) throw Bad{"a control character outside a string", line_, col_};
      advance();
    }
    t.kind = Token::word;
    t.text = s_.substr(start, p_ - start);
    return t;
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t col_ = 1;
  Token next_;
  bool have_ = false;
};

[[noreturn]] void bad(Token const& t, std::string const& message) { throw Bad{message, t.line, t.column}; }

std::string shown(Token const& t) {
  switch (t.kind) {
    case Token::end: return "the end of the text";
    case Token::literal: return "a string";
    case Token::open: return "'{'";
    case Token::close: return "'}'";
    case Token::key: return "a key";
    case Token::word: break;
  }
  // At most 40 bytes of a word are quoted, which keeps the message short when the input is not a
  // model text at all.
  std::string w(t.text.substr(0, 40));
  return "'" + visible(w) + "'";
}

// ---- values

bool wordInt(std::string_view w, std::int64_t lo, std::int64_t hi, std::int64_t& v) {
  if (w.empty()) return false;
  std::int64_t x = 0;
  // from_chars takes neither leading blanks nor a plus sign, and the pointer test refuses trailing
  // characters, so "12x" is no number. A value too big for 64 bits fails through the error code,
  // and `v` is left as it was on failure.
  auto r = std::from_chars(w.data(), w.data() + w.size(), x);
  if (r.ec != std::errc() || r.ptr != w.data() + w.size() || x < lo || x > hi) return false;
  v = x;
  return true;
}

bool wordUnsigned(std::string_view w, std::uint64_t hi, std::uint64_t& v) {
  if (w.empty() || w[0] == '-' || w[0] == '+') return false;
  std::uint64_t x = 0;
  auto r = std::from_chars(w.data(), w.data() + w.size(), x);
  if (r.ec != std::errc() || r.ptr != w.data() + w.size() || x > hi) return false;
  v = x;
  return true;
}

// Yields the bit pattern and not a double, so that the exact stored bytes survive: the sign of a
// zero and the payload of a NaN are kept.
bool wordReal(std::string_view w, std::uint64_t& bits) {
  double d;
  if (w == "inf" || w == "-inf") {
    d = w[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  } else if (w == "nan") {
    bits = 0x7ff8000000000000ull;
    return true;
  } else if (w.size() == 20 && w.substr(0, 4) == "nan:") {
    // "nan:" and 16 hex digits, 20 characters in all, spell a NaN bit for bit. Digits that stand
    // for any other value are refused below, so this spelling cannot be used for ordinary numbers.
    std::uint64_t b = 0;
    auto r = std::from_chars(w.data() + 4, w.data() + w.size(), b, 16);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size()) return false;
    double x;
    std::memcpy(&x, &b, sizeof x);
    if (!std::isnan(x)) return false;
    bits = b;
    return true;
  } else {
    if (w.empty() || w[0] == '+') return false;
    // from_chars also accepts other spellings of infinity and NaN, such as "INF"; the isfinite
    // test turns them away, leaving the spellings handled above as the accepted ones.
    auto r = std::from_chars(w.data(), w.data() + w.size(), d);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || !std::isfinite(d)) return false;
  }
  std::memcpy(&bits, &d, sizeof bits);
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The stored bytes of a literal: an 8-bit one's bytes as they stand (\xHH for any byte), or a
// wide one's 16-bit units as little-endian pairs (its text read as UTF-8, \uXXXX for any unit).
std::string literalBytes(Token const& t, bool wide) {
  const char hexEscape = wide ? 'u' : 'x';
  const std::size_t hexDigits = wide ? 4 : 2;
  std::string out;
  std::string_view s = t.text;
  // This is an upper bound for both kinds. One ASCII byte makes one unit of two bytes, and a
  // four-byte UTF-8 sequence makes two units, so wide output is at most twice as long as the text.
  out.reserve((wide ? 2 : 1) * s.size());
  auto unit = [&out, wide](unsigned u) {
    out += static_cast<char>(u & 0xff);
    if (wide) out += static_cast<char>((u >> 8) & 0xff);
  };
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      throw Bad{wide ? "a control character inside a string (write it as \\uXXXX)"
                     : "a control character inside a string (write it as \\xHH)",
                t.line, t.column + 1 + i};
    if (c == '\\') {
      if (i + 1 >= s.size()) throw Bad{"a string ends in a backslash", t.line, t.column};
      const char e = s[i + 1];
      switch (e) {
        case '"': unit('"'); i += 2; continue;
        case '\\': unit('\\'); i += 2; continue;
        case 'n': unit('\n'); i += 2; continue;
        case 'r': unit('\r'); i += 2; continue;
        case 't': unit('\t'); i += 2; continue;
        default: break;
      }
      // The last digit stands at i + 1 + hexDigits, which must lie inside the text. For "\x41"
      // that is index 3 of 4, the value is 0x41, and i moves on by 4. With too few digits, or a
      // character that is not hex, control falls through to the error.
      if (e == hexEscape && i + 1 + hexDigits < s.size()) {
        unsigned v = 0;
        std::size_t d = 0;
        for (; d < hexDigits && hexDigit(s[i + 2 + d]) >= 0; ++d)
          v = v << 4 | static_cast<unsigned>(hexDigit(s[i + 2 + d]));
        if (d == hexDigits) {
          unit(v);
          i += 2 + hexDigits;
          continue;
        }
      }
      throw Bad{wide ? "an unknown escape in a wide string (\\\" \\\\ \\n \\r \\t \\uXXXX)"
                     : "an unknown escape in a string (\\\" \\\\ \\n \\r \\t \\xHH)",
                t.line, t.column + 1 + i};
    }
    // An 8-bit string is copied byte for byte with no check of its encoding.
    if (!wide) {
      out += c;
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = decodeUtf8(s, i, cp);
    if (len == 0) throw Bad{"a wide string holds bytes that are not UTF-8", t.line, t.column + 1 + i};
    // Characters beyond the 16-bit range become a surrogate pair. For U+1F600 the rest is 0xF600:
    // its upper ten bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(static_cast<unsigned>(cp));
    }
    i += len;
  }
  return out;
}

std::string bytesOf(Token const& t) { return literalBytes(t, false); }
std::string unitsOf(Token const& t) { return literalBytes(t, true); }

// ---- encoding

void put32(std::string& out, std::uint32_t v) {
  // Lowest byte first, whatever the byte order of the host.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Writes the tag and the low `width` bytes of `v`. A negative number cast to 64 bits keeps its
// two's complement low bytes, so -2 at width 4 comes out as fe ff ff ff.
void putFixed(std::string& out, Tag tag, std::uint64_t v, int width) {
  out += static_cast<char>(tag);
  for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The count of a wide string is in 16-bit units while the others count bytes: a wide "ab" is
// counted as 2 and followed by 4 bytes.
void putCounted(std::string& out, Tag tag, std::string const& data) {
  out += static_cast<char>(tag);
  put32(out, static_cast<std::uint32_t>(tag == Tag::wstring ? data.size() / 2 : data.size()));
  out += data;
}

// An object frame is tag, size, payload. A sub frame puts the number and an object tag before the
// size, and a command frame puts just the number there. So `payload` is the inside of the held
// object for a sub, while a command's payload has to bring its own object frame, which is why
// callers wrap it with objOf. For an object `number` is ignored.
void putFrame(std::string& out, Tag tag, std::int64_t number, std::string const& payload) {
  out += static_cast<char>(tag);
  if (tag == Tag::sub) {
    put32(out, static_cast<std::uint32_t>(number));
    out += static_cast<char>(Tag::object);
  } else if (tag == Tag::command) {
    put32(out, static_cast<std::uint32_t>(number));
  }
  put32(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
}

std::string objOf(std::string const& payload) {
  std::string s;
  putFrame(s, Tag::object, 0, payload);
  return s;
}

// Reads one text, once: run() drives everything, parseNode() fills a Node and the arena, and
// emit() copies the arena out in stream order. The helpers in between take one token each, or
// throw at that token.
class Reader {
 public:
  // The text and the progress function are referred to, not copied, so both must outlive the
  // reader.
  Reader(std::string_view text, std::function<void(std::uint64_t, std::uint64_t)> const& progress, bool file)
      : lex_(text), progress_(progress), size_(text.size()), file_(file) {}

  void run(TextResult& r);

 private:
  // One node as listed in the text. Its bytes are held as offsets into arena_, because the arena
  // moves as it grows and pointers into it would not survive that.
  struct Node {
    std::vector<std::int32_t> key;
    std::int32_t type = 0;
    std::uint64_t line = 0, column = 0;
    // The encoded record (pair, header, objects) and domain header, in the reader's arena.
    std::uint64_t recordAt = 0, recordSize = 0;
    bool hasDomain = false;
    std::uint64_t domainAt = 0, domainSize = 0;
    // Kept apart from the list itself: an `order` with nothing after it is a claim that the domain
    // is empty, and is checked as such.
    bool hasOrder = false;
    std::vector<std::int32_t> order;
    Token orderAt;
    // Indices into nodes_, in key order until run() applies a listed order.
    std::vector<std::uint32_t> children;
  };

  Token expectWord(const char* what) {
    Token t = lex_.take();
    if (t.kind != Token::word) bad(t, std::string("expected ") + what + ", found " + shown(t));
    return t;
  }
  void expectKeyword(const char* word) {
    Token t = lex_.take();
    if (t.kind != Token::word || t.text != word) bad(t, std::string("expected '") + word + "', found " + shown(t));
  }
  // The range is checked here and repeated in the message. Callers rely on it when they narrow the
  // result to 32 bits or fewer.
  std::int64_t integer(std::int64_t lo, std::int64_t hi, const char* what) {
    Token t = lex_.take();
    std::int64_t v;
    if (t.kind != Token::word || !wordInt(t.text, lo, hi, v))
      bad(t, std::string("expected ") + what + " (a whole number from " + std::to_string(lo) + " to " +
                 std::to_string(hi) + "), found " + shown(t));
    return v;
  }
  std::uint64_t unsignedInt(std::uint64_t hi, const char* what) {
    Token t = lex_.take();
    std::uint64_t v;
    if (t.kind != Token::word || !wordUnsigned(t.text, hi, v))
      bad(t, std::string("expected ") + what + " (a whole number from 0 to " + std::to_string(hi) +
                 "), found " + shown(t));
    return v;
  }
  std::uint64_t real(const char* what) {
    Token t = lex_.take();
    std::uint64_t bits;
    if (t.kind != Token::word || !wordReal(t.text, bits))
      bad(t, std::string("expected ") + what + " (a number, inf, -inf or nan), found " + shown(t));
    return bits;
  }
  Token literal(const char* what) {
    Token t = lex_.take();
    if (t.kind != Token::literal) bad(t, std::string("expected ") + what + " (a string in quotes), found " + shown(t));
    return t;
  }
  // Reads pairs of hex digits; `exactly` is the number of bytes wanted, and 0 accepts any whole
  // number of bytes.
  std::string hexBytes(const char* what, std::size_t exactly) {
    Token t = expectWord(what);
    std::string digits;
    // Sixteen bytes may also be written in the dashed form of 8-4-4-4-12 digits. The dashes are
    // dropped, and the token then views the local string, which lives until the function returns.
    if (exactly == 16 && t.text.size() == 36 && t.text[8] == '-' && t.text[13] == '-' && t.text[18] == '-' &&
        t.text[23] == '-') {
      for (char c : t.text)
        if (c != '-') digits += c;
      t.text = digits;
    }
    if (t.text.size() % 2 || (exactly && t.text.size() != 2 * exactly))
      bad(t, std::string("expected ") + what + (exactly ? " (" + std::to_string(2 * exactly) + " hex digits)" : std::string(" (hex digits)")));
    std::string out;
    for (std::size_t i = 0; i < t.text.size(); i += 2) {
      const int a = hexDigit(t.text[i]), b = hexDigit(t.text[i + 1]);
      if (a < 0 || b < 0) bad(t, std::string("expected ") + what + " (hex digits)");
      out += static_cast<char>(a * 16 + b);
    }
    return out;
  }
  // The lexer has taken the parentheses off. They are put back so that "()" reaches parseKey as
  // the database's empty key.
  std::vector<std::int32_t> keyOf(Token const& t) {
    std::vector<std::int32_t> k;
    if (!parseKey("(" + std::string(t.text) + ")", k)) bad(t, "a key is numbers separated by commas: (7,1)");
    return k;
  }

  void grow(std::string const& s) {
    total_ += s.size();
    if (total_ > f::MaxFileBytes(container_))
      throw Bad{"the model would be larger than the " + std::to_string(f::MaxFileBytes(container_)) +
                    " bytes a file of container version " + std::to_string(container_) + " can hold",
                lex_.line(), 1};
  }

  // An entry inside an object: a named field, a typed item or a frame; appends its bytes.
  // False (taking nothing) when the next token starts no such entry.
  bool objectEntry(std::string& out, unsigned depth);
  void frameBody(std::string& out, unsigned depth);
  void parseNode(Node& n);
  void emit(std::uint32_t i, std::string& stream);

  Lexer lex_;
  std::function<void(std::uint64_t, std::uint64_t)> const& progress_;
  // The length of the text, used to bound how many keys the ranges in an order may expand to.
  std::size_t size_;
  // Whether run() builds a whole file or stops at the logical stream.
  bool file_;
  std::uint64_t total_ = 0;
  std::vector<Node> nodes_;
  std::string arena_;             // every node's encoded parts, one after the other
  std::uint16_t container_ = f::kCurrentVersion;  // the container version to write
  std::int64_t format_ = DbIoFileHeader::currentFormat;  // the model format the records are in
  // Members rather than locals so that their capacity is reused from node to node; parseNode
  // clears them first.
  std::string record_, domain_;  // the node being read
};

// A stream buffer that appends to a string (the file's bytes, without a copy at the end).
class StringSink : public std::basic_streambuf<char> {
 public:
  explicit StringSink(std::string& out) : out_(out) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    out_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  // No put area is set up, so single characters arrive here one at a time. An end-of-file argument
  // writes nothing and still reports success.
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) out_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }

 private:
  std::string& out_;
};

// "{" entries "}"
void Reader::frameBody(std::string& out, unsigned depth) {
  Token open = lex_.take();
  if (open.kind != Token::open) bad(open, "expected '{', found " + shown(open));
  // `depth` counts the frames around this one. The limit also bounds the recursion between
  // frameBody and objectEntry, so deeply nested braces in a text cannot exhaust the stack.
  if (depth >= kMaxBraces) bad(open, "frames nested deeper than " + std::to_string(kMaxBraces));
  while (objectEntry(out, depth + 1)) {
  }
  // The loop above stops at the first token that starts no entry. A misspelt keyword therefore
  // surfaces here as something other than '}'.
  Token close = lex_.take();
  if (close.kind != Token::close) bad(close, "expected an item, a field or '}', found " + shown(close));
}

enum Keyword { K_none, K_bool, K_bytes, K_cmd, K_cycle, K_doctype, K_f64, K_guid, K_i16, K_i32, K_i64, K_i8, K_kind, K_library, K_library_data, K_name, K_number, K_obj, K_parent, K_payload, K_position, K_reach, K_rel, K_rotation, K_setup, K_string, K_sub, K_u16, K_u32, K_u64, K_u8, K_wstring };

// The words that start an entry, looked up once per entry.
Keyword keywordOf(std::string_view w) {
  // The views point at string literals, so the map can keep them for the life of the program.
  // Words that structure a node (node, counts, object, aspect, aspects, domain, order) are absent
  // on purpose: the unbraced entries of a node's first object end at the first word not found
  // here, so adding one of them would let that object swallow what follows.
  static const std::unordered_map<std::string_view, Keyword> words = {
      {"bool", K_bool},
      {"bytes", K_bytes},
      {"cmd", K_cmd},
      {"cycle", K_cycle},
      {"doctype", K_doctype},
      {"f64", K_f64},
      {"guid", K_guid},
      {"i16", K_i16},
      {"i32", K_i32},
      {"i64", K_i64},
      {"i8", K_i8},
      {"kind", K_kind},
      {"library", K_library},
      {"library-data", K_library_data},
      {"name", K_name},
      {"number", K_number},
      {"obj", K_obj},
      {"parent", K_parent},
      {"payload", K_payload},
      {"position", K_position},
      {"reach", K_reach},
      {"rel", K_rel},
      {"rotation", K_rotation},
      {"setup", K_setup},
      {"string", K_string},
      {"sub", K_sub},
      {"u16", K_u16},
      {"u32", K_u32},
      {"u64", K_u64},
      {"u8", K_u8},
      {"wstring", K_wstring}};
  auto it = words.find(w);
  return it == words.end() ? K_none : it->second;
}

// Decides on the peeked word alone and takes it after a branch is chosen, which is what lets
// callers try an entry and carry on when there is none. Named fields are shorthand for typed
// items: nothing checks that a field suits the object it stands in, and the order in the text is
// the order in the bytes.
bool Reader::objectEntry(std::string& out, unsigned depth) {
  Token const& t = lex_.peek();
  if (t.kind != Token::word) return false;
  const Keyword k = keywordOf(t.text);
  if (k == K_none) return false;
  auto i32 = [&](const char* what) {
    putFixed(out, Tag::i32, static_cast<std::uint64_t>(integer(INT32_MIN, INT32_MAX, what)), 4);
  };
  auto f64 = [&](const char* what) { putFixed(out, Tag::f64, real(what), 8); };
  if (k == K_i8 || k == K_i16 || k == K_i32 || k == K_i64) {
    lex_.take();
    const int width = k == K_i8 ? 1 : k == K_i16 ? 2 : k == K_i32 ? 4 : 8;
    // For i8 this gives 127 and -128. The 64-bit case takes its limits from constants because
    // shifting a signed 1 into the sign bit does not give a usable value.
    const std::int64_t hi = width == 8 ? INT64_MAX : (std::int64_t(1) << (8 * width - 1)) - 1;
    const std::int64_t lo = width == 8 ? INT64_MIN : -hi - 1;
    const Tag tag = width == 1 ? Tag::i8 : width == 2 ? Tag::i16 : width == 4 ? Tag::i32 : Tag::i64;
    putFixed(out, tag, static_cast<std::uint64_t>(integer(lo, hi, "a value")), width);
  } else if (k == K_u8 || k == K_u16 || k == K_u32 || k == K_u64) {
    lex_.take();
    const int width = k == K_u8 ? 1 : k == K_u16 ? 2 : k == K_u32 ? 4 : 8;
    // Shifting by the full 64 bits is undefined, so that width is treated apart; u16 gives 65535.
    const std::uint64_t hi = width == 8 ? UINT64_MAX : (std::uint64_t(1) << (8 * width)) - 1;
    const Tag tag = width == 1 ? Tag::u8 : width == 2 ? Tag::u16 : width == 4 ? Tag::u32 : Tag::u64;
    putFixed(out, tag, unsignedInt(hi, "a value"), width);
  } else if (k == K_bool) {
    lex_.take();
    Token v = lex_.take();
    if (v.kind != Token::word || (v.text != "true" && v.text != "false"))
      bad(v, "expected true or false, found " + shown(v));
    putFixed(out, Tag::boolean, v.text == "true" ? 1 : 0, 1);
  } else if (k == K_f64) {
    lex_.take();
    f64("a value");
  } else if (k == K_bytes || k == K_string) {
    lex_.take();
    putCounted(out, k == K_bytes ? Tag::bytes : Tag::string, bytesOf(literal("a value")));
  } else if (k == K_wstring) {
    lex_.take();
    putCounted(out, Tag::wstring, unitsOf(literal("a value")));
  } else if (k == K_obj) {
    lex_.take();
    // The payload is built on its own because its size is written ahead of it. Each nested frame
    // does the same one level down.
    std::string payload;
    frameBody(payload, depth);
    putFrame(out, Tag::object, 0, payload);
  } else if (k == K_sub || k == K_cmd) {
    lex_.take();
    // Sub-object numbers are signed and command positions are not, so the two are read with
    // different ranges although both take 32 bits.
    const std::int64_t number = k == K_sub ? integer(INT32_MIN, INT32_MAX, "a sub-object number")
                                           : static_cast<std::int64_t>(unsignedInt(UINT32_MAX, "a command position"));
    std::string payload;
    frameBody(payload, depth);
    putFrame(out, k == K_sub ? Tag::sub : Tag::command, number, payload);
  } else if (k == K_name) {
    lex_.take();
    putCounted(out, Tag::wstring, unitsOf(literal("a name")));
  } else if (k == K_number || k == K_parent || k == K_cycle || k == K_setup) {
    lex_.take();
    i32("a value");
  } else if (k == K_position) {
    lex_.take();
    f64("x");
    f64("y");
    f64("z");
  } else if (k == K_payload || k == K_reach || k == K_rotation) {
    lex_.take();
    f64("a value");
  } else if (k == K_kind) {
    lex_.take();
    Token v = lex_.take();
    std::int32_t k;
    std::int64_t n;
    // A known word is tried first and any 32-bit number is taken otherwise, so kinds without a
    // word can still be written.
    if (v.kind == Token::word && kindFromWord(std::string(v.text), k)) n = k;
    else if (v.kind == Token::word && wordInt(v.text, INT32_MIN, INT32_MAX, n)) {
    } else bad(v, "expected a kind (line, station, operation, robot, fixture, tool, part or a number), found " + shown(v));
    putFixed(out, Tag::i32, static_cast<std::uint64_t>(n), 4);
  } else if (k == K_library) {
    lex_.take();
    std::string path = bytesOf(literal("the library's name"));
    expectKeyword("alias");
    std::string alias = bytesOf(literal("the library's alias"));
    // The path is a string in the outer object, and the alias sits in an object nested after it.
    std::string inner, outer;
    putCounted(inner, Tag::string, alias);
    putCounted(outer, Tag::string, path);
    putFrame(outer, Tag::object, 0, inner);
    putFrame(out, Tag::object, 0, outer);
  } else if (k == K_doctype) {
    lex_.take();
    std::string inner;
    putFixed(inner, Tag::i32, static_cast<std::uint64_t>(integer(INT32_MIN, INT32_MAX, "a document type")), 4);
    putFrame(out, Tag::object, 0, inner);
  } else if (k == K_library_data) {
    lex_.take();
    std::string inner;
    putCounted(inner, Tag::string, bytesOf(literal("the library's data")));
    putFrame(out, Tag::object, 0, inner);
  } else if (k == K_guid) {
    lex_.take();
    std::string inner;
    putCounted(inner, Tag::bytes, hexBytes("a global unique identifier", 16));
    // Stored as command 1, whose payload is an object frame around the 16 bytes; `rel` below does
    // the same with a string in command 2.
    putFrame(out, Tag::command, 1, objOf(inner));
  } else if (k == K_rel) {
    lex_.take();
    std::string inner;
    putCounted(inner, Tag::string, bytesOf(literal("a relative string identifier")));
    putFrame(out, Tag::command, 2, objOf(inner));
  } else {
    return false;
  }
  return true;
}

// Reads one node in the fixed order key, type, counts, objects, domain, stored order, and encodes
// it on the way. Nothing here looks at other nodes; whether the key has a place in the tree is
// settled in run().
void Reader::parseNode(Node& n) {
  std::string& record = record_;
  std::string& domainHeader = domain_;
  record.clear();
  domainHeader.clear();
  Token kw = lex_.take();  // "node"
  n.line = kw.line;
  n.column = kw.column;
  Token k = lex_.take();
  if (k.kind != Token::key) bad(k, "expected the node's key, as (7,1), found " + shown(k));
  n.key = keyOf(k);
  // Also bounds the recursion of emit(), which goes one level deeper for each key component.
  if (n.key.size() > DbIoLimits::maxDomainDepth) bad(k, "a key longer than instances can nest");
  Token t = expectWord("the node's type");
  std::int32_t type;
  std::int64_t number;
  if (typeFromWord(std::string(t.text), type)) n.type = type;
  else if (wordInt(t.text, 0, INT32_MAX, number)) n.type = static_cast<std::int32_t>(number);
  else bad(t, "expected the node's type (database, instance, frame, item or a number), found " + shown(t));
  const bool isDatabase = n.key.empty();
  if (isDatabase && n.type != 0 && n.type != 1) bad(t, "the database's node has type 0 (database) or 1");
  if (!isDatabase && (n.type == 0 || n.type == 1 || n.type == 3))
    bad(t, "no stored node has type " + std::to_string(n.type) + " below the database");
  if (!isDatabase) {
    for (std::int32_t part : n.key)
      if (part == INT32_MIN) bad(k, "the null key cannot be stored");
  }
  // Counts.
  std::int32_t own, attributes, specific;
  // The three counts are left unset here when the type implies none. They are then read from
  // `counts`, or the missing word is an error, so nothing below uses them unset.
  const bool implied = defaultCounts(n.type, own, attributes, specific);
  if (lex_.peek().kind == Token::word && lex_.peek().text == "counts") {
    lex_.take();
    own = static_cast<std::int32_t>(integer(0, DbIoLimits::maxRecordObjects, "the number of node objects"));
    attributes = static_cast<std::int32_t>(integer(0, DbIoLimits::maxRecordObjects, "the number of attribute objects"));
    specific = static_cast<std::int32_t>(integer(0, DbIoLimits::maxRecordObjects, "the number of specific objects"));
  } else if (!implied) {
    bad(lex_.peek(), "a node of type " + std::to_string(n.type) + " needs its counts (counts OWN ATTRIBUTES SPECIFIC)");
  }
  if (!isDatabase && format_ >= DbIoFileHeader::format2) {
    // From format 2 on a child's head carries its counts (none for a plain node's, the
    // specific count alone for (1, 0, s)) and its record no header.
    std::string head;
    putFixed(head, Tag::i32, static_cast<std::uint32_t>(n.type), 4);
    putFixed(head, Tag::i32, static_cast<std::uint32_t>(n.key.back()), 4);
    // For type 2 under key 5, counts 1 0 0 give a head of 2, 5; counts 1 0 3 give 2, 5, 3; counts
    // 1 2 3 give 2, 5, 1, 2, 3. The number of items, two, three or five, tells the cases apart.
    if (own == 1 && attributes == 0) {
      if (specific != 0) putFixed(head, Tag::i32, static_cast<std::uint32_t>(specific), 4);
    } else {
      putFixed(head, Tag::i32, static_cast<std::uint32_t>(own), 4);
      putFixed(head, Tag::i32, static_cast<std::uint32_t>(attributes), 4);
      putFixed(head, Tag::i32, static_cast<std::uint32_t>(specific), 4);
    }
    putFrame(record, Tag::object, 0, head);
  }
  // The header.
  std::string header;
  putFixed(header, Tag::i32, static_cast<std::uint32_t>(n.type), 4);
  putFixed(header, Tag::u32, isDatabase ? 0 : 1, 4);
  if (!isDatabase) putFixed(header, Tag::i32, static_cast<std::uint32_t>(n.key.back()), 4);
  putFixed(header, Tag::i8, ':', 1);
  putFixed(header, Tag::u32, 3, 4);
  putFixed(header, Tag::i32, static_cast<std::uint32_t>(own), 4);
  putFixed(header, Tag::i32, static_cast<std::uint32_t>(attributes), 4);
  putFixed(header, Tag::i32, static_cast<std::uint32_t>(specific), 4);
  if (!isDatabase && format_ < DbIoFileHeader::format2) {
    std::string pair;
    putFixed(pair, Tag::i32, static_cast<std::uint32_t>(n.type), 4);
    putFixed(pair, Tag::u32, 1, 4);
    putFixed(pair, Tag::i32, static_cast<std::uint32_t>(n.key.back()), 4);
    putFrame(record, Tag::object, 0, pair);
  }
  // A record thus starts with the header for the database, with pair and header for a child before
  // format 2, and with the head alone for a child from format 2 on.
  if (isDatabase || format_ < DbIoFileHeader::format2) putFrame(record, Tag::object, 0, header);
  // The objects: the node object's entries, further objects, the aspects record, the rest.
  const std::int64_t total = std::int64_t(own) + attributes + specific;
  // With counts 1 2 3 the object at index 0 is the node's own entries, 1 and 2 are `object`
  // frames, 3 is the aspects record, and 4 and 5 are `object` frames again. Without specific
  // objects the value is -1, which no index equals.
  const std::int64_t aspectsAt = specific > 0 ? std::int64_t(own) + attributes : -1;
  for (std::int64_t index = 0; index < total; ++index) {
    std::string payload;
    Token const& at = lex_.peek();
    if (index == 0 && own >= 1) {
      // The entries of the node's first object stand without braces. There may be none, and the
      // object is then written with an empty payload.
      while (objectEntry(payload, 1)) {
      }
    } else if (index == aspectsAt && at.kind == Token::word && at.text == "aspects") {
      // The braced form spells the record's items out one by one, for records that the `aspect`
      // lines below cannot express.
      lex_.take();
      frameBody(payload, 1);
    } else if (index == aspectsAt) {
      // Each aspect adds its slot, its class and an object frame with its data. The entries are
      // collected apart because their count goes in front of them; with no `aspect` lines the
      // record is just a count of 0.
      std::string list;
      std::int32_t count = 0;
      while (lex_.peek().kind == Token::word && lex_.peek().text == "aspect") {
        Token a = lex_.take();
        Token w = lex_.take();
        std::int32_t slot, cls;
        std::int64_t s, c;
        if (w.kind == Token::word && aspectFromWord(std::string(w.text), slot, cls)) {
        } else if (w.kind == Token::word && wordInt(w.text, INT32_MIN, INT32_MAX, s)) {
          Token c2 = lex_.take();
          if (c2.kind != Token::word || !wordInt(c2.text, INT32_MIN, INT32_MAX, c))
            bad(c2, "expected the aspect's class after its slot, found " + shown(c2));
          slot = static_cast<std::int32_t>(s);
          cls = static_cast<std::int32_t>(c);
        } else {
          bad(w, "expected the aspect's class (timing, capability, placement, or SLOT CLASS), found " + shown(w));
        }
        if (count == INT32_MAX) bad(a, "too many aspects");
        ++count;
        putFixed(list, Tag::i32, static_cast<std::uint32_t>(slot), 4);
        putFixed(list, Tag::i32, static_cast<std::uint32_t>(cls), 4);
        std::string data;
        frameBody(data, 1);
        putFrame(list, Tag::object, 0, data);
        grow(list);
      }
      putFixed(payload, Tag::i32, static_cast<std::uint32_t>(count), 4);
      payload += list;
    } else {
      // The counts decide how many objects must follow, so a missing or surplus one is reported
      // against the node's key and the expected position.
      if (at.kind != Token::word || at.text != "object") {
        bad(at, "node " + keyText(n.key) + " counts " + std::to_string(total) + " objects; expected 'object' for object " +
                    std::to_string(index + 1) + ", found " + shown(at));
      }
      lex_.take();
      frameBody(payload, 1);
    }
    grow(payload);
    putFrame(record, Tag::object, 0, payload);
  }
  // The domain of the database and of an instance.
  Token const& next = lex_.peek();
  const bool domain = isDatabase || n.type == 2;
  if (domain) {
    if (next.kind != Token::word || next.text != "domain") bad(next, "expected the domain of node " + keyText(n.key) + ", found " + shown(next));
    lex_.take();
    n.hasDomain = true;
    // As with the aspects, a brace introduces the header's raw items, and otherwise the named
    // values are expected in a fixed order.
    if (lex_.peek().kind == Token::open) {
      std::string payload;
      frameBody(payload, 1);
      putFrame(domainHeader, Tag::object, 0, payload);
    } else {
      expectKeyword("max-key");
      std::string maxKey;
      putFixed(maxKey, Tag::i32, static_cast<std::uint64_t>(integer(INT32_MIN, INT32_MAX, "the highest key")), 4);
      expectKeyword("contains");
      std::string flag;
      putFixed(flag, Tag::i32, static_cast<std::uint64_t>(integer(INT32_MIN, INT32_MAX, "the contains-instances value")), 4);
      expectKeyword("note");
      std::string note;
      putCounted(note, Tag::bytes, bytesOf(literal("the domain's note")));
      // The stored order differs from the text's: the highest key in an object, then the note in
      // sub 0, then the contains value in command 1, though the text names that value before the
      // note.
      std::string payload = objOf(maxKey);
      putFrame(payload, Tag::sub, 0, note);
      putFrame(payload, Tag::command, 1, objOf(flag));
      putFrame(domainHeader, Tag::object, 0, payload);
    }
    grow(domainHeader);
    if (lex_.peek().kind == Token::word && lex_.peek().text == "order") {
      n.orderAt = lex_.take();
      n.hasOrder = true;
      // The list has no closing mark; it ends at the next `node`, at any token that is not a word,
      // or at the end of the text.
      while (lex_.peek().kind == Token::word && lex_.peek().text != "node") {
        Token v = lex_.take();
        const std::string_view s = v.text;
        // "3..5" stands for 3, 4, 5 and "4..4" for 4 alone.
        const std::size_t dots = s.find("..");
        std::int64_t a, b;
        if (dots == std::string_view::npos) {
          if (!wordInt(s, INT32_MIN, INT32_MAX, a)) bad(v, "expected a key or a range A..B in the order, found " + shown(v));
          n.order.push_back(static_cast<std::int32_t>(a));
          continue;
        }
        if (!wordInt(s.substr(0, dots), INT32_MIN, INT32_MAX, a) ||
            !wordInt(s.substr(dots + 2), INT32_MIN, INT32_MAX, b) || b < a)
          bad(v, "expected a range A..B with A below B, found " + shown(v));
        // Every node the order lists takes far more than 8 characters of the text.
        if (static_cast<std::uint64_t>(b - a) >= 1u << 31 ||
            n.order.size() + static_cast<std::uint64_t>(b - a) > size_ / 8)
          bad(v, "a range longer than the text has nodes");
        // The counter is 64 bits wide so that a range ending at the highest 32-bit key still
        // terminates.
        for (std::int64_t x = a; x <= b; ++x) n.order.push_back(static_cast<std::int32_t>(x));
      }
    }
  }
  Token const& after = lex_.peek();
  if (after.kind != Token::end && !(after.kind == Token::word && after.text == "node")) {
    if (!domain && after.kind == Token::word && (after.text == "domain" || after.text == "order"))
      bad(after, "node " + keyText(n.key) + " is no instance: it has no domain");
    bad(after, "expected the next node or the end of the text, found " + shown(after));
  }
  grow(record);
  // The offset has to be noted before the append. Record and domain header go in separately, since
  // emit() needs the second one only for nodes with a domain.
  n.recordAt = arena_.size();
  n.recordSize = record.size();
  arena_ += record;
  n.domainAt = arena_.size();
  n.domainSize = domainHeader.size();
  arena_ += domainHeader;
}

// Writes node `i` and everything below it, depth first: record, domain header, child count, then
// each child in the same way. An empty domain still gets its count of 0, as the count is what
// tells a loader where the domain ends.
void Reader::emit(std::uint32_t i, std::string& stream) {
  Node& n = nodes_[i];
  stream.append(arena_, static_cast<std::size_t>(n.recordAt), static_cast<std::size_t>(n.recordSize));
  if (!n.hasDomain) return;
  stream.append(arena_, static_cast<std::size_t>(n.domainAt), static_cast<std::size_t>(n.domainSize));
  putFixed(stream, Tag::i32, static_cast<std::uint32_t>(n.children.size()), 4);
  for (std::uint32_t c : n.children) emit(c, stream);
}

void Reader::run(TextResult& r) {
  // The first lines.
  expectKeyword("modeldb-text");
  // The lower and upper limits are the same, so a text of any other version is refused at this
  // number.
  integer(kTextFormVersion, kTextFormVersion, "the text form's version");
  expectKeyword("container");
  expectKeyword("version");
  container_ = static_cast<std::uint16_t>(integer(1, f::kCurrentVersion, "the container version"));
  expectKeyword("stream");
  const std::uint64_t streamType = unsignedInt(UINT32_MAX, "the stream type");
  expectKeyword("model");
  expectKeyword("format");
  const std::int64_t format = integer(1, DbIoFileHeader::currentFormat, "the model format");
  // Must be set before the first node is parsed, because the format decides how a child's record
  // begins.
  format_ = format;
  expectKeyword("version");
  const std::uint64_t number = unsignedInt(0xffff, "the database version");
  std::string bits = defaultBits(number);
  if (lex_.peek().kind == Token::word && lex_.peek().text == "bits") {
    lex_.take();
    // A copy, not a reference to the look-ahead, because hexBytes reads on before the length can
    // be judged.
    Token at = lex_.peek();
    bits = hexBytes("the version's bits", 0);
    if (bits.size() != (number + 7) / 8)
      bad(at, "a version of " + std::to_string(number) + " bits takes " + std::to_string((number + 7) / 8) + " bytes");
  }
  expectKeyword("nodes");
  // Not compared with the nodes that follow; it goes into the file header as given and otherwise
  // serves as the progress total.
  const std::int64_t announced = integer(0, INT64_MAX, "the node count");

  // The nodes, in key order.
  while (lex_.peek().kind != Token::end) {
    Token const& t = lex_.peek();
    if (t.kind != Token::word || t.text != "node") bad(t, "expected 'node', found " + shown(t));
    // parseNode adds no nodes, so the reference to the last element stays valid while it is being
    // filled.
    nodes_.emplace_back();
    parseNode(nodes_.back());
    // The announced count may be too low, so the total is raised to at least the nodes already
    // read.
    if (progress_ && nodes_.size() % 4096 == 0) progress_(nodes_.size(), std::max<std::uint64_t>(announced, nodes_.size()));
  }
  if (nodes_.empty()) throw Bad{"the text describes no database (no 'node ()')", lex_.line(), 1};
  if (!nodes_[0].key.empty()) throw Bad{"the first node is the database's, node ()", nodes_[0].line, nodes_[0].column};
  // Build the tree: every node lies in the domain of the node its key extends.
  // In key order the node a key extends is the last one listed with that key's length less one.
  std::vector<std::uint32_t> lastOfLength{0};
  // For (), (5), (5,1), (7) the table is 0, 1, 2 after (5,1). Node (7) finds its parent in entry 0
  // and cuts the table to 0, 3, so a later (7,1) is matched with (7) and not with (5).
  for (std::uint32_t i = 1; i < nodes_.size(); ++i) {
    Node const& n = nodes_[i];
    Node const& prev = nodes_[i - 1];
    // The comparison is strict, which refuses duplicates as well as misplaced nodes. It also means
    // that no later node has an empty key, so taking one off the length below cannot wrap.
    if (!std::lexicographical_compare(prev.key.begin(), prev.key.end(), n.key.begin(), n.key.end()))
      throw Bad{"node " + keyText(n.key) + " comes after node " + keyText(prev.key) + ": nodes are listed in key order, each once",
                n.line, n.column};
    const std::size_t length = n.key.size();
    const std::uint32_t up = length - 1 < lastOfLength.size() ? lastOfLength[length - 1] : kNoNode;
    // The entry is merely a candidate: after (5) alone, a node (7,1) finds (5) in entry 1, and
    // comparing the components shows that (7) is missing.
    const bool extends = up != kNoNode && nodes_[up].key.size() == length - 1 &&
                         std::equal(nodes_[up].key.begin(), nodes_[up].key.end(), n.key.begin());
    if (!extends || !nodes_[up].hasDomain) {
      std::vector<std::int32_t> above(n.key.begin(), n.key.end() - 1);
      throw Bad{"node " + keyText(n.key) + " lies in no instance: node " + keyText(above) +
                    (extends ? " is not an instance" : " is not in the text"),
                n.line, n.column};
    }
    nodes_[up].children.push_back(i);
    // Shrinking drops the entries of longer keys, which belonged to the previous subtree.
    lastOfLength.resize(length + 1, kNoNode);
    lastOfLength[length] = i;
  }
  // The stored order of each domain.
  for (Node& d : nodes_) {
    // Without an order the children stay in key order, as they were linked.
    if (!d.hasOrder) continue;
    std::vector<std::pair<std::int32_t, std::uint32_t>> byKey;
    // Already sorted, because siblings share all but the last component and were added in key
    // order; the comparison and the binary search below depend on that.
    for (std::uint32_t c : d.children) byKey.push_back({nodes_[c].key.back(), c});
    std::vector<std::int32_t> listed = d.order;
    std::sort(listed.begin(), listed.end());
    std::vector<std::int32_t> have;
    for (auto const& p : byKey) have.push_back(p.first);
    // Comparing the two sorted lists catches missing, repeated and foreign keys at once. After it
    // every listed key has a match, so the search result below can be used without a check.
    if (listed != have)
      throw Bad{"the order of node " + keyText(d.key) + " does not list each of its " + std::to_string(have.size()) +
                    " nodes once",
                d.orderAt.line, d.orderAt.column};
    std::vector<std::uint32_t> ordered;
    ordered.reserve(d.children.size());
    for (std::int32_t k : d.order) {
      // Index 0 is the smallest second member, so the search lands on the pair with key k whatever
      // its node index.
      auto it = std::lower_bound(byKey.begin(), byKey.end(), std::make_pair(k, std::uint32_t(0)));
      ordered.push_back(it->second);
    }
    d.children = std::move(ordered);
  }
  // The stream: header, then the database's record and domain.
  std::string stream;
  stream.reserve(arena_.size() + 64 + 5 * nodes_.size() / 8);
  {
    // The file header is the first top-level object of the stream; the database's record and
    // domain follow it.
    std::string h;
    putCounted(h, Tag::string, "modeldb host model");
    putFixed(h, Tag::i32, static_cast<std::uint64_t>(format), 4);
    putFixed(h, Tag::u64, number, 8);
    putCounted(h, Tag::bytes, bits);
    putFixed(h, Tag::i64, static_cast<std::uint64_t>(announced), 8);
    putFrame(stream, Tag::object, 0, h);
  }
  emit(0, stream);
  // The stream now holds its own copy of these bytes, and the arena is released before the
  // container needs room for another.
  arena_.clear();
  arena_.shrink_to_fit();
  if (stream.size() > f::MaxFileBytes(container_))
    throw Bad{"the model would be larger than the " + std::to_string(f::MaxFileBytes(container_)) +
                  " bytes a file of container version " + std::to_string(container_) + " can hold",
              0, 0};

  // The container, written by the indexed-file library's own writer: each top-level item of
  // the stream goes through as it is.
  r.streamType = static_cast<std::uint32_t>(streamType);
  r.nodes = nodes_.size();
  // Callers that want just the logical stream get it here; the file bytes and the node lines are
  // not filled in for them.
  if (!file_) {
    r.logical = std::move(stream);
    r.ok = true;
    return;
  }
  r.bytes.reserve(stream.size() + stream.size() / 8192 + 64);
  StringSink sb(r.bytes);
  {
    IdxOFile out(&sb, "text", static_cast<IdxFile::vstreamType>(static_cast<int>(streamType)), container_);
    // The cursor finds where each top-level item ends. An item's size includes its tag, so adding
    // the sizes up keeps `from` at the start of the next one.
    Cursor c(stream, 0);
    Item it;
    std::size_t from = 0;
    while (c.next(it)) {
      if (!out.writeRaw(stream.data() + from, static_cast<std::size_t>(it.size)))
        throw Bad{"the model cannot be written: " + out.errorMessage(), 0, 0};
      from += static_cast<std::size_t>(it.size);
    }
    // next() returns false at the end of the stream and on a malformed item alike; the error text
    // tells them apart.
    if (!c.error().empty()) throw Bad{"the model cannot be written: " + c.error(), 0, 0};
    // Closing is checked like a write, and `ok` is set after it, so a result marked ok has a
    // container that was closed without an error.
    if (!out.close()) throw Bad{"the model cannot be written: " + out.errorMessage(), 0, 0};
  }
  r.nodeLines.reserve(nodes_.size());
  // Pairs each key with the line of its `node` word, in the order of the text.
  for (Node const& n : nodes_) r.nodeLines.push_back({keyText(n.key), n.line});
  r.ok = true;
}

}  // namespace

TextResult readText(std::string_view text, std::function<void(std::uint64_t, std::uint64_t)> const& progress,
                    bool file) {
  TextResult r;
  try {
    Reader reader(text, progress, file);
    reader.run(r);
  } catch (Bad const& b) {
    // A fresh result replaces whatever run() had filled in before it failed, so no partial bytes
    // reach the caller.
    r = TextResult();
    r.message = b.message;
    r.line = b.line;
    r.column = b.column;
  } catch (std::bad_alloc const&) {
    r = TextResult();
    r.message = "out of memory";
  }
  return r;
}

}  // namespace mdb
