// The core API's side of object observers: the identifier an observer is attached under, the
// data handed over when observers run, and the host's act object that does the work.
#ifndef PLATFORM_API_APIOBSERVER_H
#define PLATFORM_API_APIOBSERVER_H

#include <iosfwd>
#include <string>
#include <utility>

class ApiId;

// Names one observer of an object: a number, a name, or both. Two identifiers are equal when
// both their numbers and their names are equal.
class ApiObjObserverId {
 public:
  ApiObjObserverId() = default;
  explicit ApiObjObserverId(int number) : number_(number) {}
  explicit ApiObjObserverId(std::string name, int number = 0)
      : number_(number), name_(std::move(name)) {}
  ApiObjObserverId(const ApiObjObserverId&) = default;
  ApiObjObserverId(ApiObjObserverId&&) = default;
  ApiObjObserverId& operator=(const ApiObjObserverId&) = default;
  ApiObjObserverId& operator=(ApiObjObserverId&&) = default;
  ~ApiObjObserverId() = default;

  int number() const { return number_; }
  const std::string& name() const { return name_; }
  unsigned int hash() const;

  friend bool operator==(const ApiObjObserverId& a, const ApiObjObserverId& b) {
    return a.number_ == b.number_ && a.name_ == b.name_;
  }
  friend bool operator!=(const ApiObjObserverId& a, const ApiObjObserverId& b) { return !(a == b); }

 private:
  int number_ = 0;
  std::string name_;
};

std::ostream& operator<<(std::ostream& os, const ApiObjObserverId& id);

// What the host reports when it runs an object's observers; opaque to the model library.
class ApiObjObserverData {
 public:
  ApiObjObserverData() = default;
  explicit ApiObjObserverData(int eventCode, std::string text = std::string())
      : eventCode_(eventCode), text_(std::move(text)) {}

  int eventCode() const { return eventCode_; }
  const std::string& text() const { return text_; }
  void setEventCode(int code) { eventCode_ = code; }
  void setText(std::string text) { text_ = std::move(text); }

 private:
  int eventCode_ = 0;
  std::string text_;
};

// The host's act object of an observer. The model never owns or deletes one. Slot order:
// 0 destructor, 1 onInit, 2 onUnInit.
class ApiBaseObserverAct {
 public:
  virtual ~ApiBaseObserverAct();
  // Called when the observer is attached to the object identified by `object`. Default: true.
  virtual bool onInit(const ApiId& object, const ApiObjObserverId& observer);
  // Called when the observer is detached from the object. Default: true.
  virtual bool onUnInit(const ApiId& object, const ApiObjObserverId& observer);
};

#endif  // PLATFORM_API_APIOBSERVER_H
