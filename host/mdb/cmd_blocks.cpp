// mdb blocks FILE: the indexed-file container of any modeldb file, whoever wrote it: the header,
// every block with its offset, length and checksum, every frame of the logical stream with its
// kind, offset and size, and the trailer; on a damaged file, everything up to the damage and
// where and what the damage is.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "Escape.h"
#include "Printers.h"
#include "Stored.h"

namespace mdb {

namespace {

// Eight zero-padded digits, so 255 gives 0x000000ff; ten characters and the terminator fit the
// buffer.
std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Lists the frames of a logical stream by recursion, as text lines or as JSON array elements. One
// object serves the whole walk: `first` places the commas across nesting levels, `frames` counts
// what was listed, and `problem` keeps the first fault met.
struct FrameLister {
  unsigned maxDepth;
  bool json;
  std::ostream& out;
  bool first = true;
  std::uint64_t frames = 0;
  std::string problem;
  std::uint64_t problemAt = 0;

  // `base` is the logical offset of the section's first byte, so the cursor's offsets count from
  // the start of the stream at any depth. They go through fileOffsetOf before being shown as
  // places in the file.
  void list(std::string_view section, std::uint64_t base, unsigned depth) {
    Cursor c(section, base);
    Item it;
    std::uint64_t values = 0;
    while (c.next(it)) {
      if (!isFrame(it.tag)) {
        ++values;
        continue;
      }
      ++frames;
      const std::uint64_t at = fileOffsetOf(it.offset);
      const char* kind = it.tag == Tag::object ? "object" : it.tag == Tag::sub ? "sub-object" : "command";
      if (json) {
        out << (first ? "\n    " : ",\n    ") << "{\"kind\": \"" << kind << "\", \"offset\": " << at
            << ", \"logical\": " << it.offset << ", \"size\": " << it.size << ", \"depth\": " << depth;
        if (it.tag != Tag::object) out << ", \"number\": " << it.number;
        out << "}";
        first = false;
      } else {
        std::string s(2 * depth + 2, ' ');
        s += kind;
        if (it.tag != Tag::object) s += " " + std::to_string(it.number);
        s += "  offset " + std::to_string(at) + "  " + std::to_string(it.size) + " bytes\n";
        out << s;
      }
      // A maxDepth of 0 means no limit of the caller's, but recursion still stops at 64 levels,
      // which bounds the stack on hostile nesting. With maxDepth 2, frames at depths 0 and 1 are
      // listed and the contents of the latter are not entered.
      if (depth + 1 < 64 && (maxDepth == 0 || depth + 1 < maxDepth)) {
        // The length of the frame's head, which differs by kind. An object at logical offset 100
        // has its contents at 105, a sub-object at 110, a command at 109; a wrong value here would
        // shift the offsets of everything nested inside.
        const std::uint64_t head = it.tag == Tag::object ? 5 : it.tag == Tag::sub ? 10 : 9;
        list(it.data, it.offset + head, depth + 1);
      }
    }
    (void)values;
    // Nested sections are walked before this check, so a fault deep inside is recorded ahead of
    // one its parent section reports, and later ones do not replace it.
    if (!c.error().empty() && problem.empty()) {
      problem = c.error();
      problemAt = fileOffsetOf(c.errorOffset());
    }
  }
};

}  // namespace

// Prints whatever readContainer could fill in, even when it failed, so a damaged file still shows
// its readable part. The order is header, blocks, trailer, frames, verdict, and the result is kOk
// only if neither the container nor the frames had a problem.
int printBlocks(std::string const& name, std::string const& bytes, unsigned depth, bool json,
                std::ostream& out) {
  Container c;
  readContainer(bytes, c);
  if (json) {
    out << "{\"file\": " << jsonString(name) << ", \"size\": " << bytes.size() << ",\n  \"header\": ";
    if (c.headerRead) {
      out << "{\"version\": " << c.version << ", \"flags\": " << c.flags << ", \"streamType\": " << c.streamType
          << ", \"crc\": \"" << hex32(c.headerCrc) << "\", \"crcOk\": " << (c.headerCrcOk ? "true" : "false") << "}";
    } else {
      out << "null";
    }
    out << ",\n  \"blocks\": [";
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      BlockInfo const& b = c.blocks[i];
      out << (i ? ",\n    " : "\n    ") << "{\"index\": " << i << ", \"offset\": " << b.offset
          << ", \"length\": " << b.length << ", \"crc\": \"" << hex32(b.storedCrc)
          << "\", \"crcOk\": " << (b.crcOk ? "true" : "false") << ", \"cutOff\": " << (b.cutOff ? "true" : "false")
          << "}";
    }
    out << "],\n  \"trailer\": ";
    if (c.trailerRead) {
      // The trailer is the last 24 bytes, so a 1000-byte file has it at offset 976.
      out << "{\"offset\": " << bytes.size() - 24 << ", \"logicalLength\": " << c.logicalLength
          << ", \"blockCount\": " << c.blockCount << ", \"crc\": \"" << hex32(c.trailerCrc)
          << "\", \"crcOk\": " << (c.trailerCrcOk ? "true" : "false") << "}";
    } else {
      out << "null";
    }
    // The array stays open here; FrameLister writes its elements and the final JSON branch closes
    // it.
    out << ",\n  \"frames\": [";
  } else {
    out << visible(name) << ": " << bytes.size() << " bytes\n";
    if (c.headerRead) {
      out << "header   offset 0  version " << c.version << "  flags " << c.flags << "  stream type "
          << c.streamType << "  crc " << hex32(c.headerCrc) << (c.headerCrcOk ? " ok" : " BAD") << "\n";
    }
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      BlockInfo const& b = c.blocks[i];
      // A cut-off block is marked as such whatever its checksum says; the JSON form gives both
      // facts separately.
      out << "block " << i << "  offset " << b.offset << "  length " << b.length << "  crc "
          << hex32(b.storedCrc) << (b.cutOff ? " (cut off)" : b.crcOk ? " ok" : " BAD") << "\n";
    }
    if (c.trailerRead) {
      out << "trailer  offset " << bytes.size() - 24 << "  logical length " << c.logicalLength << "  blocks "
          << c.blockCount << "  crc " << hex32(c.trailerCrc) << (c.trailerCrcOk ? " ok" : " BAD") << "\n";
    }
    out << "frames (file offsets)\n";
  }
  // The values follow the field order of FrameLister, so a field added there must be matched here.
  FrameLister frames{depth, json, out, true, 0, std::string(), 0};
  frames.list(c.logical, 0, 0);
  // A container fault takes precedence over a frame fault, and the offset is chosen by the same
  // test so that message and place belong together.
  std::string problem = c.ok ? frames.problem : c.error;
  std::uint64_t at = c.ok ? frames.problemAt : c.errorOffset;
  if (!c.ok && !frames.problem.empty() && frames.problemAt < at) {
    // A frame cut off by the damage: the damage is what matters.
  }
  if (json) {
    out << "],\n  \"ok\": " << (problem.empty() ? "true" : "false");
    if (!problem.empty()) out << ", \"error\": " << jsonString(problem) << ", \"errorOffset\": " << at;
    out << "}\n";
  } else if (problem.empty()) {
    out << "ok: " << c.blocks.size() << (c.blocks.size() == 1 ? " block, " : " blocks, ") << frames.frames
        << " frames\n";
  } else {
    out << "damaged at offset " << at << ": " << visible(problem) << "\n";
  }
  return problem.empty() ? kOk : kBad;
}

