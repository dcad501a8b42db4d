/*
 * Runs the command in-process with string streams in place of the terminal and checks exit status,
 * output and sandbox. The fixture gives each test its own temporary root, which holds the scenario
 * file and the sandboxes side by side. The tests follow a scenario as far as it gets: refused
 * before the sandbox is touched (2), stopped while seeding (3), ended by a crash (4), or played
 * through (0).
 */
#include "cli/command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/file_system.h"
#include "platform/foundation/json.h"

namespace cli {
namespace {

struct Invocation {
  // No status the command is expected to return, so a run that never set it shows.
  int status = -1;
  std::string out, err;
};

Invocation invoke(std::vector<std::string> args) {
  args.insert(args.begin(), "talvo-sim");
  // Holds pointers into the strings of args, so the program name has to be inserted before they
  // are taken.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  Invocation r;
  r.status = runCommand(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = *foundation::Sandbox::makeTemporaryRoot(); }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Writes over the same file on each call. The stream is a temporary, closed at the end of the
  // statement, so the text is on disk before the command opens it.
  std::string writeScenario(const std::string& text) {
    std::filesystem::path path = root_ / "scenario.json";
    std::ofstream(path) << text;
    return path.string();
  }
  std::filesystem::path root_;
};

TEST_F(CommandTest, BadScenarioStopsWithStatusTwoNamingTheField) {
  const std::string start = R"("start": "2026-12-28 08:00:00")";
  // Some limits in numbers: 4294967297 is 2^32 + 1 and would turn into 1 if cut to 32 bits;
  // 9223372036854775808 is 2^63, one above the largest signed 64-bit value. The advance of
  // 34560000 seconds is exactly 400 days of 86400 and passes; after the clock is set back, one
  // second more is still refused, so the limit counts time advanced and not the date shown.
  struct Case {
    std::string scenario;
    std::string message;
  } cases[] = {
      {"{" + start + R"(, "steps": [{"launch": {}}, {"jump": {}}]})", R"(steps[1]: unknown step "jump")"},
      {"{" + start + R"(, "steps": [{"advance": "soon"}]})", "steps[0].advance: expected a number"},
      {R"({"start": "2026-12-32 08:00:00"})", R"(start: "2026-12-32 08:00:00" is not a date)"},
      {"{" + start + R"(, "steps": [{"advanceTo": "tomorrow"}]})",
       R"(steps[0].advanceTo: "tomorrow" is not a date)"},
      {"{" + start + R"(, "host": {"missing": ["NoSuchHostClass"]}})",
       R"(host.missing[0]: unknown class "NoSuchHostClass")"},
      {"{" + start + R"(, "host": {"raising": ["AppDelegate noSuchSelector:"]}})",
       R"(host.raising[0]: "AppDelegate" has no method "noSuchSelector:")"},
      {"{" + start + R"(, "host": {"friends": [{"uid": "2001"}]}})",
       "host.friends[0].uid: expected an integer"},
      {"{" + start + R"(, "host": {"friends": [{"uid": 2001, "followStatus": "2"}]}})",
       "host.friends[0].followStatus: expected an integer"},
      {"{" + start + R"(, "configs": [{"userId": "1001:2001", "enabled": 1}]})",
       "configs[0].enabled: expected true or false"},
      {"{" + start + R"(, "timeZone": "Mars/Olympus"})",
       R"(timeZone: "Mars/Olympus" is not a known time zone)"},
      {"{" + start + R"(, "setings": {}})", "setings: unknown field"},
      {"{" + start + ", ", "not JSON"},
      // Numbers out of range are refused, never cut to fit; a scenario's clock is bounded.
      {"{" + start + R"(, "host": {"friends": [{"uid": 2001, "chatDays": 4294967297}]}})",
       "host.friends[0].chatDays: expected an integer from 0 to 2147483647"},
      {"{" + start + R"(, "host": {"friends": [{"uid": 9223372036854775808}]}})",
       "host.friends[0].uid: expected an integer from"},
      {"{" + start + R"(, "steps": [{"launch": {}}, {"advance": 1e300}]})",
       "steps[1].advance: takes the scenario past 400 days of simulated time"},
      {"{" + start + R"(, "steps": [{"advanceTo": "9999-12-31 23:59:59"}]})",
       "steps[0].advanceTo: takes the scenario past 400 days"},
      {"{" + start +
           R"(, "steps": [{"advance": 34560000}, {"setClock": "2026-12-28 08:00:00"}, {"advance": 1}]})",
       "steps[2].advance: takes the scenario past 400 days"},
      // Faults: "Class *" raises every method of a host class; a bare class cannot raise.
      {"{" + start + R"(, "host": {"raising": ["IESIMMessageSender"]}})",
       R"(host.raising[0]: "IESIMMessageSender" is not "Class selector" or "Class *")"},
      {"{" + start + R"(, "host": {"missing": ["IESIMMessageSender *"]}})",
       R"(host.missing[0]: "IESIMMessageSender *" is not "Class" or "Class selector")"},
      {"{" + start + R"(, "host": {"raising": ["NSObject *"]}})",
       R"(host.raising[0]: "NSObject" is not a host class)"},
      {"{" + start + R"(, "host": {"openableSchemes": ["snssdk1128:"]}})",
       R"(host.openableSchemes[0]: "snssdk1128:" is not a URL scheme)"},
      // A seeded file stays inside the sandbox.
      {"{" + start + R"(, "files": {"../outside.json": "{}"}})",
       "files.../outside.json: expected a relative path inside the sandbox"},
      {"{" + start + R"(, "files": {"/tmp/outside.json": "{}"}})",
       "files./tmp/outside.json: expected a relative path inside the sandbox"},
      {"{" + start + R"(, "files": {"Documents/./a.json": "{}"}})",
       "files.Documents/./a.json: expected a relative path inside the sandbox"},
      {"{" + start + R"(, "files": {"Documents/": "{}"}})",
       "files.Documents/: expected a relative path inside the sandbox"},
      {"{" + start + R"(, "files": {"Documents/a.json": {}}})", "files.Documents/a.json: expected a string"},
  };
  for (const Case& c : cases) {
    std::filesystem::path sandbox = root_ / "sandbox";
    std::filesystem::create_directories(sandbox);
    // The scenario file lies beside the sandbox, not in it, so the emptiness check below sees only
    // what the command wrote.
    Invocation r = invoke({"run", writeScenario(c.scenario), "--sandbox", sandbox.string()});
    EXPECT_EQ(r.status, 2) << c.scenario;
    // Searched for, as the message follows the program's name and the scenario's path.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Nothing touched the sandbox.
    EXPECT_TRUE(std::filesystem::is_empty(sandbox)) << c.scenario;
  }
}

TEST_F(CommandTest, SeedThatCannotBeWrittenStopsWithAnErrorNamingIt) {
  const std::string start = R"("start": "2026-12-28 08:00:00", "steps": [{"launch": {}}])";
  // In each case a file stands where seeding needs a folder.
  struct Case {
    std::string scenario;
    std::filesystem::path blocked;  // made a file, relative to the sandbox
    std::string named;              // what the message names
  } cases[] = {
      {"{" + start + R"(, "userDefaults": {"k": 1}})", "Library/Preferences", "Library/Preferences/"},
      {"{" + start + R"(, "settings": {"k": 1}})", "Library/Application Support/TalvoPlugin",
       "Library/Application Support/TalvoPlugin"},
      {"{" + start + R"(, "configs": [{"userId": "1001:2001", "image": {}}]})",
       "Library/Application Support/TalvoPlugin/images", "TalvoPlugin/images/"},
      {"{" + start + R"(, "files": {"Documents/a.json": "{}"}})", "Documents", "Documents"},
  };
  for (const Case& c : cases) {
    std::filesystem::path sandbox = root_ / "sandbox";
    // The case before left its blocking file here; without the removal it could stand in the way
    // of the next.
    std::filesystem::remove_all(sandbox);
    // Only the folders above the blocker are made: for "Library/Preferences" that is Library, for
    // "Documents" the sandbox itself.
    std::filesystem::create_directories((sandbox / c.blocked).parent_path());
    std::ofstream(sandbox / c.blocked) << "not a folder";
    Invocation r = invoke({"run", writeScenario(c.scenario), "--sandbox", sandbox.string()});
    EXPECT_EQ(r.status, 3) << c.scenario;
    // Seeding belongs to the run, so its failure is an event in the transcript on `out`, where a
    // scenario that does not parse is reported on `err`.
    EXPECT_NE(r.out.find("cannot seed the sandbox"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
    // No step ran.
    EXPECT_EQ(r.out.find("launch"), std::string::npos) << r.out;
  }
}

// A crash ends the command with status 4 and a transcript of whole JSON lines, the settings file last.
TEST_F(CommandTest, ACrashEndsWithStatusFourAndTheTranscriptWhole) {
  const std::string scenario = R"({"start": "2026-12-28 08:00:00", "settings": {"enableTalvo": true},
      "host": {"raising": ["AppDelegate application:didFinishLaunchingWithOptions:"]},
      "steps": [{"launch": {}}, {"advance": 60}]})";
  // The folder "s" does not exist yet; the command makes it.
  Invocation r = invoke({"run", writeScenario(scenario), "--json", "--sandbox", (root_ / "s").string()});
  EXPECT_EQ(r.status, 4) << r.err;
  std::vector<std::string> events;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    foundation::Result<objc::Value> read = foundation::parseJson(line);
    // A line cut short would not parse as JSON.
    ASSERT_TRUE(read) << line;
    events.push_back((*read)["event"].stringOr(""));
  }
  // The advance step after the crash leaves no event, while the settings still close the
  // transcript.
  EXPECT_EQ(events, (std::vector<std::string>{"launch", "crash", "settings"}));
  // getline also returns a last line that lacks its newline, so the end is checked apart.
  EXPECT_EQ(r.out.back(), '\n');
}

TEST_F(CommandTest, HelpAndUnknownCommands) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"run", "--help"}, {"demo", "--help"}}) {
    Invocation r = invoke(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("talvo-sim"), std::string::npos) << r.out;
  }
  // A wrong command line gives 2, both for an unknown command and for `run` without its scenario;
  // a path that cannot be opened gives 1.
  EXPECT_EQ(invoke({"fly"}).status, 2);
  EXPECT_EQ(invoke({"run"}).status, 2);
  EXPECT_EQ(invoke({"run", (root_ / "absent.json").string()}).status, 1);
}

