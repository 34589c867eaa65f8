// Regression: a list's destruction let every observer release its data while its siblings still
// existed; it used to destroy each observer before the next one released its data.
#include <gtest/gtest.h>

#include <vector>

#include "DbObjObserver.h"
#include "support/obj_fixtures.h"

namespace {

// Records, when it releases its data, how many observers of the group are still alive.
class SiblingAwareObserver : public DbObjObserver {
 public:
  SiblingAwareObserver(int id, int* alive, std::vector<int>* seen)
      : DbObjObserver(objObserverId(id)), alive_(alive), seen_(seen) {
    ++*alive_;
  }
  SiblingAwareObserver(const SiblingAwareObserver& o)
      : DbObjObserver(o), alive_(o.alive_), seen_(o.seen_) {
    ++*alive_;
  }
  ~SiblingAwareObserver() override { --*alive_; }
  DbObjObserver* duplicate() const override { return new SiblingAwareObserver(*this); }
  void destroySpecificData() override { seen_->push_back(*alive_); }

 private:
  int* alive_;
  std::vector<int>* seen_;
};

TEST(ObserverListTeardown, EveryObserverReleasesItsDataBeforeAnyIsDestroyed) {
  int alive = 0;
  std::vector<int> seen;
  {
    DbObjObserverList list;
    for (int id = 1; id <= 3; ++id) {
      SiblingAwareObserver o(id, &alive, &seen);
      ASSERT_TRUE(list.addObserver(o));
    }
    ASSERT_EQ(alive, 3);
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(alive, 0);
}

}  // namespace
