/*
 * Checks the log in a simulated process whose clock starts two seconds before midnight, so that
 * entry times and the day in the file name are exact. The fixture's tests compare the file text or
 * the system log after setup, empty text, missing setup and injected write failures. A last test,
 * outside the fixture, writes from several threads under the threaded executor and checks the
 * shape of each line.
 */
#include "engine/talvo_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/regex.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"

namespace {

using foundation::FileFaults;

// 2026-12-31 23:59:58 in Shanghai.
class TalvoLogTest : public ::testing::Test {
 protected:
  TalvoLogTest()
      : process_(platform::ProcessOptions{
            .wallClockStart =
                foundation::dateFromComponents(2026, 12, 31, 23, 59, 58, "Asia/Shanghai").secondsSince1970,
            .timeZone = "Asia/Shanghai"}) {}

  std::filesystem::path documents() { return process_.sandbox().documentsDirectory(); }
  std::string read(const std::filesystem::path& path) {
    auto data = foundation::readFile(path);
    return data.ok() ? std::string(data->begin(), data->end()) : std::string("(missing)");
  }
  void advance(double seconds) {
    process_.simulated().setWallClock(process_.simulated().wallNow() + seconds);
  }

  // Declared before log_, so the process and its sandbox exist before the log is built and until
  // after it is destroyed.
  platform::Process process_;
  TalvoLog log_;
};

TEST_F(TalvoLogTest, HeaderThenOneLinePerEntryInTheStartDaysFile) {
  log_.setupLoggingSystem();
  const std::filesystem::path path = documents() / "Talvo_2026-12-31.log";
  EXPECT_EQ(log_.logFilePath(), path);
  advance(1);
  log_.writeLog("[Talvo] 第一条");
  advance(2);  // past midnight: still the first day's file
  log_.writeLog("第二条\n两行");
  EXPECT_EQ(log_.getLogFilePath(), path);
  EXPECT_FALSE(foundation::fileExists(documents() / "Talvo_2027-01-01.log"));
  // The stamps follow the clock into 2027 while the file name does not; the entry with a line
  // break keeps it and gets one stamp.
  EXPECT_EQ(read(path),
            "# Talvo log created 2026-12-31 23:59:58\n"
            "[2026-12-31 23:59:58] [Talvo] 日志文件: " +
                path.string() +
                "\n"
                "[2026-12-31 23:59:59] [Talvo] 第一条\n"
                "[2027-01-01 00:00:01] 第二条\n两行\n");
  EXPECT_TRUE(process_.systemLog().contains("[Talvo] 第一条"));
}

TEST_F(TalvoLogTest, EmptyTextWritesNothingAnywhere) {
  log_.setupLoggingSystem();
  const std::string before = read(*log_.logFilePath());
  // The line count also catches an empty entry in the system log, which the file comparison cannot
  // see.
  const size_t lines = process_.systemLog().lines().size();
  log_.writeLog("");
  EXPECT_EQ(read(*log_.logFilePath()), before);
  EXPECT_EQ(process_.systemLog().lines().size(), lines);
}

TEST_F(TalvoLogTest, WithoutSetupEntriesGoToTodaysFile) {
  log_.writeLog("早");
  // The header comes from writeLog itself, and there is no path entry, since only setup logs one.
  EXPECT_EQ(read(documents() / "Talvo_2026-12-31.log"),
            "# Talvo log created 2026-12-31 23:59:58\n[2026-12-31 23:59:58] 早\n");
}

// A log that cannot be opened is left as it is; its entries still reach the system log.
TEST_F(TalvoLogTest, UnwritableLogIsNeverReplaced) {
  log_.setupLoggingSystem();
  log_.writeLog("保留");
  const std::string before = read(*log_.logFilePath());
  process_.fileFaults().failPath(*log_.logFilePath(), FileFaults::Operation::Write);
  log_.writeLog("仅控制台");
  log_.writeLog("仅控制台 2");
  EXPECT_EQ(read(*log_.logFilePath()), before);
  EXPECT_TRUE(process_.systemLog().contains("仅控制台 2"));
  const auto lines = process_.systemLog().lines();
  // Two failed appends give one report, because the flag stays set between them.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.find("日志文件写入失败") != std::string::npos; }),
      1);

  process_.fileFaults().clearRules();
  log_.writeLog("恢复");
  // The failed entries are not caught up: the file goes on from its earlier content with the new
  // line.
  EXPECT_EQ(read(*log_.logFilePath()), before + "[2026-12-31 23:59:58] 恢复\n");
}

// Lines appended from several threads at once come out whole, each on its own line.
TEST(TalvoLogThreads, ConcurrentEntriesNeverInterleave) {
  platform::Process process(
      platform::ProcessOptions{.executor = platform::ProcessOptions::ExecutorKind::Threaded});
  TalvoLog log;
  log.setupLoggingSystem();
  constexpr int kThreads = 4, kLines = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i)
        log.writeLog("线程" + std::to_string(t) + " 第" + std::to_string(i) + "条");
    });
  }
  for (std::thread& thread : threads) thread.join();

  auto data = foundation::readFile(*log.logFilePath());
  ASSERT_TRUE(data.ok());
  std::vector<std::string> lines = foundation::split(std::string(data->begin(), data->end()), "\n");
  // 2 + 4 * 100 + 1 = 403; the text ends in a line break, so split gives a final empty string.
  ASSERT_EQ(lines.size(), size_t{2 + kThreads * kLines + 1});  // header, setup entry, entries, final ""
  const foundation::Regex entry =
      *foundation::Regex::make(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] 线程\d 第\d+条$)");
  // Starts after the header and the setup entry and stops before the final empty string, so
  // indices 2 to 401 are checked.
  for (size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_TRUE(entry.test(lines[i])) << lines[i];
}

}  // namespace
