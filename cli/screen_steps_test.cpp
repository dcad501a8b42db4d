/*
 * Tests the screen steps at three levels: what the parser refuses, what a scenario run reports,
 * and the exit status of the whole command. The run tests collect the events of a scenario and
 * compare its dialog, screen and error events with what the window should show. TestScreen gives
 * one of them a window with known content, built once the launch event arrives because it needs
 * the key window. The command test searches the JSON output as plain text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/command.h"
#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_testing.h"
#include "cli/screen_step.h"
#include "platform/foundation/file_system.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/application.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/label.h"
#include "platform/uikit/pickers.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/uikit.h"

namespace cli {
namespace {

// Each case is one step and the exact message it must give. The path tells which check spoke: an
// empty tap fails at tap.text, while a tap with both text and tag fails at tap.tag, because the
// tag is looked at before the text is read.
TEST(ScreenSteps, AMalformedStepIsRefusedNamingTheField) {
  struct Case {
    const char* step;
    const char* message;
  } cases[] = {
      {R"({"tap": {}})", "steps[0].tap.text: required"},
      {R"({"tap": {"text": ""}})", "steps[0].tap.text: expected a string that is not empty"},
      {R"({"tap": {"text": "a", "tag": 1}})", "steps[0].tap.tag: give either a tag or a text"},
      {R"({"tap": {"text": "a", "index": -1}})", "steps[0].tap.index: expected an integer from 0 to 10000"},
      {R"({"tap": {"label": "a"}})", "steps[0].tap.label: unknown field"},
      {R"({"longPress": {"tag": 3}})", "steps[0].longPress.tag: unknown field"},
      {R"({"swipe": {"tag": 3}})", "steps[0].swipe.tag: unknown field"},
      {R"({"swipe": {}})", "steps[0].swipe.text: required"},
      {R"({"type": {"into": "Name"}})", "steps[0].type.text: required"},
      {R"({"pick": "later"})", R"(steps[0].pick: expected "cancel", {"file": PATH} or {"image": {...}})"},
      {R"({"pick": {"file": "a", "image": {}}})", "steps[0].pick: give either a file or an image"},
      {R"({"pick": {"image": {"width": 0}}})",
       "steps[0].pick.image.width: expected an integer from 1 to 4096"},
      {R"({"screen": {"all": true}})", "steps[0].screen.all: unknown field"},
      {R"({"open": "nowhere"})", R"(steps[0].open: unknown screen "nowhere")"},
      {R"({"open": {"nowhere": "1001:2001"}})", R"(steps[0].open: unknown screen "nowhere")"},
      {R"({"open": {"configDetail": ""}})",
       "steps[0].open.configDetail: expected a string that is not empty"},
      {R"({"open": {}})", "steps[0].open: expected one screen and what it opens on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // The step is wrapped as the only one of a scenario, which is why each expected path begins
    // with steps[0].
    foundation::Result<Scenario> parsed =
        parseScenario(std::string(R"({"start": "2026-12-28 08:00:00", "steps": [)") + c.step + "]}");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, c.message);
  }
  // The lenient forms: an empty text may be typed, and screen takes null in place of an object.
  foundation::Result<Scenario> fine = parseScenario(
      R"({"start": "2026-12-28 08:00:00", "steps": [{"type": {"text": ""}}, {"pick": "cancel"}, {"screen": null}]})");
  ASSERT_TRUE(fine) << fine.error().message;
  // The parsed scenario keeps the step's argument, so it can be read a second time here to see its
  // kind.
  EXPECT_EQ(readScreenStep("pick", fine->steps[1].argument, "pick").kind, ScreenStep::Kind::PickCancel);
}

// A small screen of the test's own, put up at launch: a greeting that a long press changes, a field, a
// switch, a tagged button, two buttons of the same title, one that asks with an action sheet and one
// that opens the document picker.
struct TestScreen : uikit::UIDocumentPickerDelegate {
  // What the buttons and the picker did, in order; a tap that landed on the wrong button would
  // show up here.
  std::vector<std::string> events;
  // A member because the long-press action changes its text after build has returned.
  std::shared_ptr<uikit::UILabel> greeting;

  void build() {
    uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
    auto root = uikit::make<uikit::UIViewController>();
    window->setRootViewController(root);
    uikit::ViewRef view = root->view();
    greeting = uikit::make<uikit::UILabel>();
    greeting->text = "Hello";
    // A UIKit label takes no touches by default, so the long press depends on this.
    greeting->userInteractionEnabled = true;
    auto press = uikit::make<uikit::UILongPressGestureRecognizer>();
    press->addAction([this](uikit::UIGestureRecognizer& r) {
      // A long-press recognizer reports several states during one press; the text changes at
      // Began, and the second screen step then reads Held.
      if (r.state == uikit::GestureState::Began) greeting->text = "Held";
    });
    greeting->addGestureRecognizer(press);
    view->addSubview(greeting);
    auto field = uikit::make<uikit::UITextField>();
    field->placeholder = "Name";
    view->addSubview(field);
    auto toggle = uikit::make<uikit::UISwitch>();
    toggle->on = true;
    view->addSubview(toggle);
    addButton(view, "Seven", 7, [this] { events.push_back("seven"); });
    // Same title and same tag as the next button, so only the recorded word tells which of the two
    // was touched.
    addButton(view, "Same", 0, [this] { events.push_back("same 0"); });
    addButton(view, "Same", 0, [this] { events.push_back("same 1"); });
    // The root's view holds the buttons and they hold their actions, so a strong capture of root
    // would form a cycle and keep the screen alive.
    std::weak_ptr<uikit::UIViewController> weakRoot = root;
    addButton(view, "Ask", 0, [this, weakRoot] {
      auto sheet = uikit::UIAlertController::alertControllerWithTitle(
          "Choose", "", uikit::AlertControllerStyle::ActionSheet);
      // Cancel is added first, yet the dialog event is expected to list Keep before it, so the
      // test also pins that order. Cancel has no handler and would record nothing.
      sheet->addAction(
          uikit::UIAlertAction::actionWithTitle("取消", uikit::AlertActionStyle::Cancel, nullptr));
      sheet->addAction(
          uikit::UIAlertAction::actionWithTitle("Keep", uikit::AlertActionStyle::Default,
                                                [this](uikit::UIAlertAction&) { events.push_back("kept"); }));
      weakRoot.lock()->presentViewController(sheet, true, {});
    });
    addButton(view, "Files", 0, [this, weakRoot] {
      auto picker = uikit::UIDocumentPickerViewController::forOpeningContentTypes({"public.text"}, true);
      // The delegate is given as the shared pointer in self, so self must be set before the Files
      // button is tapped.
      picker->setDelegate(self);
      weakRoot.lock()->presentViewController(picker, true, {});
    });
  }
  void addButton(const uikit::ViewRef& view, const std::string& title, long tag,
                 std::function<void()> action) {
    auto button = uikit::UIButton::withType(uikit::UIButton::Type::System);
    button->setTitle(title);
    button->tag = tag;
    button->addAction(uikit::kControlEventTouchUpInside, std::move(action));
    view->addSubview(button);
  }
  void documentPickerDidPickDocumentsAtURLs(uikit::UIDocumentPickerViewController&,
                                            const std::vector<std::string>& urls) override {
    for (const std::string& u : urls) events.push_back("picked " + u);
  }
  // Points to this same object, for the picker's delegate. That is a cycle, so the object lives
  // until the test resets it.
  std::shared_ptr<TestScreen> self;
};

// Plays the test data file's steps against TestScreen. The run is expected to stop at a tap on a
// text that is not shown, so it ends uncompleted with status 2.
TEST(ScreenSteps, APersonsStepsOnTheScreenShowInTheTranscript) {
  std::filesystem::path root = *foundation::Sandbox::makeTemporaryRoot();
  std::ifstream in(std::string(TALVO_CLI_TESTDATA) + "/screen_steps.json");
  std::stringstream text;
  text << in.rdbuf();
  foundation::Result<Scenario> scenario = parseScenario(text.str());
  ASSERT_TRUE(scenario) << scenario.error().message;
  auto screen = std::make_shared<TestScreen>();
  screen->self = screen;
  std::vector<Event> events;
  ScenarioRunner runner(*scenario, RunOptions{.sandboxRoot = root}, [&](const Event& e) {
    events.push_back(e);
    // Building inside the callback puts the screen up while the run is still going, ahead of the
    // steps that act on it.
    if (e.event == "launch") screen->build();
  });
  bool completed = runner.run();
  // Ends the cycle once the run is over; screen still holds the object for the checks below.
  screen->self.reset();

  EXPECT_FALSE(completed);
  EXPECT_EQ(runner.failureStatus(), 2);
  // One of the two Same buttons appears and the other does not, which shows that the tap reached a
  // single button.
  EXPECT_EQ(screen->events, (std::vector<std::string>{"kept", "seven", "same 0",
                                                      "picked file://" + (root / "notes.txt").string()}));
  std::vector<std::string> seen;
  // Pointers into events stay valid because nothing is added to that vector after the run.
  std::vector<const Event*> screens;
  for (const Event& e : events) {
    if (e.event == "dialog") {
      seen.push_back("dialog " + e.get("title").stringOr("") + " " + e.get("kind").stringOr(""));
      // Extends the entry just pushed, so a dialog becomes one string such as "dialog Choose
      // actionSheet [Keep] [取消]".
      for (const objc::Value& b : *e.get("buttons").asArray()) seen.back() += " [" + b.stringOr("") + "]";
    }
    if (e.event == "dismiss") seen.push_back("dismiss " + e.get("title").stringOr(""));
    if (e.event == "screen") screens.push_back(&e);
    if (e.event == "error") {
      seen.push_back(e.get("step").stringOr("") + " " + e.get("message").stringOr(""));
      EXPECT_EQ(&e, &events[events.size() - 2]) << "the steps after it do not run; the settings follow";
    }
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"dialog Choose actionSheet [Keep] [取消]", "dismiss Choose",
                                      R"(steps[16] tap: nothing that can be touched shows "Nowhere")"}));
  ASSERT_EQ(screens.size(), 2u);
  auto lines = [](const Event* e) {
    std::vector<std::string> out;
    for (const objc::Value& l : *e->get("lines").asArray()) out.push_back(l.stringOr(""));
    return out;
  };
  EXPECT_EQ(lines(screens[0]), (std::vector<std::string>{"\"Hello\"", "field [Name]", "switch (on)",
                                                         "[Seven]", "[Same]", "[Same]", "[Ask]", "[Files]"}));
  // Between the two looks, the press changed Hello to Held, and typing replaced the bracketed
  // placeholder with quoted text and an editing mark. The other lines must stay the same.
  EXPECT_EQ(lines(screens[1]),
            (std::vector<std::string>{"\"Held\"", "field \"Ada Lovelace\" (editing)", "switch (on)",
                                      "[Seven]", "[Same]", "[Same]", "[Ask]", "[Files]"}));
  std::filesystem::remove_all(root);
}

// Three scenarios go through the whole command: no picker to answer, no running app, and no
// configuration with the given user id. Each must end with status 2.
TEST(ScreenSteps, AStepThatFindsNothingEndsTheCommandWithStatusTwo) {
  std::filesystem::path root = *foundation::Sandbox::makeTemporaryRoot();
  std::filesystem::path file = root / "scenario.json";
  std::ofstream(file) << R"({"start": "2026-12-28 08:00:00", "steps": [{"launch": {}}, {"pick": "cancel"}]})";
  std::vector<std::string> args{"talvo-sim", "run",       file.string(),
                                "--json",    "--sandbox", (root / "box").string()};
  // argv borrows the strings in args, so args must not change from here on. Later runs reuse argv
  // because they rewrite the scenario at the same path.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  EXPECT_EQ(runCommand(static_cast<int>(argv.size()), argv.data(), out, err), 2);
  EXPECT_NE(out.str().find(R"("step":"steps[1]","message":"pick: no picker is open")"), std::string::npos)
      << out.str();
  std::ostringstream notRunning;
  // Opening the file again truncates the old scenario, and the temporary stream closes at the end
  // of the statement, so the text is on disk before the command reads it.
  std::ofstream(file) << R"({"start": "2026-12-28 08:00:00", "steps": [{"screen": {}}]})";
  EXPECT_EQ(runCommand(static_cast<int>(argv.size()), argv.data(), notRunning, err), 2);
  EXPECT_NE(notRunning.str().find("screen: the app is not running"), std::string::npos) << notRunning.str();
  std::ostringstream noConfig;
  std::ofstream(file) << R"({"start": "2026-12-28 08:00:00", "steps": [{"launch": {}},)"
                      << R"( {"open": {"configDetail": "1001:2001"}}]})";
  EXPECT_EQ(runCommand(static_cast<int>(argv.size()), argv.data(), noConfig, err), 2);
  // The output is JSON, so quotes inside the message carry a backslash; the raw literal keeps
  // those backslashes.
  EXPECT_NE(noConfig.str().find(R"(open: nothing to open \"configDetail\" on: \"1001:2001\")"),
            std::string::npos)
      << noConfig.str();
  std::filesystem::remove_all(root);
}

// `back` pops the plugin's page off the host's settings, then the host's settings off the profile; from the
// message tab's popover the page is presented, and `back` dismisses it. The first screen has no way back.
TEST(ScreenSteps, BackPopsAScreenOffItsNavigationElseDismissesIt) {
  // Each screen step follows an advance, so the window is read after time has passed for the move
  // before it.
  SandboxRun run;
  run.go(R"({"start": "2027-03-10 08:00:00", "settings": {"agreementAccepted": true}, "steps": [
    {"launch": {}}, {"openHostSettings": {}}, {"advance": 1}, {"tap": {"text": "塔沃"}}, {"advance": 1},
    {"back": {}}, {"advance": 1}, {"screen": {}},
    {"back": {}}, {"advance": 1}, {"screen": {}},
    {"openMessageTab": {}}, {"tap": {"text": "+"}}, {"tap": {"text": "塔沃"}}, {"advance": 1}, {"screen": {}},
    {"back": {}}, {"advance": 1}, {"screen": {}},
    {"back": {}}]})");
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.status, 2);
  std::vector<std::vector<std::string>> screens = run.screens();
  // One entry for each screen step in order: after the first back, after the second, with the page
  // presented, and after it is dismissed.
  ASSERT_EQ(screens.size(), 4u);
  // Stops the test before the range below would run past the end of a shorter list.
  ASSERT_GE(screens[0].size(), 4u);
  EXPECT_EQ(std::vector<std::string>(screens[0].begin(), screens[0].begin() + 4),
            (std::vector<std::string>{"\"塔沃\"", "row (disclosure)", "  \"塔沃\"", "  \"1.2-2\""}))
      << "back on the plugin's page shows the host's settings with the plugin's entry";
  EXPECT_EQ(screens[1], std::vector<std::string>{}) << "back on the host's settings shows the profile";
  // The space at the start of the pattern requires something before the quoted title, such as a
  // nested view's indent, while the depth is left open.
  EXPECT_NE(std::find_if(screens[2].begin(), screens[2].end(),
                         [](const std::string& line) { return line.ends_with(" \"塔沃设置\""); }),
            screens[2].end())
      << "the popover's entry presents the plugin's page";
  EXPECT_EQ(screens[3], (std::vector<std::string>{"\"消息\"", "[+]"})) << "back dismisses it";
  // The list has one entry, so the three earlier back steps must have succeeded and only the last
  // one fails.
  EXPECT_EQ(run.named("error", "message"),
            std::vector<std::string>{"back: the screen shown is the first, there is none to go back to"});
}

}  // namespace
}  // namespace cli
