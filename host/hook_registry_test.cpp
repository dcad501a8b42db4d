#include "host/hook_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/objc/class_builder.h"
#include "platform/objc/code_owner.h"
#include "platform/objc/exception.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"

namespace tl::host {
namespace {

using objc::Args;
using objc::Sel;
using objc::Value;

// What ran, in order: replacements log their name, host bodies "<Class>.<selector>".
std::vector<std::string> gRan;

std::string argText(const Args& args) {
  return args.empty() ? "" : "(" + args[0].description() + ")";
}

Value replacementA(const HookSlot& previous, const Value& self, Sel cmd, Args& args) {
  gRan.push_back("A");
  return previous.callPrevious(self, cmd, args);
}
Value replacementB(const HookSlot& previous, const Value& self, Sel cmd, Args& args) {
  gRan.push_back("B");
  return previous.callPrevious(self, cmd, args);
}
// One replacement serving several classes; it changes the argument it forwards.
Value sharedSetter(const HookSlot& previous, const Value& self, Sel cmd, Args& args) {
  gRan.push_back("shared");
  if (!args.empty()) args[0] = Value(args[0].stringOr() + "+");
  return previous.callPrevious(self, cmd, args);
}
Value addedBody(const Value&, Sel cmd, Args&) {
  gRan.push_back("added " + cmd.name());
  return {};
}

// A host body that logs itself and answers its own name.
objc::Imp body(std::string name) {
  return [name](const Value&, Sel cmd, Args& args) {
    std::string ran = name + "." + cmd.name() + argText(args);
    gRan.push_back(ran);
    return Value(ran);
  };
}

// The fixture host:
//   Base            greet (own, "@16@0:8")
//   Own : Base      greet (own)
//   Child : Base    (inherits greet)
//   Sibling : Base  (inherits greet)
//   GrandChild : Child (inherits greet from two levels up)
//   ViewController              viewDidAppear:
//   Panel : ViewController      (inherits viewDidAppear:)
//   OwnPanel : ViewController   viewDidAppear: (own, calls super)
//   ShareA, ShareB, ShareC      setModel: (each its own)
void defineFixtureHost() {
  objc::ClassBuilder("Base", "NSObject").method("greet", "@16@0:8", body("Base")).build();
  objc::ClassBuilder("Own", "Base").method("greet", "@@:", body("Own")).build();
  objc::ClassBuilder("Child", "Base").build();
  objc::ClassBuilder("Sibling", "Base").build();
  objc::ClassBuilder("GrandChild", "Child").build();
  objc::ClassBuilder("ViewController", "NSObject")
      .method("viewDidAppear:", "v@:B", body("ViewController"))
      .build();
  objc::ClassBuilder("Panel", "ViewController").build();
  objc::Class* ownPanel = objc::ClassBuilder("OwnPanel", "ViewController").build();
  objc::ClassBuilder::extend(ownPanel)
      .method("viewDidAppear:", "v@:B",
              [ownPanel](const Value& self, Sel cmd, Args& args) {
                gRan.push_back("OwnPanel." + cmd.name() + argText(args));
                return objc::sendSuper(ownPanel, self, cmd, args);
              })
      .build();
  for (const char* name : {"ShareA", "ShareB", "ShareC"}) {
    objc::ClassBuilder(name, "NSObject").method("setModel:", "v@:@", body(name)).build();
  }
}

Value instanceOf(std::string_view className) {
  return objc::send(objc::send(objc::getClass(className), "alloc"), "init");
}

std::vector<std::string> ownSelectors(std::string_view className) {
  std::vector<std::string> names;
  for (objc::Method* m : objc::copyMethodList(objc::getClass(className)))
    names.push_back(m->selector().name());
  return names;
}

using Table = std::vector<HookEntry>;

TEST(HookRegistry, InstallsTablesIntoTheFixtureHost) {
  struct Case {
    const char* name;
    std::vector<Table> tables;  // installed in order, as the initialisers do
    std::function<void()> act;
    std::vector<std::string> ran;
    std::vector<std::string> installed;  // what the slots record, in order
    std::function<void()> check = [] {};
  };
  std::vector<Case> cases = {
      {"own method: the replacement runs, then the old body once",
       {{hook("Own", "greet", &replacementA)}},
       [] { EXPECT_EQ(objc::send(instanceOf("Own"), "greet"), Value("Own.greet")); },
       {"A", "Own.greet"},
       {"Own greet"},
       [] { EXPECT_EQ(ownSelectors("Own"), std::vector<std::string>{"greet"}); }},
      {"inherited method: the class gains its own, the superclass keeps its body",
       {{hook("Child", "greet", &replacementA)}},
       [] {
         objc::send(instanceOf("Child"), "greet");
         objc::send(instanceOf("Base"), "greet");
         objc::send(instanceOf("Sibling"), "greet");
       },
       {"A", "Base.greet", "Base.greet", "Base.greet"},
       {"Child greet"},
       [] {
         objc::Method* added = objc::copyMethodList(objc::getClass("Child")).at(0);
         EXPECT_EQ(added->selector(), objc::sel("greet"));
         EXPECT_EQ(added->typeEncoding(), "@16@0:8");
         EXPECT_TRUE(ownSelectors("Sibling").empty());
       }},
      {"inherited from two levels up: found on the grandparent, added with its encoding",
       {{hook("GrandChild", "greet", &replacementA)}},
       [] {
         objc::send(instanceOf("GrandChild"), "greet");
         objc::send(instanceOf("Child"), "greet");
       },
       {"A", "Base.greet", "Base.greet"},
       {"GrandChild greet"},
       [] {
         EXPECT_EQ(ownSelectors("GrandChild"), std::vector<std::string>{"greet"});
         EXPECT_TRUE(ownSelectors("Child").empty());
         EXPECT_EQ(
             objc::typeEncoding(objc::getInstanceMethod(objc::getClass("GrandChild"), objc::sel("greet"))),
             "@16@0:8");
       }},
      {"class absent: the rest of the table installs",
       {{hook("Missing", "greet", &replacementA), hook("Own", "greet", &replacementB)}},
       [] { objc::send(instanceOf("Own"), "greet"); },
       {"B", "Own.greet"},
       {"Own greet"},
       [] { EXPECT_TRUE(HookSlots::current().slotFor("Missing", "greet").empty()); }},
      {"selector absent: nothing added, the slot stays empty",
       {{hook("Own", "noSuchMethod", &replacementA), hook("Child", "noSuchMethod", &replacementA)}},
       [] {},
       {},
       {},
       [] {
         EXPECT_EQ(ownSelectors("Own"), std::vector<std::string>{"greet"});
         EXPECT_TRUE(ownSelectors("Child").empty());
         EXPECT_FALSE(objc::respondsTo(instanceOf("Child"), "noSuchMethod"));
         EXPECT_TRUE(HookSlots::current().slotFor("Own", "noSuchMethod").empty());
       }},
      {"base hooked first, inheriting subclass later: each replacement once, the base body once",
       {{hook("ViewController", "viewDidAppear:", &replacementA)},
        {hook("Panel", "viewDidAppear:", &replacementB)}},
       [] { objc::send(instanceOf("Panel"), "viewDidAppear:", true); },
       {"B", "A", "ViewController.viewDidAppear:(1)"},
       {"ViewController viewDidAppear:", "Panel viewDidAppear:"}},
      {"base hooked first, subclass with its own body later",
       {{hook("ViewController", "viewDidAppear:", &replacementA)},
        {hook("OwnPanel", "viewDidAppear:", &replacementB)}},
       [] { objc::send(instanceOf("OwnPanel"), "viewDidAppear:", false); },
       {"B", "OwnPanel.viewDidAppear:(0)", "A", "ViewController.viewDidAppear:(0)"},
       {"ViewController viewDidAppear:", "OwnPanel viewDidAppear:"}},
      {"added method: no arguments, v@:; an absent class or an own method of that name adds nothing",
       {{addedMethod("Missing", "sg_tapped", "v@:", &addedBody),
         addedMethod("Own", "sg_tapped", "v@:", &addedBody), addedMethod("Own", "greet", "@@:", &addedBody)}},
       [] {
         objc::send(instanceOf("Own"), "sg_tapped");
         objc::send(instanceOf("Own"), "greet");
       },
       {"added sg_tapped", "Own.greet"},
       {"Own sg_tapped"},
       [] {
         EXPECT_EQ(objc::typeEncoding(objc::getInstanceMethod(objc::getClass("Own"), objc::sel("sg_tapped"))),
                   "v@:");
         EXPECT_FALSE(objc::respondsTo(instanceOf("Base"), "sg_tapped"));
       }},
      {"one replacement on three classes reaches each class's own body",
       {{hook("ShareA", "setModel:", &sharedSetter), hook("ShareB", "setModel:", &sharedSetter),
         hook("ShareC", "setModel:", &sharedSetter)}},
       [] {
         objc::send(instanceOf("ShareB"), "setModel:", "m");
         objc::send(instanceOf("ShareA"), "setModel:", "m");
         objc::send(instanceOf("ShareC"), "setModel:", "m");
       },
       {"shared", "ShareB.setModel:(m+)", "shared", "ShareA.setModel:(m+)", "shared", "ShareC.setModel:(m+)"},
       {"ShareA setModel:", "ShareB setModel:", "ShareC setModel:"}},
      {"an installed entry is not installed again",
       {{hook("Own", "greet", &replacementA)}, {hook("Own", "greet", &replacementA)}},
       [] { objc::send(instanceOf("Own"), "greet"); },
       {"A", "Own.greet"},
       {"Own greet"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Process process;
    defineFixtureHost();
    for (const Table& table : c.tables) installHookTable(table, HookSlots::current());
    gRan.clear();
    c.act();
    EXPECT_EQ(gRan, c.ran);
    EXPECT_EQ(HookSlots::current().installed(), c.installed);
    c.check();
  }
}

Value raisingReplacement(const HookSlot&, const Value&, Sel, Args&) {
  objc::raise(objc::kRangeException, "the replacement's own");
}
Value raisingAddedBody(const Value&, Sel, Args&) {
  objc::raise(objc::kRangeException, "the added method's own");
}

// What a replacement or an added method raises is the plugin's; what the host's own implementation raises
// while the replacement passes the call on stays the host's.
TEST(HookRegistry, AnExceptionLeavingAReplacementSaysWhoseCodeRaisedIt) {
  struct Case {
    const char* name;
    HookEntry entry;
    const char* hostBody;  // null: the host's greet answers; else it raises this
    objc::CodeOwner expected;
  };
  const Case cases[] = {
      {"the replacement raises", hook("Own", "greet", &raisingReplacement), nullptr,
       objc::CodeOwner::Library},
      {"the host's own, passed on", hook("Own", "greet", &replacementA), "the host's", objc::CodeOwner::App},
      {"an added method raises", addedMethod("Own", "wave", "v@:", &raisingAddedBody), nullptr,
       objc::CodeOwner::Library},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Process process;
    defineFixtureHost();
    if (c.hostBody) {
      std::string reason = c.hostBody;
      objc::ClassBuilder::extend(objc::getClass("Own"))
          .method("greet", "@@:",
                  [reason](const Value&, Sel, Args&) -> Value {
                    objc::raise(objc::kInternalInconsistencyException, reason);
                  })
          .build();
    }
    installHookTable(Table{c.entry}, HookSlots::current());
    try {
      objc::send(instanceOf("Own"), c.entry.selector);
      ADD_FAILURE() << "nothing raised";
    } catch (...) {
      EXPECT_EQ(objc::raisedIn(std::current_exception()), c.expected);
    }
  }
}

TEST(HookRegistry, RegisterHookOnAnAbsentClassDoesNothing) {
  platform::Process process;
  HookSlot slot;
  TLRegisterHook(nullptr, objc::sel("greet"), &replacementA, slot);
  EXPECT_TRUE(slot.empty());
  Args none;
  EXPECT_TRUE(slot.callPrevious(Value("self"), objc::sel("greet"), none).isNil());
}

TEST(HookRegistry, SlotsBelongToTheirProcess) {
  {
    platform::Process first;
    defineFixtureHost();
    installHookTable(Table{hook("Own", "greet", &replacementA)}, HookSlots::current());
    ASSERT_FALSE(HookSlots::current().find("Own", "greet")->empty());
  }
  platform::Process second;
  EXPECT_FALSE(HookSlots::current().find("Own", "greet").has_value());
}

}  // namespace
}  // namespace tl::host
