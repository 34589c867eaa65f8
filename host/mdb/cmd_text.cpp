// mdb export FILE OUT.txt and mdb import IN.txt FILE: the text form of a model file
// (docs/text-format.md) and back. Export checks that its text reads back into the file's very
// bytes before it writes anything; import checks that the file it makes is a model this
// program reads, and writes it through the document's safe save. Neither writes anything when
// it fails.
#include <CLI/CLI.hpp>

#include <iostream>
#include <limits>
#include <memory>
#include <sstream>

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Fs.h>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocument.h"
#include "DbIo.h"
#include "Escape.h"
#include "Stored.h"
#include "TextForm.h"
#include "host/HostDocuments.h"

namespace mdb {

namespace {

// Largest text import reads: room for the largest file written with every byte escaped.
constexpr std::uint64_t kMaxTextBytes = std::uint64_t(6) << 30;

int runExport(std::string const& file, std::string const& output) {
  if (output.empty()) return usageError("export", "no output file named (an empty OUT)");
  int code = kOk;
  StoredModel m;
  if (!loadStored(file, m, code)) return code;
  std::string s;
  {
    Progress progress("writing text");
    writeText(m, s, progress.callback());
  }
  // The text must carry everything: read it back before anyone relies on it.
  TextResult back;
  {
    Progress progress("checking");
    back = readText(s, progress.callback(), false);
  }
  if (!back.ok || back.logical != m.logical() || back.streamType != m.container().streamType) {
    error("export: " + m.name() + ": its text would not read back into the same bytes" +
          (back.ok ? std::string() : " (" + back.text("text") + ")") + "; nothing written");
    return kError;
  }
  std::string why;
  if (!writeOutput(output, s, why)) {
    error("export: " + why);
    return kError;
  }
  return kOk;
}

// Reads the file `bytes` as a model, without its libraries, to see that it can be read.
bool readsAsModel(std::string const& bytes, std::string const& name, DbIoResult& r) {
  std::stringbuf sb(bytes);
  IdxIFile in(&sb, name);
  ApiDocumentRef doc(new DbInMemoryDocument());
  DbDatabaseRef ref(doc, DbDatabaseMgr::the(), nullptr);
  DbLoadOptions options;
  options.loadSources = false;
  const bool ok = dbReadDatabase(ref.database(), in, options, r);
  dbResetDatabase(ref.database());
  return ok;
}

int runImport(std::string const& input, std::string const& file, bool force) {
  if (file.empty()) return usageError("import", "no model file named (an empty FILE)");
  ApiDocumentRef doc;
  std::string why;
  std::string target = file;
  if (os::isDirectory(file)) target = file + "/.gm";
  if (!hostDocumentForFile(target, doc, &why)) return usageError("import", why);
  if (os::fileExists(target) && !force) {
    error("import: " + target + " exists; --force replaces it");
    return kError;
  }
  std::string text, err;
  if (input == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    text = all.str();
  } else if (os::isDirectory(input)) {
    error("import: " + input + ": is a folder, not a text file");
    return kError;
  } else if (!os::readFile(input, text, &err,
                           static_cast<std::size_t>(std::min<std::uint64_t>(kMaxTextBytes, std::numeric_limits<std::size_t>::max())))) {
    error("import: " + (os::fileExists(input) ? err : input + ": no such file"));
    return kError;
  }
  TextResult r;
  {
    Progress progress("reading text");
    r = readText(text, progress.callback());
  }
  text.clear();
  text.shrink_to_fit();
  const std::string name = input == "-" ? std::string("<stdin>") : input;
  if (!r.ok) {
    error("import: " + r.text(name) + "; nothing written");
    return kBad;
  }
  DbIoResult load;
  {
    Progress progress("checking");
    progress.show();
    if (!readsAsModel(r.bytes, name, load)) {
      std::string at;
      for (auto const& [key, line] : r.nodeLines) {
        if (key == load.where) {
          at = ":" + std::to_string(line) + ":1";
          break;
        }
      }
      error("import: " + name + at + ": the text describes a model this program cannot read: " +
            (load.where.empty() ? std::string() : "node " + load.where + ": ") + load.message + "; nothing written");
      return kBad;
    }
  }
  Progress progress("saving");
  progress.show();
  if (!saveBytes(target, r.bytes, why)) {
    progress.done();
    error("import: " + target + ": " + why);
    return kError;
  }
  return kOk;
}

}  // namespace

void addTextCommands(CLI::App& app, int& result) {
  auto* ex = app.add_subcommand("export", "write the text form of a saved model or library (docs/text-format.md)");
  auto file = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  addModelFileArgument(*ex, *file);
  ex->add_option("OUT", *out, "the text file to write ('-': standard output)")->required();
  ex->footer(std::string(kExitCodesHelp) +
             " The text is checked to read back into the file's very bytes before it is written.");
  ex->callback([file, out, &result] { result = runExport(*file, *out); });

  auto* im = app.add_subcommand("import", "write the model file a text form describes");
  auto in = std::make_shared<std::string>();
  auto target = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  im->add_option("IN", *in, "the text file ('-': standard input)")->required();
  im->add_option("FILE", *target, "the model file to write (<model>.gm or <library>/.gm)")->required();
  im->add_flag("--force", *force, "replace FILE when it exists");
  im->footer(std::string(kExitCodesHelp) +
             " A bad text (1) is reported with its line and column, and nothing is written.");
  im->callback([in, target, force, &result] { result = runImport(*in, *target, *force); });
}

}  // namespace mdb
