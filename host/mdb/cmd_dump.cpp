// mdb dump FILE: every node of a saved database with its values, in key order, items under the
// item they name as parent and an instance's nodes under the instance; or only a subtree, a
// few levels, some types or names. Read through the stored form, so a file of any host dumps:
// what this program has no class for shows as its typed stored items.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <sstream>

#include "Commands.h"
#include "Printers.h"
#include "Escape.h"
#include "Fields.h"
#include "Select.h"
#include "Stored.h"

namespace mdb {

namespace {

// Walks subtrees of the stored model and prints the nodes that pass the filters. The counters and
// the JSON separator state carry over from one root to the next, so one Printer has to serve the
// whole dump.
struct Printer {
  StoredModel const& m;
  StoredTree const& tree;
  DumpOptions const& o;
  std::ostream& out;
  std::uint64_t shown = 0;
  std::uint64_t hidden = 0;  // matching nodes left out by --limit
  bool firstJson = true;

  // An empty filter lets everything through, and both must pass when both are given. A node
  // without a name never matches a name pattern.
  bool selected(NodeDesc const& d) const {
    if (!o.type.empty() && !typeMatches(o.type, d.type, d.isItem, d.kindWord)) return false;
    if (!o.name.empty() && !(d.hasName && globMatch(o.name, d.displayName))) return false;
    return true;
  }

  // The heading is indented by two spaces per level and the entries by four more, so at depth 1
  // they start after 2 and 6 spaces.
  void text(NodeDesc const& d, unsigned depth) {
    std::string s(2 * depth, ' ');
    s += keyText(d.key) + " " + d.kindWord;
    if (d.hasName) s += " " + textLiteral(d.displayName);
    s += "\n";
    const std::string pad(2 * depth + 4, ' ');
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      Entry const& e = d.entries[i];
      // The name already stands in the heading, so its field is left out; nodes of type 2 keep it.
      if (e.kind == Entry::field && e.name == "name" && d.hasName && d.type != 2) continue;
      s += pad + entryText(e) + "\n";
    }
    out << s;
  }

  // Writes one object with its separator in front, so no lookahead for the last node is needed.
  // Optional members such as name, parent and library appear only when the node has them, and a
  // parent of 0 counts as none.
  void json(NodeDesc const& d, unsigned depth, std::uint32_t i) {
    std::string s = firstJson ? "\n  " : ",\n  ";
    firstJson = false;
    s += "{\"key\": [";
    for (std::size_t k = 0; k < d.key.size(); ++k) s += (k ? ", " : "") + std::to_string(d.key[k]);
    s += "], \"depth\": " + std::to_string(depth) + ", \"type\": " + jsonString(d.kindWord) +
         ", \"nodeType\": " + std::to_string(d.type);
    if (d.hasName) s += ", \"name\": " + jsonString(d.displayName);
    if (!d.guidHex.empty()) s += ", \"id\": \"" + d.guidHex + "\"";
    if (d.hasRel) s += ", \"relStringId\": " + jsonString(d.rel);
    if (d.isItem && d.parent != 0) s += ", \"parent\": " + std::to_string(d.parent);
    if (!d.library.empty()) s += ", \"library\": " + jsonString(d.library);
    (void)i;
    s += ", \"entries\": [";
    for (std::size_t k = 0; k < d.entries.size(); ++k) s += (k ? ", " : "") + entryJson(d.entries[k]);
    s += "]}";
    out << s;
  }

  // Prints `i` and what lies below it, down to `depth` levels under the root.
  void walk(std::uint32_t root) {
    // An explicit stack keeps a deep tree off the call stack. Depth is counted from the given
    // root, also when levels in between are filtered out.
    std::vector<std::pair<std::uint32_t, unsigned>> stack{{root, 0}};
    while (!stack.empty()) {
      auto [i, depth] = stack.back();
      stack.pop_back();
      NodeDesc d = describe(m, i);
      if (selected(d)) {
        // A limit of 0 means no limit. Once it is reached the walk goes on without printing,
        // because the number of matching nodes left out is part of the closing line.
        if (o.limit && shown >= o.limit) {
          ++hidden;
        } else {
          ++shown;
          if (o.json) json(d, depth, i);
          else text(d, depth);
        }
      }
      // This stands outside the filter on purpose of the walk: a node that was not selected may
      // still have matching nodes below it.
      if (o.hasDepth && depth >= o.depth) continue;
      std::vector<std::uint32_t> kids = tree.children(i);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, depth + 1});
    }
  }
};

}  // namespace

