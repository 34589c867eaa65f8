#include <cstdio>
#include <iostream>

#include <os/Env.h>
#include <os/Fs.h>

#include "Commands.h"
#include "DbDatabaseMgr.h"
#include "host/HostDocuments.h"
#include "host/HostTerminal.h"

namespace mdb {

Progress::Progress(std::string label) : label_(std::move(label)), active_(hostIsTerminal(2)) {}

Progress::~Progress() { done(); }

DbIoProgress Progress::callback() {
  if (!active_) return nullptr;
  return [this](std::uint64_t done, std::uint64_t total) { draw(done, total); };
}

void Progress::draw(std::uint64_t done, std::uint64_t total) {
  // A job this small is over before a bar could tell anyone anything.
  constexpr std::uint64_t kWorthABar = 20000;
  if (total < kWorthABar) return;
  const int percent = total ? static_cast<int>(100 * done / total) : 100;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 30;
  const int filled = percent * kWidth / 100;
  std::cerr << "\r" << label_ << " [" << std::string(filled, '#')
            << std::string(kWidth - filled, '.') << "] " << percent << "% " << done << "/"
            << total << std::flush;
  drawn_ = true;
}

void Progress::done() {
  if (!drawn_) return;
  std::cerr << "\r" << std::string(label_.size() + 60, ' ') << "\r" << std::flush;
  drawn_ = false;
}

std::unique_ptr<DbDatabaseRef> openFile(const std::string& path, bool loadSources, int& exitCode,
                                        DbIoResult* out) {
  ApiDocumentRef doc;
  std::string why;
  if (!hostDocumentForFile(path, doc, &why)) {
    error(why);
    exitCode = kError;
    return nullptr;
  }
  if (!os::fileExists(path)) {
    error(path + ": no such file");
    exitCode = kError;
    return nullptr;
  }
  Progress progress("reading");
  DbLoadOptions options;
  options.loadSources = loadSources;
  options.progress = progress.callback();
  DbIoResult r;
  std::unique_ptr<DbDatabaseRef> ref = dbOpenDatabase(doc, options, r);
  progress.done();
  if (out) *out = r;
  if (!ref) {
    error(r.text());
    exitCode = kBad;
  }
  return ref;
}

std::string absolutePath(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const bool absolute = !p.empty() && (p[0] == '/' || p[0] == '\\' ||
                                       (p.size() > 1 && p[1] == ':'));
  if (absolute) return p;
  std::string cwd = os::getEnv("PWD");
  if (cwd.empty()) return p;
  if (p == ".") return cwd;
  return cwd + "/" + p;
}

bool makeFolder(const std::string& dir) {
  if (dir.empty() || os::isDirectory(dir)) return true;
  const std::string::size_type slash = dir.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0 && !makeFolder(dir.substr(0, slash))) return false;
  if (os::createDirectory(dir) || os::isDirectory(dir)) return true;
  error("cannot create the folder '" + dir + "'");
  return false;
}

std::string elapsed(std::int64_t startNanos) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f ms", static_cast<double>(os::nowNanos() - startNanos) / 1e6);
  return buf;
}

std::string bytesText(std::uint64_t bytes) {
  char buf[32];
  if (bytes < 1024) {
    return std::to_string(bytes) + " B";
  } else if (bytes < 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return buf;
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace mdb
