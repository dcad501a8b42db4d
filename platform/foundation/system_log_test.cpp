/*
 * Checks what the system log keeps, drops and echoes, from one thread and from several. The
 * fixture's tests use an installed instance, the plain ones a private log or the fallback. The
 * current-log pointer and the fallback belong to the whole process, so tests put them back when
 * done.
 */
#include "platform/foundation/system_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace foundation {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A fresh log installed as the current one for the test.
class SystemLogTest : public ::testing::Test {
 protected:
  SystemLogTest() {
    // The environment may have switched echo on, which would put test lines on stderr.
    log.setEcho(false);
    SystemLog::setCurrent(&log);
  }
  // Runs before the member log is destroyed, so the global pointer does not outlive its target.
  ~SystemLogTest() override { SystemLog::setCurrent(nullptr); }
  SystemLog log;
};

TEST_F(SystemLogTest, CapturesLinesInOrder) {
  nsLog("[Talvo] started");
  log.log("第二行\n");
  log.log("");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[Talvo] started", "第二行", ""}));
  EXPECT_TRUE(log.contains("started"));
  EXPECT_TRUE(log.contains("二"));
  EXPECT_FALSE(log.contains("stopped"));
  log.clear();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(log.contains("started"));
}

TEST_F(SystemLogTest, DropsOldestBeyondBound) {
  const size_t extra = 5;
  for (size_t i = 0; i < SystemLog::kDefaultMaxLines + extra; ++i) log.log("line " + std::to_string(i));
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), SystemLog::kDefaultMaxLines);
  EXPECT_EQ(lines.front(), "line 5");
  EXPECT_EQ(lines.back(), "line " + std::to_string(SystemLog::kDefaultMaxLines + extra - 1));
}

TEST(SystemLog, SmallBoundKeepsNewest) {
  SystemLog small(2);
  for (const char* text : {"a", "b", "c"}) small.log(text);
  EXPECT_EQ(small.lines(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(SystemLogTest, EchoWritesEachLineToStderr) {
  CaptureStderr();
  log.log("quiet");
  log.setEcho(true);
  log.log("loud");
  log.log("louder\n");
  // The line "quiet" is kept but not echoed, and "louder\n" ends in one newline, not two.
  EXPECT_EQ(GetCapturedStderr(), "loud\nlouder\n");
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST(SystemLog, WithoutCurrentLogNothingIsKept) {
  SystemLog::setCurrent(nullptr);
  SystemLog& fallback = SystemLog::current();
  fallback.setEcho(false);
  nsLog("nowhere");
  EXPECT_TRUE(fallback.lines().empty());
  fallback.setEcho(true);
  CaptureStderr();
  nsLog("stderr only");
  EXPECT_EQ(GetCapturedStderr(), "stderr only\n");
  // The fallback is one static object, so echo left on would carry over into later tests.
  fallback.setEcho(false);
  EXPECT_TRUE(fallback.lines().empty());
}

// 4 threads times 500 lines make 2000, well under the bound, so the exact count shows that none
// was lost.
TEST_F(SystemLogTest, ConcurrentLinesAreAllKeptWhole) {
  const int threads = 4, perThread = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < perThread; ++i) nsLog("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& w : workers) w.join();
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), size_t(threads * perThread));
  for (int t = 0; t < threads; ++t) {
    EXPECT_TRUE(log.contains("thread " + std::to_string(t) + " line " + std::to_string(perThread - 1)));
  }
}

}  // namespace
}  // namespace foundation
