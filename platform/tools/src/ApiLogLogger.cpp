// The logger's process-wide sink.
#include "tools/ApiLogLogger.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

struct SinkState {
  std::recursive_mutex mu;  // guards sink; recursive so that a sink may log
  ApiLogLogger::Sink sink;
};

// Never destroyed: code that logs while the process shuts down still finds it.
SinkState& sinkState() {
  static SinkState* s = new SinkState;
  return *s;
}

void toStderr(const ApiLogRecord& r) {
  std::string line = ApiLogLogger::levelName(r.level) + ": ";
  if (!r.channel.empty()) line += "[" + r.channel + "] ";
  line += r.message + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

ApiLogLogger::ApiLogLogger(std::string channel) : channel_(std::move(channel)) {}

void ApiLogLogger::log(int level, const std::string& message) const {
  ApiLogRecord r;
  r.level = level;
  r.channel = channel_;
  r.message = message;
  SinkState& s = sinkState();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  if (s.sink) {
    s.sink(r);
  } else {
    toStderr(r);
  }
}

ApiLogLogger::Sink ApiLogLogger::setSink(Sink sink) {
  SinkState& s = sinkState();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  std::swap(s.sink, sink);
  return sink;
}

std::string ApiLogLogger::levelName(int level) {
  static const char* const kNames[] = {"debug", "info", "warning", "error", "fatal"};
  if (level >= 0 && level <= 4) return kNames[level];
  return "level " + std::to_string(level);
}

struct ApiLogCapture::Shared {
  mutable std::mutex mu;
  std::vector<ApiLogRecord> records;  // guarded by mu
};

ApiLogCapture::ApiLogCapture() : shared_(std::make_shared<Shared>()) {
  std::shared_ptr<Shared> shared = shared_;
  previous_ = ApiLogLogger::setSink([shared](const ApiLogRecord& r) {
    std::lock_guard<std::mutex> g(shared->mu);
    shared->records.push_back(r);
  });
}

ApiLogCapture::~ApiLogCapture() { ApiLogLogger::setSink(std::move(previous_)); }

std::vector<ApiLogRecord> ApiLogCapture::records() const {
  std::lock_guard<std::mutex> g(shared_->mu);
  return shared_->records;
}

std::size_t ApiLogCapture::count() const {
  std::lock_guard<std::mutex> g(shared_->mu);
  return shared_->records.size();
}
