// The error stream: per-thread report under construction, one process-wide sink.
#include "modeldb/platform/tools/ApiErr.h"

#include <cstdio>
#include <mutex>

#include "modeldb/platform/rw/cstring.h"
#include "Sinks.h"

namespace {

using Slot = tools_internal::SinkSlot<ApiErrReport, ApiErrStream::Sink>;

// Each thread fills its own report, so chains running in different threads cannot mix. Fields stay
// here until endErr takes the report out; a chain that omits it carries its fields into the
// thread's next report.
ApiErrReport& pending() {
  thread_local ApiErrReport r;
  return r;
}

void toStderr(const ApiErrReport& r) {
  const std::string line = r.text() + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Text is appended, not replaced: inserting "a" and then "b" gives the message "ab" and two
// message items.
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

// A second code in one chain replaces the first, while items records both insertions in order.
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
  // A null pointer counts as empty text, yet still adds a message item.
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
  Slot::slot().deliver(report, toStderr);
  return *this;
}

// Hands back the replaced sink so that the caller can restore it; installing an empty one brings
// toStderr back.
ApiErrStream::Sink ApiErrStream::setSink(Sink sink) {
  return Slot::slot().exchange(std::move(sink));
}

unsigned long ApiErrStream::reportCount() { return Slot::slot().count(); }

struct ApiErrCapture::Shared : tools_internal::CaptureLog<ApiErrReport> {};

ApiErrCapture::ApiErrCapture() : shared_(std::make_shared<Shared>()) {
  // The sink holds its own reference to the log, which therefore lives as long as the sink, even
  // past this capture.
  std::shared_ptr<Shared> shared = shared_;
  previous_ = ApiErrStream::setSink([shared](const ApiErrReport& r) { shared->add(r); });
}

// Reinstalls the sink found at construction, so nested captures must end in reverse order of their
// creation.
ApiErrCapture::~ApiErrCapture() { ApiErrStream::setSink(std::move(previous_)); }

std::vector<ApiErrReport> ApiErrCapture::reports() const { return shared_->copy(); }

std::size_t ApiErrCapture::count() const { return shared_->size(); }

void ApiErrCapture::clear() { shared_->clear(); }
