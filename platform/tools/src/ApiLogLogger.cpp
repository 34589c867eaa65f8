// The logger's process-wide sink.
#include "modeldb/platform/tools/ApiLogLogger.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "Sinks.h"

namespace {

using Slot = tools_internal::SinkSlot<ApiLogRecord, ApiLogLogger::Sink>;

// Level 2, channel "tools" and message "m" print "warning: [tools] m"; an empty channel drops the
// brackets.
void toStderr(const ApiLogRecord& r) {
  std::string line = ApiLogLogger::levelName(r.level) + ": ";
  if (!r.channel.empty()) line += "[" + r.channel + "] ";
  line += r.message + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

ApiLogLogger::ApiLogLogger(std::string channel) : channel_(std::move(channel)) {}

// No level is filtered out here. The sink runs in the calling thread with the slot's lock held, so
// a slow sink holds up other threads that log.
void ApiLogLogger::log(int level, const std::string& message) const {
  ApiLogRecord r;
  r.level = level;
  r.channel = channel_;
  r.message = message;
  Slot::slot().deliver(r, toStderr);
}

ApiLogLogger::Sink ApiLogLogger::setSink(Sink sink) {
  return Slot::slot().exchange(std::move(sink));
}

std::string ApiLogLogger::levelName(int level) {
  static const char* const kNames[] = {"debug", "info", "warning", "error", "fatal"};
  // The bounds must match kNames; a level outside them is spelled out, so 7 gives "level 7".
  if (level >= 0 && level <= 4) return kNames[level];
  return "level " + std::to_string(level);
}

struct ApiLogCapture::Shared : tools_internal::CaptureLog<ApiLogRecord> {};

ApiLogCapture::ApiLogCapture() : shared_(std::make_shared<Shared>()) {
  std::shared_ptr<Shared> shared = shared_;
  previous_ = ApiLogLogger::setSink([shared](const ApiLogRecord& r) { shared->add(r); });
}

// Captures must end in reverse order of creation, or a finished capture's sink is put back.
ApiLogCapture::~ApiLogCapture() { ApiLogLogger::setSink(std::move(previous_)); }

std::vector<ApiLogRecord> ApiLogCapture::records() const { return shared_->copy(); }

std::size_t ApiLogCapture::count() const { return shared_->size(); }
