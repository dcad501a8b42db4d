/*
 * Describes the key window as lines of text, acts on it for the screen steps, and turns dialogs
 * into events. readScreenStep reads an argument twice: in checkScreenStep, so a bad one is refused
 * early, and again in runScreenStep, which needs a running process and a key window before it
 * hands over to ScreenAction. That class finds its target by tag, text or focus, and a miss ends
 * in stepFailed with kScreenStepExitStatus. Dialogs take a separate path, through the listener
 * that reportDialogs installs.
 */
#include "cli/screen_driver.h"

#include <filesystem>

#include "cli/scenario_runner.h"
#include "cli/scenario_steps.h"
#include "cli/screen_step.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/view_driver.h"
#include "simhost/sim_host.h"

namespace cli {
namespace {

using objc::Value;

// Keeps a text on one line by writing each newline as a backslash and an n. The search resumes two
// characters on, past the replacement: in a, newline, b the match is at 1 and the next search
// starts at 3. Quotes inside the text are left as they are.
std::string quoted(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.replace(at, 1, "\\n");
  return "\"" + text + "\"";
}

void addState(std::string& line, const std::string& state) {
  if (!state.empty()) line += " (" + state + ")";
}

// The line for one view, or "" when it shows nothing of its own; `descend` says whether its subviews are
// read too (a control's inner labels repeat its title).
std::string lineFor(const uikit::ViewRef& view, bool& descend) {
  descend = true;
  std::string line;
  // The order of the casts matters: text fields, segmented controls and switches are UIControls
  // too, so the general UIControl branch has to come after them or it would take them all.
  if (auto field = std::dynamic_pointer_cast<uikit::UITextField>(view)) {
    descend = false;
    line = std::dynamic_pointer_cast<uikit::UISearchTextField>(field) ? "search " : "field ";
    // Brackets mark a placeholder and quotes mark typed text, so field [Name] is empty while field
    // "Name" holds a value.
    line += field->text.empty() ? "[" + field->shownPlaceholder() + "]" : quoted(field->text);
    addState(line, field->stateSummary());
  } else if (auto segments = std::dynamic_pointer_cast<uikit::UISegmentedControl>(view)) {
    descend = false;
    line = "segments";
    for (const auto& segment : segments->segments()) {
      line += " [" + segment->title + (segment->selectedSegment ? " (selected)]" : "]");
    }
    addState(line, segments->enabled ? "" : "disabled");
  } else if (auto toggle = std::dynamic_pointer_cast<uikit::UISwitch>(view)) {
    descend = false;
    line = "switch";
    addState(line, toggle->stateSummary());
  } else if (auto control = std::dynamic_pointer_cast<uikit::UIControl>(view)) {
    descend = false;
    std::string title = control->displayText();
    // A control with neither title nor tag gives no line, and since descend is already false its
    // subviews are left out as well.
    if (title.empty() && view->tag == 0) return {};
    // An untitled control appears as, say, [tag 7], which gives the number a step can use to find
    // it by tag.
    line = "[" + (title.empty() ? "tag " + std::to_string(view->tag) : title) + "]";
    std::string state = control->enabled ? "" : "disabled";
    if (control->selected) state += state.empty() ? "selected" : " selected";
    addState(line, state);
  } else if (auto cell = std::dynamic_pointer_cast<uikit::UITableViewCell>(view)) {
    // descend stays true for a row, so its labels and controls follow on their own lines, indented
    // below it.
    line = "row";
    addState(line, cell->stateSummary());
  } else if (auto textView = std::dynamic_pointer_cast<uikit::UITextView>(view)) {
    descend = false;
    line = quoted(textView->displayText());
    if (textView->editable) line = "text " + line;
  } else if (std::string text = view->displayText(); !text.empty()) {
    line = quoted(text);
  }
  return line;
}

void describe(const uikit::ViewRef& view, int depth, std::vector<std::string>& out) {
  // Drops the whole subtree, not just this view. UIKit's hit testing ignores views below the same
  // alpha of 0.01.
  if (view->hidden || view->alpha < 0.01) return;
  bool descend = true;
  std::string line = lineFor(view, descend);
  if (!line.empty()) out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + line);
  if (!descend) return;
  // Only a view with a line of its own adds indentation: a label in a row's silent container is
  // indented two spaces, not four.
  for (const uikit::ViewRef& child : view->subviews()) describe(child, line.empty() ? depth : depth + 1, out);
}

// The tappable views with that tag, frontmost first.
std::vector<uikit::ViewRef> tappableWithTag(const uikit::ViewRef& window, long tag) {
  std::vector<uikit::ViewRef> out;
  for (const uikit::ViewRef& v : uikit::allViews(window)) {
    // Inserting at the front reverses the order of allViews, so the view visited last gets index
    // 0.
    if (v->tag == tag && uikit::isTappable(*v)) out.insert(out.begin(), v);
  }
  return out;
}

// Runs one screen step on the key window; stops the run when the step finds nothing to act on.
class ScreenAction {
 public:
  ScreenAction(ScenarioRunner& runner, std::string name, uikit::WindowRef window)
      : runner_(runner), name_(std::move(name)), window_(std::move(window)) {}