namespace {

// Turns the command's arguments into a printBlocks call. Failing to get the bytes gives kError or
// the code modelFile set, while damage within the bytes is left to printBlocks to report.
int runBlocks(std::string const& given, std::string const& depthText, bool json) {
  std::uint64_t depth = 0;
  // An absent --depth leaves 0, which FrameLister takes as no limit; a given one must lie in 1 to
  // 64.
  if (!depthText.empty() && !parseNumber("blocks", "--depth", depthText, 1, 64, "frames nest at most 64 deep", depth))
    return kError;
  int code = kOk;
  std::string path;
  if (!modelFile(given, path, code)) return code;
  std::string bytes, why;
  if (!readModelBytes(path, bytes, why)) {
    error(why);
    return kError;
  }
  return printBlocks(path, bytes, static_cast<unsigned>(depth), json, std::cout);
}

}  // namespace

void addBlocksCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand(
      "blocks", "the container of any modeldb file: header, blocks, frames, trailer, and any damage");
  // The callback runs during parsing, after this function has returned, so the option values live
  // in shared pointers that it captures by value. `result` is captured by reference and must
  // outlive the parse.
  auto path = std::make_shared<std::string>();
  auto depth = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("FILE", *path, "any file written by modeldb (a library's folder: its .gm)")->required();
  cmd->add_option("--depth", *depth, "list frames down to this nesting level (default: all)");
  cmd->add_flag("--json", *json, "machine-readable output");
  cmd->footer(std::string(kExitCodesHelp) + " A damaged file is listed up to the damage and exits 1.");
  cmd->callback([path, depth, json, &result] { result = runBlocks(*path, *depth, *json); });
}

}  // namespace mdb
