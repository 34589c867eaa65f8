// ApiLogLogger: leveled log messages to one process-wide sink (stderr unless one is installed).
#ifndef PLATFORM_TOOLS_APILOGLOGGER_H
#define PLATFORM_TOOLS_APILOGLOGGER_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One logged message, as the sink receives it.
struct ApiLogRecord {
  int level = 0;
  std::string channel;
  std::string message;
};

class ApiLogLogger {
 public:
  enum Level { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };
  using Sink = std::function<void(const ApiLogRecord&)>;

  // `channel` names the logging part in every record (may be empty).
  explicit ApiLogLogger(std::string channel = std::string());

  // Sends one record to the sink. Levels outside Debug..Fatal are passed on as they are.
  void log(int level, const std::string& message) const;
  void log(Level level, const std::string& message) const { log(static_cast<int>(level), message); }
  const std::string& channel() const { return channel_; }

  // Installs `sink` (an empty one restores stderr); returns the previous one. Calls to the sink
  // are serialised; a sink may itself log.
  static Sink setSink(Sink sink);
  // The name printed for a level: "debug", "info", "warning", "error", "fatal", or its number.
  static std::string levelName(int level);

 private:
  std::string channel_;
};

// Captures every record for its lifetime (tests); puts the previous sink back at destruction.
class ApiLogCapture {
 public:
  ApiLogCapture();
  ~ApiLogCapture();
  ApiLogCapture(const ApiLogCapture&) = delete;
  ApiLogCapture& operator=(const ApiLogCapture&) = delete;

  std::vector<ApiLogRecord> records() const;
  std::size_t count() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // shared with the installed sink
  ApiLogLogger::Sink previous_;
};

#endif  // PLATFORM_TOOLS_APILOGLOGGER_H
