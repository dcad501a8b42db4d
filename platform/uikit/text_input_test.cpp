/*
 * Drives text entry through the headless UIKit and checks what reaches the first responder, the
 * delegates and the notification center. The keyboard tests change focus directly with
 * becomeFirstResponder and endEditing, while the later tests type with typeText, usually into an
 * input that findTextInput has looked up. A shared fixture puts two fields in a window and logs
 * keyboard notifications in posting order, so a test can check both their number and the latest
 * one. A Process has to exist before any view is made, because the UIKit classes and state belong
 * to the current process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/keyboard.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"

namespace {

struct KeyboardEvent {
  std::string name;
  uikit::Rect end;
  double duration;
};

// A window with a container of two fields, recording the keyboard's notifications.
struct InputFixture {
  // Members are built in this order and destroyed in reverse. The process comes first so that the
  // window and views are made inside it, and the observers come last so that they go before
  // `events`, which their callback writes to.
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::ViewRef container = uikit::make<uikit::UIView>();
  uikit::TextFieldRef first = uikit::make<uikit::UITextField>();
  uikit::TextFieldRef second = uikit::make<uikit::UITextField>();
  std::vector<KeyboardEvent> events;
  foundation::ScopedObserver showObserver, hideObserver;

  InputFixture() {
    // The placeholders double as lookup keys: tests find the fields with findTextInput by "Name"
    // and "Code".
    first->placeholder = "Name";
    second->placeholder = "Code";
    container->addSubview(first);
    container->addSubview(second);
    window->addSubview(container);
    // The callback captures `this`, so the fixture must stay where it was built. A value of
    // another type is logged as an empty rect or a zero duration.
    auto record = [this](const foundation::Notification& n) {
      events.push_back({n.name,
                        n.userInfo.at(uikit::kKeyboardFrameEndUserInfoKey).asRect().value_or(uikit::Rect{}),
                        n.userInfo.at(uikit::kKeyboardAnimationDurationUserInfoKey).asDouble().value_or(0)});
    };
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    showObserver = {center, center.addObserver(uikit::kKeyboardWillShowNotification, nullptr, record)};
    hideObserver = {center, center.addObserver(uikit::kKeyboardWillHideNotification, nullptr, record)};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const KeyboardEvent& e : events) out.push_back(e.name);
    return out;
  }
};

TEST(Keyboard, ShowsWithTheFirstInputMovesWithFocusAndHidesWithTheLast) {
  InputFixture f;
  // Set before any field takes focus, because the show notification already carries the frame. The
  // keyboard sits at the bottom of an 844-point window, so its top is at 844 - 291 = 553.
  uikit::setKeyboardHeight(291);
  ASSERT_TRUE(f.first->becomeFirstResponder());
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].name, uikit::kKeyboardWillShowNotification);
  EXPECT_EQ(f.events[0].end, uikit::makeRect(0, 844 - 291, 390, 291));
  EXPECT_EQ(f.events[0].duration, 0.25);
  EXPECT_EQ(f.window->firstResponder(), f.first);

  // A second WillShow arrives with no WillHide between, so an observer has to cope with repeated
  // shows.
  ASSERT_TRUE(f.second->becomeFirstResponder());
  EXPECT_FALSE(f.first->isFirstResponder());
  EXPECT_EQ(f.names(), (std::vector<std::string>{uikit::kKeyboardWillShowNotification,
                                                 uikit::kKeyboardWillShowNotification}))
      << "focus moving between fields keeps the keyboard up";

  // endEditing is called on the container, so it has to find the responder among its descendants.
  // The log then holds show, show, hide, and the second call adds nothing to those three.
  EXPECT_TRUE(f.container->endEditing(true));
  EXPECT_EQ(f.names().back(), uikit::kKeyboardWillHideNotification);
  EXPECT_EQ(f.window->firstResponder(), nullptr);
  EXPECT_FALSE(f.container->endEditing(true)) << "nothing left to resign";
  EXPECT_EQ(f.events.size(), 3u);
}

TEST(Keyboard, AFieldLeavingTheWindowResignsAndTheKeyboardGoesDown) {
  InputFixture f;
  ASSERT_TRUE(f.second->becomeFirstResponder());
  // The container is removed, not the field. removeFromSuperview has to notice that the responder
  // lies below the removed view and resign it while the window can still be reached.
  f.container->removeFromSuperview();
  EXPECT_EQ(f.window->firstResponder(), nullptr);
  EXPECT_EQ(f.names().back(), uikit::kKeyboardWillHideNotification);
  EXPECT_FALSE(uikit::isKeyboardShown());
  EXPECT_FALSE(f.first->becomeFirstResponder()) << "outside a window no view takes typing";
}

// Logs the calls in order; clearing `allowBegin` makes it refuse editing.
struct FieldDelegate : uikit::UITextFieldDelegate {
  bool allowBegin = true;
  std::vector<std::string> calls;
  bool textFieldShouldBeginEditing(uikit::UITextField&) override {
    calls.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(uikit::UITextField&) override { calls.push_back("didBegin"); }
  void textFieldDidEndEditing(uikit::UITextField&) override { calls.push_back("didEnd"); }
  bool textFieldShouldReturn(uikit::UITextField& field) override {
    // Logging the text as it stands here shows that the typing is already in the field when Return
    // is reported.
    calls.push_back("return " + field.text);
    return false;
  }
};

TEST(TextField, TypingGoesThroughTheDelegateLikeAUsersTap) {
  InputFixture f;
  auto delegate = std::make_shared<FieldDelegate>();
  f.first->setDelegate(delegate);
  int edits = 0;
  f.first->addAction(uikit::kControlEventEditingChanged, [&] { ++edits; });

  ASSERT_TRUE(uikit::typeText(uikit::findTextInput(f.window, "Name"), "Ada"));
  EXPECT_EQ(f.first->text, "Ada");
  // Three characters typed in one call send one editing-changed action, not one per character.
  EXPECT_EQ(edits, 1);
  EXPECT_TRUE(uikit::pressReturn(f.window));
  EXPECT_EQ(f.first->stateSummary(), "editing");
  // Moving focus to the second field is what ends editing in the first and logs "didEnd". The
  // second field has no delegate, so it adds nothing to the log.
  ASSERT_TRUE(uikit::typeText(uikit::findTextInput(f.window, "Code"), "42"));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldBegin", "didBegin", "return Ada", "didEnd"}));

  // A delegate that refuses keeps the field from typing.
  delegate->allowBegin = false;
  // The first field lost focus above, so typing has to ask shouldBegin again, and the refusal
  // leaves the old text in place.
  EXPECT_FALSE(uikit::typeText(f.first, "Bob"));
  EXPECT_EQ(f.first->text, "Ada");
  EXPECT_EQ(uikit::findTextInput(f.window, "Ada"), f.first) << "found by its current text too";
  // The field still holds "42", so its text alone would match; being disabled is what rules it
  // out.
  f.second->enabled = false;
  EXPECT_EQ(uikit::findTextInput(f.window, "42"), nullptr) << "a disabled field cannot be typed into";
}

struct SearchDelegate : uikit::UISearchBarDelegate {
  std::vector<std::string> calls;
  void searchBarTextDidBeginEditing(uikit::UISearchBar&) override { calls.push_back("begin"); }
  void searchBarTextDidChange(uikit::UISearchBar&, const std::string& text) override {
    calls.push_back("change " + text);
  }
  void searchBarSearchButtonClicked(uikit::UISearchBar&) override { calls.push_back("search"); }
  void searchBarCancelButtonClicked(uikit::UISearchBar&) override { calls.push_back("cancel"); }
};

TEST(SearchBar, TypingIntoItsFieldTellsTheBarsDelegate) {
  InputFixture f;
  auto bar = uikit::make<uikit::UISearchBar>();
  bar->placeholder = "Search";
  auto delegate = std::make_shared<SearchDelegate>();
  bar->setDelegate(delegate);
  f.window->addSubview(bar);
  // The typing lands in the bar's inner field, which is the first responder below, and the bar
  // passes it on to its own delegate.
  ASSERT_TRUE(uikit::typeText(uikit::findTextInput(f.window, "Search"), "an"));
  EXPECT_EQ(bar->text(), "an");
  bar->clickSearchButton();
  // If setting the text from code did notify, a "change" entry would stand between "search" and
  // "cancel".
  bar->setText("");
  bar->clickCancelButton();
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin", "change an", "search", "cancel"}))
      << "setting the text tells nothing";
  // Neither button click ends editing; the bar's own resignFirstResponder does, and that lowers
  // the keyboard.
  EXPECT_TRUE(bar->searchTextField()->isFirstResponder());
  EXPECT_TRUE(bar->resignFirstResponder());
  EXPECT_EQ(f.names().back(), uikit::kKeyboardWillHideNotification);
}

TEST(TextView, OnlyAnEditableViewTakesTyping) {
  InputFixture f;
  auto view = uikit::make<uikit::UITextView>();
  view->text = "hello";
  view->editable = false;
  f.window->addSubview(view);
  // Handing the view over directly is refused as well as looking it up, and the refusal raises no
  // keyboard, which is why a single WillShow is expected at the end.
  EXPECT_FALSE(uikit::typeText(view, "x"));
  EXPECT_EQ(uikit::findTextInput(f.window, "hello"), nullptr);
  view->editable = true;
  EXPECT_TRUE(uikit::typeText(uikit::findTextInput(f.window, "hello"), "bye"));
  // Typing replaces the earlier "hello" instead of adding to it.
  EXPECT_EQ(view->text, "bye");
  EXPECT_EQ(f.names(), (std::vector<std::string>{uikit::kKeyboardWillShowNotification}));
}

// Typing into a text view leaves the caret after the text (in UTF-16 units) and posts the change with the
// view as its object.
TEST(TextView, TypingMovesTheCaretAndPostsTheChange) {
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  auto view = uikit::make<uikit::UITextView>();
  window->addSubview(view);
  EXPECT_FALSE(view->selectedRange.found());
  // Declared before the observer so that it outlives the callback that fills it.
  std::vector<objc::Value> posted;
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  foundation::ScopedObserver observer{
      center, center.addObserver(uikit::kTextViewTextDidChangeNotification, nullptr,
                                 [&](const foundation::Notification& n) { posted.push_back(n.object); })};
  ASSERT_TRUE(uikit::typeText(view, "早安😀"));
  // The two Chinese characters take one UTF-16 unit each and the emoji a surrogate pair, so the
  // caret is at 1 + 1 + 2 = 4, with length 0. Counting code points would give 3, and UTF-8 bytes
  // 10.
  EXPECT_EQ(view->selectedRange, (foundation::Range{4, 0}));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(uikit::as<uikit::UITextView>(posted[0]), view);
}

}  // namespace
