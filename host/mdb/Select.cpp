/*
 * Matches names and types against a user's words and works out the tree in which stored nodes are
 * shown. StoredTree first gives each node its domain as parent, then moves items under the item
 * they name, using storedParent, then breaks parent cycles, and only then sorts and indexes the
 * groups. That order matters, because the index is built from the final parents.
 */
#include "Select.h"

#include <algorithm>
#include <unordered_map>

#include "Escape.h"
#include "Fields.h"

namespace mdb {

namespace {

std::vector<char32_t> codePoints(std::string const& s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = decodeUtf8(s, i, cp);
    if (len == 0) {
      // Byte 0xFF becomes 0xDCFF, a low surrogate, which well-formed UTF-8 never encodes.
      cp = 0xDC00 + static_cast<unsigned char>(s[i]);  // an invalid byte matches only itself
      len = 1;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Matches a class at p[i] ("[...]"); sets `end` past it. False (end = i) when it is no class.
bool classMatch(std::vector<char32_t> const& p, std::size_t i, char32_t c, bool& matched, std::size_t& end) {
  std::size_t j = i + 1;
  bool negate = false;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
    negate = true;
    ++j;
  }
  bool any = false;
  bool first = true;
  // A ']' in first place is a member, not the end: "[]a]" matches ']' or 'a'.
  while (j < p.size() && (first || p[j] != ']')) {
    first = false;
    char32_t lo = p[j];
    if (lo == '\\' && j + 1 < p.size()) lo = p[++j];
    char32_t hi = lo;
    // A '-' just before the closing ']' is no range, so "[a-]" matches 'a' or '-'.
    if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
      hi = p[j + 2];
      j += 2;
    }
    if (c >= lo && c <= hi) any = true;
    ++j;
  }
  // Without a closing ']' neither `matched` nor `end` has been touched, so globMatch goes on to
  // compare '[' as a plain character.
  if (j >= p.size()) return false;
  end = j + 1;
  matched = any != negate;
  return true;
}

}  // namespace

bool globMatch(std::string const& pattern, std::string const& text) {
  const std::vector<char32_t> p = codePoints(pattern), t = codePoints(text);
  // Iterative matching with one star to return to: linear in practice, never exponential.
  std::size_t pi = 0, ti = 0, starP = std::string::npos, starT = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      const char32_t c = p[pi];
      if (c == '*') {
        starP = pi++;
        starT = ti;
        continue;
      }
      bool matched = false;
      std::size_t next = pi + 1;
      if (c == '?') {
        matched = true;
      } else if (c == '[' && classMatch(p, pi, t[ti], matched, next)) {
      } else if (c == '\\' && pi + 1 < p.size()) {
        matched = p[pi + 1] == t[ti];
        next = pi + 2;
      } else {
        matched = c == t[ti];
      }
      if (matched) {
        pi = next;
        ++ti;
        continue;
      }
    }
    if (starP == std::string::npos) return false;
    pi = starP + 1;
    // Lets the last star take one more character and tries again behind it. For "*ab" on "aab",
    // 'b' fails against the second 'a', the star takes the first 'a', and "ab" then fits.
    ti = ++starT;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool isTypeWord(std::string const& word) {
  std::int32_t v;
  if (typeFromWord(word, v) || kindFromWord(word, v)) return true;
  // Ten digits at most keep stoll within range; the last test then refuses 2147483648 and above.
  if (word.empty() || word.size() > 10) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  return std::stoll(word) <= INT32_MAX;
}

bool typeMatches(std::string const& word, std::int32_t type, bool isItem, std::string const& kind) {
  std::int32_t v;
  if (kindFromWord(word, v)) return isItem && kind == word;
  if (word == "item") return isItem;
  if (typeFromWord(word, v)) return v == type && (type != 4 || !isItem);
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos && word.size() <= 10 &&
         std::stoll(word) == type;
}

std::int32_t storedParent(StoredModel const& m, std::uint32_t i, bool& isItem) {
  isItem = false;
  StoredNode const& n = m.nodes()[i];
  if (n.type != 5 || n.own < 1) return 0;
  Cursor c(m.logical().substr(static_cast<std::size_t>(n.objects), static_cast<std::size_t>(n.objectsEnd - n.objects)),
           n.objects);
  Item obj;
  if (!c.next(obj)) return 0;
  std::vector<Item> v;
  // More than seven values are accepted; only the first seven must have these tags, and the
  // seventh names the parent.
  if (!itemsOf(obj, v) || v.size() < 7) return 0;
  static const Tag kItem[] = {Tag::i32, Tag::wstring, Tag::i32, Tag::f64, Tag::f64, Tag::f64, Tag::i32};
  for (int k = 0; k < 7; ++k)
    if (v[static_cast<std::size_t>(k)].tag != kItem[k]) return 0;
  isItem = true;
  return static_cast<std::int32_t>(v[6].i());
}

StoredTree::StoredTree(StoredModel const& m) {
  const std::size_t n = m.nodes().size();
  std::vector<std::uint32_t> up(n, kNoNode);
  std::vector<std::int32_t> parentKey(n, 0);
  std::vector<char> item(n, 0);
  for (std::uint32_t i = 1; i < n; ++i) {
    bool isItem;
    parentKey[i] = storedParent(m, i, isItem);
    item[i] = isItem;
    up[i] = m.nodes()[i].domain;
  }
  // Items name their parent by proto key within their domain.
  for (std::uint32_t d = 0; d < n; ++d) {
    if (!m.nodes()[d].isDomain) continue;
    std::vector<std::uint32_t> kids = m.storedChildren(d);
    std::unordered_map<std::int32_t, std::uint32_t> byKey;
    byKey.reserve(kids.size());
    // The map must be full before the next loop, as an item can be stored ahead of its parent.
    for (std::uint32_t k : kids) byKey.emplace(m.nodes()[k].protoKey, k);
    for (std::uint32_t k : kids) {
      if (!item[k] || parentKey[k] == 0) continue;
      auto it = byKey.find(parentKey[k]);
      // An item whose parent is absent or is no item stays under its domain.
      if (it != byKey.end() && item[it->second]) up[k] = it->second;
    }
  }
  // Parents that come round to themselves: those items stand in their domain.
  std::vector<char> state(n, 0);  // 0 new, 1 on the path, 2 done
  std::vector<std::uint32_t> path;
  for (std::uint32_t i = 1; i < n; ++i) {
    path.clear();
    std::uint32_t at = i;
    while (at != kNoNode && state[at] == 0 && item[at]) {
      state[at] = 1;
      path.push_back(at);
      at = up[at];
    }
    // State 1 can only come from this climb, since each climb ends by marking its path 2. With 4
    // under 7, 7 under 9 and 9 under 7, the path is 4, 7, 9; only 7 and 9 are cut loose, and 4
    // stays under 7.
    if (at != kNoNode && state[at] == 1) {
      auto from = std::find(path.begin(), path.end(), at);
      for (auto p = from; p != path.end(); ++p) cycles_.push_back(*p);
      for (auto p = from; p != path.end(); ++p) up[*p] = m.nodes()[*p].domain;
    }
    for (std::uint32_t p : path) state[p] = 2;
  }
  std::sort(cycles_.begin(), cycles_.end());
  // Group by tree parent, each group in key order.
  order_.resize(n > 0 ? n - 1 : 0);
  for (std::uint32_t i = 1; i < n; ++i) order_[i - 1] = i;
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (up[a] != up[b]) return up[a] < up[b];
    return m.nodes()[a].protoKey < m.nodes()[b].protoKey;
  });
  // Counts children one slot ahead, then sums. If nodes 1 and 2 are under 0 and 3 is under 1, the
  // counts 0,2,1,0,0 become 0,2,3,3,3: node 0 owns order_[0..2) and node 1 owns order_[2..3).
  first_.assign(n + 1, 0);
  for (std::uint32_t i : order_) ++first_[up[i] + 1];
  for (std::size_t i = 1; i <= n; ++i) first_[i] += first_[i - 1];
}

}  // namespace mdb
