// What the library hands to the platform (a block, an observer, an action, a delegate, a method) runs as the
// library's code when the app calls it: an exception it lets out says so. The app's own runs as its caller.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/code_owner.h"
#include "platform/objc/exception.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/uikit.h"

namespace {

using objc::CodeOwner;

// Being noreturn lets the lambdas below that promise an objc::Value end with this call. All
// channels raise the same exception through it, so what differs between cases is whose code was
// running.
[[noreturn]] void raiseHere() {
  objc::raise(objc::kRangeException, "handed over");
}

// A table delegate whose row selection raises.
struct RaisingDelegate : uikit::UITableViewDelegate {
  void didSelectRow(uikit::UITableView&, uikit::IndexPath) override { raiseHere(); }
};
// A single row is enough for the table channel, which selects row 0 of section 0.
struct OneRow : uikit::UITableViewDataSource {
  long numberOfRows(uikit::UITableView&, long) override { return 1; }
  uikit::TableViewCellRef cellForRow(uikit::UITableView&, uikit::IndexPath) override {
    return uikit::UITableViewCell::withStyle(uikit::CellStyle::Default, "");
  }
};

// Each channel: `handOver` runs as the code that hands the callback over and answers what the app then calls.
struct Channel {
  const char* name;
  // The two stages separate handing over from calling: the outer function runs under the owner
  // being tested, the returned one after that scope has ended.
  std::function<std::function<void()>()> handOver;
};

// The list is built once, but it holds only functions. Buttons, tables and observers are made when
// handOver runs, so no case reuses an object from an earlier one.
const std::vector<Channel>& channels() {
  static const std::vector<Channel> all = {
      {"a block",
       [] {
         objc::Value block(objc::Block([](const objc::Array&) -> objc::Value { raiseHere(); }));
         return [block] { (*block.asBlock())({}); };
       }},
      {"an observer",
       [] {
         foundation::NotificationCenter::defaultCenter().addObserver("N", nullptr,
                                                                     [](const auto&) { raiseHere(); });
         return [] { foundation::NotificationCenter::defaultCenter().post("N"); };
       }},
      {"a control's action",
       [] {
         auto button = uikit::make<uikit::UIButton>();
         button->addAction(uikit::kControlEventTouchUpInside, [] { raiseHere(); });
         return [button] { button->sendActionsForControlEvents(uikit::kControlEventTouchUpInside); };
       }},
      {"an alert's action",
       [] {
         uikit::AlertActionRef action = uikit::UIAlertAction::actionWithTitle(
             "OK", uikit::AlertActionStyle::Default, [](uikit::UIAlertAction&) { raiseHere(); });
         // The handler is invoked directly with its own action as the argument, and the capture
         // keeps that action alive until then.
         return [action] { action->handler(*action); };
       }},
      {"a method of a class it defines",
       [] {
         // Only the definition of the class happens in the owner's stage. The instance is created
         // and messaged in the returned function, so the method's owner has to come from where the
         // class was built.
         objc::ClassBuilder("OwnedFixture", "NSObject")
             .method("go",
                     "v@:", [](const objc::Value&, objc::Sel, objc::Args&) -> objc::Value { raiseHere(); })
             .build();
         return [] { objc::send(objc::createInstance(objc::getClass("OwnedFixture")), "go"); };
       }},
      {"a table's delegate",
       [] {
         auto table = uikit::make<uikit::UITableView>();
         auto delegate = std::make_shared<RaisingDelegate>();
         auto source = std::make_shared<OneRow>();
         table->setDelegate(delegate);
         table->setDataSource(source);
         table->reloadData();
         // Capturing the delegate and the source keeps both alive until the selection, whatever
         // kind of reference the table holds.
         return [table, delegate, source] { table->selectRowByUser({0, 0}); };
       }},
  };
  return all;
}

// Six channels with two owners make twelve cases. The library cases show that the owner is
// remembered although the app makes the call; the app cases show that callbacks are not simply all
// attributed to the library.
TEST(CallbackOwner, WhatTheLibraryHandsOverRunsAsItsCode) {
  for (const Channel& channel : channels()) {
    for (CodeOwner handedBy : {CodeOwner::Library, CodeOwner::App}) {
      SCOPED_TRACE(std::string(channel.name) +
                   (handedBy == CodeOwner::Library ? " of the library" : " of the app"));
      // A fresh process for each case separates its registrations from the previous ones. It is
      // declared before call, so it is destroyed after the objects that call captures.
      platform::Process process;
      uikit::ensureInstalled();
      std::function<void()> call = objc::runAs(handedBy, channel.handOver);
      try {
        call();  // as the app's code
        ADD_FAILURE() << "nothing raised";
      } catch (const objc::Exception&) {
        // The check sits inside the handler because std::current_exception answers null once no
        // exception is being handled.
        EXPECT_EQ(objc::raisedIn(std::current_exception()), handedBy);
      }
    }
  }
}

}  // namespace
