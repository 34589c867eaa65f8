// mdb diff A B: two saved models node by node, by key: the nodes only one of them has, and for
// nodes both have, each field that differs (aspects, identifiers, domains included); the
// libraries they refer to; and their format and version.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "Commands.h"
#include "Escape.h"
#include "Fields.h"
#include "Printers.h"
#include "Stored.h"

namespace mdb {

namespace {

// The node's lines by label: "position", "aspect timing", "i32#2", ...
std::vector<std::pair<std::string, std::string>> labelled(NodeDesc const& d) {
  // Builds the labels that Report::changed matches between two nodes. An item entry has no name of
  // its own, so the tag of its first stored item serves as its label, and a frame entry adds its
  // own label to its name.
  std::vector<std::pair<std::string, std::string>> out;
  std::map<std::string, int> seen;
  for (Entry const& e : d.entries) {
    std::string label = e.kind == Entry::field ? e.name
                        : e.kind == Entry::item ? std::string(tagName(e.items[0].tag))
                                                : e.name + (e.label.empty() ? std::string() : " " + e.label);
    // The counter is read under the bare label before the suffix goes on, so repeats count up from
    // one key: three "i32" entries become "i32", "i32#2" and "i32#3". Without the suffix they
    // would collapse into one when the list is turned into a map.
    if (const int n = seen[label]++) label += "#" + std::to_string(n + 1);
    std::string text = entryText(e);
    // The value alone: the label says what it is.
    const std::string lead = e.kind == Entry::frame ? e.name + (e.label.empty() ? "" : " " + e.label) + " "
                             : e.kind == Entry::item ? std::string(tagName(e.items[0].tag)) + " "
                                                     : e.name + " ";
    // A text that does not begin with the expected lead is kept whole.
    if (text.compare(0, lead.size(), lead) == 0) text = text.substr(lead.size());
    out.push_back({label, text});
  }
  return out;
}

// The stored bytes of the node's half-open range from objects to objectsEnd. The result is a view
// into the model's logical bytes, so the model must outlive it.
std::string_view recordBytes(StoredModel const& m, std::uint32_t i) {
  StoredNode const& n = m.nodes()[i];
  return m.logical().substr(static_cast<std::size_t>(n.objects), static_cast<std::size_t>(n.objectsEnd - n.objects));
}

// Node i's domain header as a view into the model's bytes; a node that is no domain gives an empty
// view.
std::string_view domainBytes(StoredModel const& m, std::uint32_t i) {
  if (!m.nodes()[i].isDomain) return std::string_view();
  Item h = m.domainHeaderOf(i);
  return m.logical().substr(static_cast<std::size_t>(h.offset), static_cast<std::size_t>(h.size));
}

// Decides equality on the stored form alone, so the descriptions of a node pair are built just
// when something differs. Cheap member comparisons come first and the byte ranges last.
bool sameNode(StoredModel const& a, std::uint32_t i, StoredModel const& b, std::uint32_t j) {
  StoredNode const& x = a.nodes()[i];
  StoredNode const& y = b.nodes()[j];
  return x.type == y.type && x.own == y.own && x.attributes == y.attributes && x.specific == y.specific &&
         recordBytes(a, i) == recordBytes(b, j) && domainBytes(a, i) == domainBytes(b, j);
}

// The heading of a node in text output: its key, its kind and, when it has one, its name as a
// literal.
std::string title(NodeDesc const& d) {
  std::string s = keyText(d.key) + " " + d.kindWord;
  if (d.hasName) s += " " + textLiteral(d.displayName);
  return s;
}

// The set drops repeats, so a library used by several nodes is listed once, and it gives printDiff
// a sorted order to report in.
std::set<std::string> libraries(StoredModel const& m) {
  std::set<std::string> out;
  for (std::uint32_t i = 0; i < m.nodes().size(); ++i)
    if (m.nodes()[i].type == 2) {
      NodeDesc d = describe(m, i);
      if (!d.library.empty()) out.insert(d.library);
    }
  return out;
}

// Writes one difference at a time in either format and counts them. Each reporting method starts
// with open and, in JSON, closes the object that open began, so a new method has to do the same to
// keep the document valid and the count right.
struct Report {
  bool json;
  std::ostream& out;
  std::uint64_t count = 0;
  bool first = true;