TEST_F(CommandTest, DemoRunsToTheSettingsFile) {
  Invocation r = invoke({"demo", "--json", "--sandbox", (root_ / "demo").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 5u);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(lines.front().rfind(R"({"at":"2026-12-28 08:00:00.000","event":"launch","installed":[)", 0), 0u)
      << lines.front();
  EXPECT_NE(lines.front().find(R"("AppDelegate application:didFinishLaunchingWithOptions:")"),
            std::string::npos);
  EXPECT_NE(lines.back().find(R"("event":"settings")"), std::string::npos);
  EXPECT_NE(lines.back().find(R"("username":"小红")"), std::string::npos);
  // With --json the path goes to `err`, so that each line of `out` stays JSON; the readable run
  // below starts `out` with it instead.
  EXPECT_NE(r.err.find("sandbox: " + (root_ / "demo").string()), std::string::npos);

  // A folder of its own, so nothing the first run wrote is found in it.
  Invocation readable = invoke({"demo", "--sandbox", (root_ / "demo2").string()});
  ASSERT_EQ(readable.status, 0);
  EXPECT_EQ(readable.out.rfind("sandbox: " + (root_ / "demo2").string() + "\n", 0), 0u);
  EXPECT_NE(readable.out.find("2026-12-28 08:00:00.000  ── launch ── "), std::string::npos);
  EXPECT_NE(readable.out.find(" installed\n"), std::string::npos);
}

}  // namespace
}  // namespace cli