  void run(const ScreenStep& step) {
    switch (step.kind) {
      case ScreenStep::Kind::Tap:
      case ScreenStep::Kind::LongPress:
      case ScreenStep::Kind::Swipe:
        return tapOrPress(step);
      case ScreenStep::Kind::Type:
        return type(step);
      case ScreenStep::Kind::Screen: {
        objc::Array lines;
        for (std::string& line : describeScreen(window_)) lines.push_back(Value(std::move(line)));
        runner_.emit("screen", {{"lines", Value(std::move(lines))}});
        return;
      }
      case ScreenStep::Kind::Open:
        // An entry without an argument is simply called; one with an argument returns false when
        // it finds nothing to open, which stops the run.
        if (!step.entryArgument) {
          screenEntries().find(step.entry)->second();
        } else if (!screenEntriesOnSomething().find(step.entry)->second(*step.entryArgument)) {
          stop("nothing to open " + quoted(step.entry) + " on: " + quoted(*step.entryArgument));
        }
        return;
      default:
        return pick(step);
    }
  }

 private:
  // Callers rely on this not returning: tapOrPress indexes found right after its checks, and type
  // uses input after its null test.
  [[noreturn]] void stop(const std::string& what) {
    runner_.stepFailed(name_ + ": " + what, kScreenStepExitStatus);
  }

  void tapOrPress(const ScreenStep& step) {
    // A message is looked up through the host's open chat, not in the window, so tag, text and
    // index play no part.
    if (step.message) {
      if (!runner_.host()->chats().longPressMessage(*step.message))
        stop("no bubble of the open chat shows " + quoted(*step.message));
      return;
    }
    std::vector<uikit::ViewRef> found =
        step.tag ? tappableWithTag(window_, *step.tag) : uikit::tappableViewsWithText(window_, *step.text);
    std::string what = step.tag ? "tag " + std::to_string(*step.tag) : quoted(*step.text);
    if (found.empty()) stop("nothing that can be touched shows " + what);
    // The index counts from 0, so with two matches an index of 2 stops here. A negative index
    // becomes huge in the cast and stops too.
    if (static_cast<size_t>(step.index) >= found.size()) {
      stop("only " + std::to_string(found.size()) + " views show " + what + ", no index " +
           std::to_string(step.index));
    }
    const uikit::ViewRef& target = found[static_cast<size_t>(step.index)];
    bool took = step.kind == ScreenStep::Kind::Tap         ? uikit::tap(target)
                : step.kind == ScreenStep::Kind::LongPress ? uikit::longPress(target)
                                                           : uikit::swipeToDelete(target);
    if (!took) stop(what + " does not respond");
  }

  void type(const ScreenStep& step) {
    // Without into, typing goes to the first responder, so an earlier step must have put a field
    // into editing.
    uikit::ViewRef input = step.into ? uikit::findTextInput(window_, *step.into) : window_->firstResponder();
    if (!input)
      stop(step.into ? "no field shows " + quoted(*step.into) : "nothing is being edited (give \"into\")");
    if (!uikit::typeText(input, step.typed)) stop("the field does not take typing");
  }

  void pick(const ScreenStep& step) {
    bool picked = false;
    const char* wanted = "picker";
    if (step.kind == ScreenStep::Kind::PickFile) {
      std::filesystem::path file(step.file);
      // A relative name is resolved against the app's sandbox root, while an absolute path is used
      // as given.
      if (file.is_relative()) file = runner_.process()->sandboxRoot() / file;
      picked = uikit::pickFiles(window_, {file.string()});
      wanted = "document picker";
    } else if (step.kind == ScreenStep::Kind::PickImage) {
      picked = uikit::pickImage(
          window_, uikit::UIImage::filled(step.width, step.height, *uikit::UIColor::grey255(128)));
      wanted = "image picker";
    } else {
      // The kinds left over cancel whichever picker is open, which is why wanted keeps its general
      // wording.
      picked = uikit::cancelPicker(window_);
    }
    if (!picked) stop(std::string("no ") + wanted + " is open");
  }

  ScenarioRunner& runner_;
  std::string name_;
  uikit::WindowRef window_;
};

}  // namespace

std::vector<std::string> describeScreen(const uikit::ViewRef& window) {
  std::vector<std::string> out;
  // A null window gives an empty list.
  if (window) describe(window, 0, out);
  return out;
}

void checkScreenStep(const Value& argument, const std::string& path, StepCheck&, ScenarioStep& step) {
  // Called only for its checks: the result is dropped and the clock in StepCheck is left alone.
  readScreenStep(step.kind->name, argument, path);
}

void runScreenStep(ScenarioRunner& runner, const ScenarioStep& step) {
  std::string name(step.kind->name);
  ScreenStep screen = readScreenStep(name, step.argument, step.path + "." + name);
  // Both tests come before ScreenAction, which uses the process and the window without testing
  // them again.
  if (!runner.process()) runner.stepFailed(name + ": the app is not running", kScreenStepExitStatus);
  uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
  if (!window) runner.stepFailed(name + ": the app shows no window", kScreenStepExitStatus);
  ScreenAction(runner, name, window).run(screen);
  // Reached only when the action did not stop the run. A screen step has already emitted its lines
  // by now, so they show the window before settling.
  runner.settle();
}

void reportDialogs(ScenarioRunner& runner) {
  // The listener holds the runner by reference, so the runner has to live as long as dialogs can
  // be announced to it.
  uikit::setDialogListener([&runner](bool shown, const uikit::DialogAnnouncement& d) {
    if (!shown) {
      runner.emit("dismiss", {{"title", Value(d.title)}, {"kind", Value(d.kind)}});
      return;
    }
    objc::Array buttons;
    for (const std::string& b : d.buttons) buttons.push_back(Value(b));
    runner.emit("dialog", {{"title", Value(d.title)},
                           {"message", Value(d.message)},
                           {"buttons", Value(std::move(buttons))},
                           {"kind", Value(d.kind)}});
  });
}

}  // namespace cli
