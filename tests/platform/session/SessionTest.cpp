// ApiPmSessionManager: one instance whose first word is the session value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "modeldb/platform/session/ApiPmSessionManager.h"

namespace {

TEST(SessionTest, ValueIsTheFirstWordOfTheObject) {
  ApiPmSessionManager& s = ApiPmSessionManager::the();
  const std::int32_t saved = s.sessionValue();
  s.setSessionValue(0x5E55);
  std::int32_t raw = 0;
  std::memcpy(&raw, &s, sizeof raw);  // how a caller that reads the object directly sees it
  EXPECT_EQ(raw, 0x5E55);
  s.sessionValue_ = -7;
  EXPECT_EQ(s.sessionValue(), -7);
  s.setSessionValue(saved);
}

TEST(SessionTest, ConcurrentFirstCallsShareOneInstance) {
  std::vector<ApiPmSessionManager*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &ApiPmSessionManager::the(); });
  }
  for (std::thread& t : threads) t.join();
  for (ApiPmSessionManager* p : seen) EXPECT_EQ(p, &ApiPmSessionManager::the());
}

}  // namespace
