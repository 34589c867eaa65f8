// The error stream apiErr: one report is handed in as items, in this order, and sent at endErr:
//   apiErr << ApiErrCode("CODE") << ApiErrPosition(__FILE__, "Class::function", 371)
//          << ApiErrMessage::Severity(3) << message << endErr;
// Reports go to one process-wide sink (stderr unless a sink is installed). Each thread builds its
// own report, so threads that report at the same time never mix their items.
#ifndef PLATFORM_TOOLS_APIERR_H
#define PLATFORM_TOOLS_APIERR_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class RWClassicCString;

class ApiErrCode {
 public:
  explicit ApiErrCode(std::string code) : code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

class ApiErrPosition {
 public:
  ApiErrPosition(const char* file, const char* function, int line)
      : file_(file ? file : ""), function_(function ? function : ""), line_(line) {}
  const std::string& file() const { return file_; }
  const std::string& function() const { return function_; }
  int line() const { return line_; }

 private:
  std::string file_;
  std::string function_;
  int line_;
};

// A report's message; its Severity (0..4) is handed to the stream on its own.
class ApiErrMessage {
 public:
  enum Severity { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };

  explicit ApiErrMessage(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Ends a report: `apiErr << ... << endErr`.
struct ApiErrEnd {};
inline constexpr ApiErrEnd endErr{};

// One complete report, as the sink receives it.
struct ApiErrReport {
  enum class Item { code, position, severity, message };

  std::string code;
  std::string file;
  std::string function;
  int line = 0;
  int severity = -1;        // -1 when no severity was handed in
  std::string message;      // several message items are joined in order
  std::vector<Item> items;  // what arrived, in arrival order

  // "error <code> at <function> (<file>:<line>) severity <n>: <message>"
  std::string text() const;
};

class ApiErrStream {
 public:
  using Sink = std::function<void(const ApiErrReport&)>;

  constexpr ApiErrStream() = default;

  ApiErrStream& operator<<(const ApiErrCode& code);
  ApiErrStream& operator<<(const ApiErrPosition& position);
  ApiErrStream& operator<<(ApiErrMessage::Severity severity);
  ApiErrStream& operator<<(const ApiErrMessage& message);
  ApiErrStream& operator<<(const char* message);
  ApiErrStream& operator<<(const std::string& message);
  ApiErrStream& operator<<(const RWClassicCString& message);
  // Sends this thread's report to the sink and starts a new one.
  ApiErrStream& operator<<(ApiErrEnd);

  // Installs `sink` for every later report (an empty one restores stderr); returns the previous
  // one. Calls to the sink are serialised; a sink may itself report.
  static Sink setSink(Sink sink);
  // Reports sent since the process started (whatever the sink).
  static unsigned long reportCount();
};

// The process's error stream.
extern ApiErrStream apiErr;

// Captures every report for its lifetime (tests); puts the previous sink back at destruction.
class ApiErrCapture {
 public:
  ApiErrCapture();
  ~ApiErrCapture();
  ApiErrCapture(const ApiErrCapture&) = delete;
  ApiErrCapture& operator=(const ApiErrCapture&) = delete;

  // A copy: reports may arrive from other threads meanwhile.
  std::vector<ApiErrReport> reports() const;
  std::size_t count() const;
  void clear();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // shared with the installed sink
  ApiErrStream::Sink previous_;
};

#endif  // PLATFORM_TOOLS_APIERR_H
