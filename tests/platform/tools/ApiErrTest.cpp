// The error stream: items in order, one report per endErr, sinks and threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "modeldb/platform/rw/cstring.h"
#include "modeldb/platform/tools/ApiErr.h"

namespace {

using Item = ApiErrReport::Item;

// The capture has to exist before the first item is sent, since it collects what endErr closes.
// Each kind of item fills its own field of the report, while items keeps the order of arrival.
TEST(ApiErrTest, CollectsTheFiveItemsIntoOneReport) {
  ApiErrCapture capture;
  const RWClassicCString full("C:/p/.gm");
  apiErr << ApiErrCode("DATABASE_FILE_DOES_NOT_EXIST")
         << ApiErrPosition("DbPhysicalPrototypeAccess.cpp",
                           "DbPhysicalPrototypeAccess::removeFileFromPrototype", 371)
         << ApiErrMessage::Severity(3) << full << endErr;
  const std::vector<ApiErrReport> got = capture.reports();
  ASSERT_EQ(got.size(), 1u);
  const ApiErrReport& r = got[0];
  EXPECT_EQ(r.code, "DATABASE_FILE_DOES_NOT_EXIST");
  EXPECT_EQ(r.file, "DbPhysicalPrototypeAccess.cpp");
  EXPECT_EQ(r.function, "DbPhysicalPrototypeAccess::removeFileFromPrototype");
  EXPECT_EQ(r.line, 371);
  EXPECT_EQ(r.severity, ApiErrMessage::Error);
  EXPECT_EQ(r.message, "C:/p/.gm");
  EXPECT_EQ(r.items,
            (std::vector<Item>{Item::code, Item::position, Item::severity, Item::message}));
  EXPECT_EQ(
      r.text(),
      "error DATABASE_FILE_DOES_NOT_EXIST at "
      "DbPhysicalPrototypeAccess::removeFileFromPrototype (DbPhysicalPrototypeAccess.cpp:371) "
      "severity 3: C:/p/.gm");
}

TEST(ApiErrTest, KeepsTheArrivalOrderAndJoinsMessages) {
  ApiErrCapture capture;
  // Message pieces are joined with no separator, so the spaces in the expected text come from the
  // pieces themselves.
  apiErr << "first " << ApiErrMessage::Severity(1) << std::string("second ")
         << ApiErrMessage("third") << ApiErrCode("C") << endErr;
  apiErr << endErr;  // an empty report is still one report
  const std::vector<ApiErrReport> got = capture.reports();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, "first second third");
  // Every insertion leaves its own entry, so three pieces give three message entries although they
  // form one string.
  EXPECT_EQ(got[0].items, (std::vector<Item>{Item::message, Item::severity, Item::message,
                                             Item::message, Item::code}));
  EXPECT_TRUE(got[1].items.empty());
  // -1 marks a report that was given no severity; the 1 set in the report before must not carry
  // over.
  EXPECT_EQ(got[1].severity, -1);
  EXPECT_TRUE(got[1].code.empty()) << "nothing leaks from one report into the next";
}

TEST(ApiErrTest, CapturesNestAndRestoreTheSinkBefore) {
  // The count runs on across reports made earlier in the process, so only the difference is
  // compared.
  const unsigned long before = ApiErrStream::reportCount();
  ApiErrCapture outer;
  {
    ApiErrCapture inner;
    apiErr << ApiErrCode("IN") << endErr;
    EXPECT_EQ(inner.count(), 1u);
  }
  apiErr << ApiErrCode("OUT") << endErr;
  // One report here shows two things: the inner capture kept "IN" to itself, and its end put the
  // outer one back as the sink.
  ASSERT_EQ(outer.count(), 1u);
  EXPECT_EQ(outer.reports()[0].code, "OUT");
  EXPECT_EQ(ApiErrStream::reportCount(), before + 2);
  outer.clear();
  EXPECT_EQ(outer.count(), 0u);
}

TEST(ApiErrTest, ASinkMayReportItself) {
  std::vector<std::string> codes;
  // The sink holds a reference to codes, so the previous sink must be restored before codes goes
  // out of scope.
  ApiErrStream::Sink previous = ApiErrStream::setSink([&](const ApiErrReport& r) {
    codes.push_back(r.code);
    // The test on the code ends the recursion: the nested report arrives as "FROM_SINK" and sends
    // nothing more.
    if (r.code == "OUTER") apiErr << ApiErrCode("FROM_SINK") << endErr;
  });
  apiErr << ApiErrCode("OUTER") << endErr;
  ApiErrStream::setSink(previous);
  EXPECT_EQ(codes, (std::vector<std::string>{"OUTER", "FROM_SINK"}));
}

TEST(ApiErrTest, ThreadsReportingTogetherNeverMixItems) {
  ApiErrCapture capture;
  // The id goes into code, line and message alike, so an item that strayed into another thread's
  // report would show as a mismatch. For id 2 they are "T2", 2 and "T2".
  auto reporter = [](int id) {
    for (int i = 0; i < 200; ++i) {
      const std::string code = "T" + std::to_string(id);
      apiErr << ApiErrCode(code) << ApiErrPosition("f", "g", id) << ApiErrMessage::Severity(3)
             << code << endErr;
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < 4; ++id) threads.emplace_back(reporter, id);
  for (std::thread& t : threads) t.join();
  const std::vector<ApiErrReport> got = capture.reports();
  // Four threads times 200 reports; a lost or split report would change the total.
  ASSERT_EQ(got.size(), 800u);
  for (const ApiErrReport& r : got) {
    EXPECT_EQ(r.items.size(), 4u);
    EXPECT_EQ(r.message, r.code);
    EXPECT_EQ("T" + std::to_string(r.line), r.code);
  }
}

}  // namespace
