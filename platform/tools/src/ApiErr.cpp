// The error stream: per-thread report under construction, one process-wide sink.
#include "tools/ApiErr.h"

#include <cstdio>
#include <mutex>

#include "rw/cstring.h"

namespace {

struct SinkState {
  std::recursive_mutex mu;  // guards sink and count; recursive so that a sink may report
  ApiErrStream::Sink sink;
  unsigned long count = 0;
};

// Never destroyed: code that reports while the process shuts down still finds it.
SinkState& sinkState() {
  static SinkState* s = new SinkState;
  return *s;
}

ApiErrReport& pending() {
  thread_local ApiErrReport r;
  return r;
}

void toStderr(const ApiErrReport& r) {
  const std::string line = r.text() + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

ApiErrStream& addMessage(ApiErrStream& s, const std::string& text) {
  ApiErrReport& r = pending();
  r.message += text;
  r.items.push_back(ApiErrReport::Item::message);
  return s;
}

}  // namespace

ApiErrStream apiErr;

std::string ApiErrReport::text() const {
  return "error " + code + " at " + function + " (" + file + ":" + std::to_string(line) +
         ") severity " + std::to_string(severity) + ": " + message;
}

ApiErrStream& ApiErrStream::operator<<(const ApiErrCode& code) {
  ApiErrReport& r = pending();
  r.code = code.code();
  r.items.push_back(ApiErrReport::Item::code);
  return *this;
}

ApiErrStream& ApiErrStream::operator<<(const ApiErrPosition& position) {
  ApiErrReport& r = pending();
  r.file = position.file();
  r.function = position.function();
  r.line = position.line();
  r.items.push_back(ApiErrReport::Item::position);
  return *this;
}

ApiErrStream& ApiErrStream::operator<<(ApiErrMessage::Severity severity) {
  ApiErrReport& r = pending();
  r.severity = static_cast<int>(severity);
  r.items.push_back(ApiErrReport::Item::severity);
  return *this;
}

ApiErrStream& ApiErrStream::operator<<(const ApiErrMessage& message) {
  return addMessage(*this, message.text());
}
ApiErrStream& ApiErrStream::operator<<(const char* message) {
  return addMessage(*this, message ? message : "");
}
ApiErrStream& ApiErrStream::operator<<(const std::string& message) {
  return addMessage(*this, message);
}
ApiErrStream& ApiErrStream::operator<<(const RWClassicCString& message) {
  return addMessage(*this, message.std());
}

ApiErrStream& ApiErrStream::operator<<(ApiErrEnd) {
  ApiErrReport report;
  std::swap(report, pending());  // a sink that reports starts from a clean slate
  SinkState& s = sinkState();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  ++s.count;
  if (s.sink) {
    s.sink(report);
  } else {
    toStderr(report);
  }
  return *this;
}

ApiErrStream::Sink ApiErrStream::setSink(Sink sink) {
  SinkState& s = sinkState();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  std::swap(s.sink, sink);
  return sink;
}

unsigned long ApiErrStream::reportCount() {
  SinkState& s = sinkState();
  std::lock_guard<std::recursive_mutex> g(s.mu);
  return s.count;
}

struct ApiErrCapture::Shared {
  mutable std::mutex mu;
  std::vector<ApiErrReport> reports;  // guarded by mu
};

ApiErrCapture::ApiErrCapture() : shared_(std::make_shared<Shared>()) {
  std::shared_ptr<Shared> shared = shared_;
  previous_ = ApiErrStream::setSink([shared](const ApiErrReport& r) {
    std::lock_guard<std::mutex> g(shared->mu);
    shared->reports.push_back(r);
  });
}

ApiErrCapture::~ApiErrCapture() { ApiErrStream::setSink(std::move(previous_)); }

std::vector<ApiErrReport> ApiErrCapture::reports() const {
  std::lock_guard<std::mutex> g(shared_->mu);
  return shared_->reports;
}

std::size_t ApiErrCapture::count() const {
  std::lock_guard<std::mutex> g(shared_->mu);
  return shared_->reports.size();
}

void ApiErrCapture::clear() {
  std::lock_guard<std::mutex> g(shared_->mu);
  shared_->reports.clear();
}