  // The first JSON entry gets no comma before it and later ones do, which spares printDiff from
  // knowing which entry is last. In text mode this only counts.
  void open(std::string const& kind) {
    ++count;
    if (json) out << (first ? "\n  " : ",\n  ") << "{\"change\": \"" << kind << "\"";
    first = false;
  }
  void node(char sign, const char* kind, NodeDesc const& d) {
    open(kind);
    if (json) {
      out << ", \"key\": [";
      for (std::size_t k = 0; k < d.key.size(); ++k) out << (k ? ", " : "") << d.key[k];
      out << "], \"type\": " << jsonString(d.kindWord);
      if (d.hasName) out << ", \"name\": " << jsonString(d.displayName);
      out << "}";
    } else {
      out << sign << " " << title(d) << "\n";
    }
  }
  // Reports one node that both models have under the same key. The entry is written and counted
  // even when the two descriptions show no differing field, because the caller has already found
  // the stored forms unequal.
  void changed(NodeDesc const& a, NodeDesc const& b) {
    open("changed");
    auto la = labelled(a), lb = labelled(b);
    // The maps serve for lookup; the vectors keep the order of the entries, so fields come out in
    // a's order, followed by those only b has.
    std::map<std::string, std::string> mb(lb.begin(), lb.end()), ma(la.begin(), la.end());
    // Each tuple is label, value in a, value in b. An empty string marks the side that lacks the
    // field: it becomes null in JSON and selects the "+" or "-" line in text.
    std::vector<std::tuple<std::string, std::string, std::string>> fields;
    for (auto const& [label, text] : la) {
      auto it = mb.find(label);
      if (it == mb.end()) fields.emplace_back(label, text, std::string());
      else if (it->second != text) fields.emplace_back(label, text, it->second);
    }
    for (auto const& [label, text] : lb)
      if (!ma.count(label)) fields.emplace_back(label, std::string(), text);
    if (a.type != b.type) fields.emplace_back("type", std::to_string(a.type), std::to_string(b.type));
    if (json) {
      out << ", \"key\": [";
      for (std::size_t k = 0; k < a.key.size(); ++k) out << (k ? ", " : "") << a.key[k];
      out << "], \"type\": " << jsonString(b.kindWord) << ", \"fields\": [";
      for (std::size_t k = 0; k < fields.size(); ++k) {
        auto const& [label, x, y] = fields[k];
        out << (k ? ", " : "") << "{\"field\": " << jsonString(label) << ", \"a\": " << (x.empty() ? "null" : jsonString(x))
            << ", \"b\": " << (y.empty() ? "null" : jsonString(y)) << "}";
      }
      out << "]}";
      return;
    }
    // The title comes from b, so a renamed node is headed by its new name while the old one shows
    // among the fields.
    out << "~ " << title(b) << "\n";
    for (auto const& [label, x, y] : fields) {
      if (x.empty()) out << "    + " << label << " " << y << "\n";
      else if (y.empty()) out << "    - " << label << " " << x << "\n";
      else out << "    " << label << ": " << x << "  ->  " << y << "\n";
    }
  }
  void value(const char* what, std::string const& a, std::string const& b) {
    open(what);
    if (json) out << ", \"a\": " << jsonString(a) << ", \"b\": " << jsonString(b) << "}";
    else out << "~ " << what << ": " << visible(a) << "  ->  " << visible(b) << "\n";
  }
  void library(char sign, std::string const& name) {
    open(sign == '+' ? "library added" : "library removed");
    if (json) out << ", \"library\": " << jsonString(name) << "}";
    else out << sign << " library " << textLiteral(name) << "\n";
  }
};

}  // namespace

// Writes the whole comparison and returns 1 if anything differed, else 0, which becomes the exit
// code of the command. The count is printed last because it is known only after nodes and
// libraries have been reported.
int printDiff(StoredModel const& a, StoredModel const& b, bool json, std::ostream& out) {
  Report r{json, out, 0, true};
  if (json) out << "{\"a\": " << jsonString(a.name()) << ", \"b\": " << jsonString(b.name()) << ", \"differences\": [";
  else out << "--- " << visible(a.name()) << "\n+++ " << visible(b.name()) << "\n";
  if (a.format != b.format) r.value("model format", std::to_string(a.format), std::to_string(b.format));
  if (a.versionNumber != b.versionNumber || a.versionBits != b.versionBits)
    r.value("database version", std::to_string(a.versionNumber), std::to_string(b.versionNumber));
  if (a.container().streamType != b.container().streamType)
    r.value("stream type", std::to_string(a.container().streamType), std::to_string(b.container().streamType));
  // A merge of two key-ordered lists: the smaller key exists on one side only and advances that
  // side alone, and equal keys advance both. With (1),(3) in a and (1),(2) in b, (1) is compared,
  // then (2) is reported as added and (3) as removed. Both lists must be sorted the way vectors
  // compare, or common nodes would be missed.
  const std::vector<std::uint32_t> oa = a.keyOrder(), ob = b.keyOrder();
  std::size_t i = 0, j = 0;
  while (i < oa.size() || j < ob.size()) {
    std::vector<std::int32_t> ka, kb;
    if (i < oa.size()) ka = a.key(oa[i]);
    if (j < ob.size()) kb = b.key(ob[j]);
    // An exhausted side leaves its key vector empty, and an empty vector sorts before any other,
    // so the bounds are tested before the keys are compared.
    const bool takeA = j >= ob.size() || (i < oa.size() && ka < kb);
    const bool takeB = i >= oa.size() || (j < ob.size() && kb < ka);
    if (takeA) {
      r.node('-', "removed", describe(a, oa[i++]));
    } else if (takeB) {
      r.node('+', "added", describe(b, ob[j++]));
    } else {
      if (!sameNode(a, oa[i], b, ob[j])) {
        NodeDesc da = describe(a, oa[i]), db = describe(b, ob[j]);
        r.changed(da, db);
      }
      ++i;
      ++j;
    }
  }
  // Libraries are compared as sets over the whole model, so a change here counts in addition to
  // the changes of the nodes that refer to them.
  const std::set<std::string> la = libraries(a), lb = libraries(b);
  for (std::string const& l : la)
    if (!lb.count(l)) r.library('-', l);
  for (std::string const& l : lb)
    if (!la.count(l)) r.library('+', l);
  if (json) {
    out << "\n], \"count\": " << r.count << ", \"same\": " << (r.count ? "false" : "true") << "}\n";
  } else {
    out << (r.count ? std::to_string(r.count) + (r.count == 1 ? " difference" : " differences") : std::string("the same"))
        << "\n";
  }
  return r.count ? 1 : 0;
}

namespace {

int runDiff(std::string const& pathA, std::string const& pathB, bool json) {
  int code = kOk;
  StoredModel a, b;
  // Any load failure ends in kError, since 1 already means that the models differ. The second file
  // is not opened when the first fails.
  if (!loadStored(pathA, a, code) || !loadStored(pathB, b, code)) return kError;
  return printDiff(a, b, json, std::cout);
}

}  // namespace

void addDiffCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("diff", "compare two saved models node by node, by key");
  // The options write into these strings when the command line is parsed, after this function has
  // returned. Shared pointers captured by value in the callback keep them alive until then; result
  // is captured by reference and must outlive the parse.
  auto a = std::make_shared<std::string>();
  auto b = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("A", *a, "the first model (<model>.gm, <library>/.gm or a library's folder)")->required();
  cmd->add_option("B", *b, "the second model")->required();
  cmd->add_flag("--json", *json, "machine-readable output");
  cmd->footer("Exit codes: 0 the same; 1 different; 2 a file is bad or cannot be read, or a usage error.");
  cmd->callback([a, b, json, &result] { result = runDiff(*a, *b, *json); });
}

}  // namespace mdb
