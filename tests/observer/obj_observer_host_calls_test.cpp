// An object's observers run from outside (DbObj::runObservers), and an observer class that
// forgot duplicate() is refused and reported instead of being kept cut down to its base.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <modeldb/platform/tools/ApiErr.h>

#include "DbObj.h"
#include "DbObjObserver.h"
#include "support/obj_fixtures.h"

namespace {

// Hands the action a report of its own name, so that a run shows which class acted.
class NamedObserver : public DbTypedObjObserver<NamedObserver> {
 public:
  NamedObserver(int id, std::vector<std::string>* log, std::string name)
      : DbTypedObjObserver(ApiObjObserverId("named", id)), log_(log), name_(std::move(name)) {}

 private:
  bool act(DbObj&, ApiObjObserverData const& data, DbAction&) override {
    log_->push_back(name_ + ":" + data.text());
    return true;
  }
  std::vector<std::string>* log_;
  std::string name_;
};

// A class below NamedObserver that does not override duplicate(): its copies would be
// NamedObservers.
class ForgetfulObserver : public NamedObserver {
 public:
  using NamedObserver::NamedObserver;
};

class ObserverHostCallsTest : public ::testing::Test {
 protected:
  ObjTestObject obj_;
  ObjRecordingAction action_;
  std::vector<std::string> log_;
};

TEST_F(ObserverHostCallsTest, RunObserversRunsEveryObserverInRegistrationOrder) {
  NamedObserver first(1, &log_, "first");
  NamedObserver second(2, &log_, "second");
  ASSERT_TRUE(obj_.registerObserver(first));
  ASSERT_TRUE(obj_.registerObserver(second));
  EXPECT_TRUE(obj_.runObservers(ApiObjObserverData(1, "moved"), action_));
  EXPECT_EQ(log_, (std::vector<std::string>{"first:moved", "second:moved"}));
}

TEST_F(ObserverHostCallsTest, ObserverThatDoesNotDuplicateItsOwnClassIsRefusedAndReported) {
  ApiErrCapture errors;
  ForgetfulObserver forgetful(3, &log_, "forgetful");
  EXPECT_FALSE(obj_.registerObserver(forgetful));
  EXPECT_EQ(obj_.observer(forgetful.id()), nullptr);
  ASSERT_EQ(errors.count(), 1u);
  ApiErrReport const report = errors.reports()[0];
  EXPECT_EQ(report.code, "DB_OBSERVER_NOT_DUPLICATED");
  EXPECT_NE(report.message.find("ForgetfulObserver duplicates as class"), std::string::npos)
      << report.message;
  obj_.runObservers(ApiObjObserverData(1, "x"), action_);
  EXPECT_TRUE(log_.empty());
}

}  // namespace