int printDump(StoredModel const& m, DumpOptions const& o, std::ostream& out) {
  // All keys are resolved before anything is written, so an unknown key leaves no half-finished
  // output. A key given twice is printed, and counted, twice.
  std::vector<std::uint32_t> roots;
  for (std::vector<std::int32_t> const& k : o.keys) {
    const std::uint32_t i = m.find(k);
    if (i == kNoNode) {
      error(m.name() + ": no node " + keyText(k));
      return kError;
    }
    roots.push_back(i);
  }
  // Without keys the dump starts at node 0.
  if (roots.empty()) roots.push_back(0);
  StoredTree tree(m);
  Printer p{m, tree, o, out, 0, 0, true};
  if (o.json) {
    out << "{\"file\": " << jsonString(m.name()) << ", \"bytes\": " << m.fileSize()
        << ", \"nodeCount\": " << m.nodes().size() << ", \"format\": " << m.format
        << ", \"version\": " << m.versionNumber << ", \"nodes\": [";
  } else {
    out << visible(m.name()) << ": " << m.nodes().size() << " nodes, " << bytesText(m.fileSize())
        << ", model format " << m.format << ", database version " << m.versionNumber << "\n";
  }
  for (std::uint32_t r : roots) p.walk(r);
  if (o.json) {
    out << "\n], \"shown\": " << p.shown << ", \"truncated\": " << (p.hidden ? "true" : "false") << "}\n";
  } else if (p.hidden) {
    out << "... and " << p.hidden << " more (--limit " << o.limit << ")\n";
  }
  return kOk;
}

// Appends every key found in the texts and reports the first bad one itself, so callers just
// return their error code. Keys parsed before the bad one stay in the list.
bool parseKeys(std::string const& command, std::vector<std::string> const& texts,
               std::vector<std::vector<std::int32_t>>& keys) {
  for (std::string const& text : texts) {
    // Keys are separated by commas outside parentheses: (7,1),(9) or 7/1,9.
    std::size_t depth = 0, from = 0;
    // Running one step past the last character lets the end of the text close the final key. In
    // "(7,1),(9)" the comma at index 2 lies inside parentheses and is skipped, the one at 5 ends
    // "(7,1)", and the end at 9 yields "(9)".
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] == '(') ++depth;
      // A closing parenthesis without an opening one is ignored here, since the unsigned depth
      // would otherwise wrap around; the piece still goes to parseKey.
      if (i < text.size() && text[i] == ')' && depth) --depth;
      if (i == text.size() || (text[i] == ',' && depth == 0)) {
        std::vector<std::int32_t> k;
        const std::string part = text.substr(from, i - from);
        if (!parseKey(part, k)) {
          usageError(command, "--key: '" + part + "' is not a key (write (7,1) or 7/1)");
          return false;
        }
        keys.push_back(k);
        from = i + 1;
      }
    }
  }
  return true;
}

namespace {

// Takes the options by value, so parsed keys and numbers go into a copy and not into the struct
// bound to the command line.
int runDump(std::string const& path, DumpOptions o, std::vector<std::string> const& keys,
            std::string const& depth, std::string const& limit) {
  if (!parseKeys("dump", keys, o.keys)) return kError;
  std::uint64_t v;
  if (!depth.empty()) {
    if (!parseNumber("dump", "--depth", depth, 0, maxModelNodes(), "", v)) return kError;
    // 0 is a valid depth, so a flag of its own records that one was given. The limit needs none:
    // its smallest accepted value is 1, which leaves 0 free to mean unlimited.
    o.hasDepth = true;
    o.depth = v;
  }
  if (!limit.empty()) {
    if (!parseNumber("dump", "--limit", limit, 1, maxModelNodes(), "the most nodes a model file can hold", v))
      return kError;
    o.limit = v;
  }
  if (!o.type.empty() && !isTypeWord(o.type))
    return usageError("dump", "--type: '" + o.type +
                                  "' is no type (database, instance, frame, item, line, station, operation, "
                                  "robot, fixture, tool, part or a type number)");
  int code = kOk;
  StoredModel m;
  if (!loadStored(path, m, code)) return code;
  return printDump(m, o, std::cout);
}

}  // namespace

void addDumpCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("dump", "print every node of a saved model or library with its values");
  struct Args {
    std::string path, depth, limit;
    std::vector<std::string> keys;
    DumpOptions o;
  };
  // Option parsing writes into this struct after the function has returned, so the callback shares
  // ownership of it.
  auto a = std::make_shared<Args>();
  addModelFileArgument(*cmd, a->path);
  cmd->add_flag("--json", a->o.json, "machine-readable output (one JSON document)");
  cmd->add_option("--key", a->keys, "only the subtree of each key: (7,1) or 7/1; several: (7),(9)");
  cmd->add_option("--depth", a->depth, "levels below each shown root (0: the roots alone)");
  cmd->add_option("--limit", a->limit, "print at most N nodes");
  cmd->add_option("--type", a->o.type, "only nodes of this type: instance, frame, item, station, ... or a number");
  cmd->add_option("--name", a->o.name, "only nodes whose display name matches this pattern (* ? [...])");
  cmd->footer(kExitCodesHelp);
  cmd->callback([a, &result] { result = runDump(a->path, a->o, a->keys, a->depth, a->limit); });
}

}  // namespace mdb
