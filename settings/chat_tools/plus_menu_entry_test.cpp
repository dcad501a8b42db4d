#include "settings/chat_tools/plus_menu_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/objc/class_builder.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/color.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/image.h"
#include "settings/chat_tools/chat_tools_testing.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using tl::host::hook;

const std::vector<tl::host::HookEntry> kPlusMenuHooks = {
    hook("AFDLeftExtensionPopoverSheetView",
         "showForView:sourceRect:direction:", &TLHookedPopoverShowForView),
    hook("AFDLeftExtensionPopoverSheetView", "clickAction:", &TLHookedPopoverClickAction),
    hook("AWEIMMessageTabPlusButtonComponent", "p_showBarPlusList:", &TLHookedShowBarPlusList),
};

const std::vector<std::string> kHostEntries = {"发起群聊", "添加朋友", "扫一扫"};

struct PlusMenuWorld : chat_tools_testing::ChatToolsWorld {
  explicit PlusMenuWorld(const std::function<void(simhost::SimHost&)>& beforeHooks = {})
      : ChatToolsWorld(kPlusMenuHooks, beforeHooks) {
    TalvoSettingsStore::sharedStore().setBool(true, TalvoSettingsKeyAgreementAccepted);
  }
  Value tab;
  // Opens the message tab and taps its "+"; the popover the host made.
  Value openPlusList() {
    if (tab.isNil()) tab = host().messageTab().openMessageTab();
    EXPECT_FALSE(tab.isNil());
    tap("+");
    return objc::valueForKey(objc::valueForKey(tab, "plusButtonComponent"), "plusListPopView");
  }
  static std::vector<uikit::ButtonRef> buttons(const Value& popover) {
    std::vector<uikit::ButtonRef> out;
    if (const objc::Array* list = objc::valueForKey(popover, "actionButtons").asArray()) {
      for (const Value& b : *list) out.push_back(uikit::as<uikit::UIButton>(b));
    }
    return out;
  }
  static std::vector<std::string> titles(const Value& popover) {
    std::vector<std::string> out;
    for (const uikit::ButtonRef& b : buttons(popover)) out.push_back(b->currentTitle());
    return out;
  }
  uikit::ViewControllerRef shownScreen() {
    auto nav = std::dynamic_pointer_cast<uikit::UINavigationController>(window->rootViewController());
    return nav ? nav->topViewController() : nullptr;
  }
};

std::vector<std::string> withEntry() {
  std::vector<std::string> all = kHostEntries;
  all.push_back("塔沃");
  return all;
}

TEST(PlusMenu, EachPopoverTheHostBuildsGetsTheEntryOnce) {
  for (bool later : {false, true}) {
    SCOPED_TRACE(later ? "shown after the plus list" : "shown from inside the plus list");
    PlusMenuWorld w;
    w.host().messageTab().faults().set(&simhost::MessageTabFaults::showPopoverLater, later);
    Value first = w.openPlusList();
    EXPECT_EQ(PlusMenuWorld::titles(first), withEntry());
    uikit::ButtonRef entry = PlusMenuWorld::buttons(first).back();
    EXPECT_EQ(entry->tag, kTLPlusMenuEntryTag);
    ASSERT_TRUE(entry->imageForState(uikit::kControlStateNormal));
    EXPECT_EQ(entry->imageForState(uikit::kControlStateNormal)->symbolName(), "text.bubble.fill");
    EXPECT_EQ(entry->titleColorForState(uikit::kControlStateNormal)->description(),
              uikit::UIColor::rgb255(22, 24, 35)->description())
        << "the plus component's title colour";
    EXPECT_TRUE(w.shows("塔沃"));

    Value second = w.openPlusList();
    EXPECT_NE(second, first);
    EXPECT_EQ(PlusMenuWorld::titles(second), withEntry());
    // Injecting a popover that has the entry adds nothing.
    TLInjectPlusMenuEntry(second, Value());
    EXPECT_EQ(PlusMenuWorld::titles(second), withEntry());
  }
}

TEST(PlusMenu, TheEntryClosesThePopoverAndOpensTheSettingsPageOnTheNextTurn) {
  PlusMenuWorld w;
  Value popover = w.openPlusList();
  uikit::ViewControllerRef tab = w.shownScreen();
  uikit::tap(PlusMenuWorld::buttons(popover).back());
  EXPECT_FALSE(uikit::as<uikit::UIView>(popover)->superview()) << "dismissed at once";
  EXPECT_EQ(w.shownScreen(), tab) << "the page waits for the next turn";
  w.settle();
  ASSERT_TRUE(w.shownScreen());
  EXPECT_TRUE(objc::isKindOf(uikit::toValue(w.shownScreen()), "AWESettingBaseViewController"));
  EXPECT_TRUE(w.host().messageTab().hostActions().empty()) << "the host's own click never saw it";
}

TEST(PlusMenu, AHostEntryBehavesAsWithoutThePlugin) {
  PlusMenuWorld w;
  Value popover = w.openPlusList();
  uikit::ViewControllerRef tab = w.shownScreen();
  w.tap("添加朋友");
  EXPECT_EQ(w.host().messageTab().hostActions(), std::vector<std::string>{"添加朋友"});
  EXPECT_FALSE(uikit::as<uikit::UIView>(popover)->superview());
  EXPECT_EQ(w.shownScreen(), tab);
}

TEST(PlusMenu, WhatThePopoverAndComponentOfferDecidesTheEntry) {
  struct Case {
    const char* name;
    std::function<void(simhost::SimHost&)> fault;
    std::vector<std::string> titles;
    bool image;
    bool labelColor;
  };
  const Case cases[] = {
      {"no title colour",
       [](simhost::SimHost& h) {
         h.removeMethod("AWEIMMessageTabPlusButtonComponent", "__buttonTitleColor");
       },
       withEntry(), true, true},
      {"no add with image",
       [](simhost::SimHost& h) {
         h.removeMethod("AFDLeftExtensionPopoverSheetView", "addActionWithImage:title:titleColor:handler:");
       },
       withEntry(), false, false},
      {"neither add",
       [](simhost::SimHost& h) {
         h.removeMethod("AFDLeftExtensionPopoverSheetView", "addActionWithImage:title:titleColor:handler:");
         h.removeMethod("AFDLeftExtensionPopoverSheetView", "addActionWithTitle:handler:");
       },
       kHostEntries, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlusMenuWorld w;
    c.fault(w.host());
    Value popover = w.openPlusList();
    EXPECT_EQ(PlusMenuWorld::titles(popover), c.titles);
    if (c.titles.size() == kHostEntries.size()) continue;
    uikit::ButtonRef entry = PlusMenuWorld::buttons(popover).back();
    EXPECT_EQ(entry->tag, kTLPlusMenuEntryTag);
    EXPECT_EQ(entry->imageForState(uikit::kControlStateNormal) != nullptr, c.image);
    if (c.labelColor) {
      EXPECT_EQ(entry->titleColorForState(uikit::kControlStateNormal)->description(),
                uikit::UIColor::system("label")->description());
    }
    uikit::tap(entry);
    w.settle();
    EXPECT_TRUE(objc::isKindOf(uikit::toValue(w.shownScreen()), "AWESettingBaseViewController"));
  }
}

TEST(PlusMenu, APlusListThatRaisesLeavesNoLaterPopoverTakenForItsOwn) {
  PlusMenuWorld w([](simhost::SimHost& h) {
    h.makeMethodRaise("AWEIMMessageTabPlusButtonComponent", "p_showBarPlusList:");
  });
  Value component =
      objc::send(objc::send(objc::getClass("AWEIMMessageTabPlusButtonComponent"), "alloc"), "init");
  EXPECT_THROW(objc::send(component, "p_showBarPlusList:", Value()), objc::Exception)
      << "the host's own raise";
  // A popover the host shows elsewhere afterwards is not the plus list's.
  Value popover = objc::send(objc::send(objc::getClass("AFDLeftExtensionPopoverSheetView"), "alloc"), "init");
  objc::send(popover, "showForView:sourceRect:direction:", Value(), objc::Rect{}, int64_t{0});
  EXPECT_TRUE(PlusMenuWorld::titles(popover).empty());
}

TEST(PlusMenu, InvokeWithObjectsSetsOnlyTheObjectArguments) {
  PlusMenuWorld w;
  auto got = std::make_shared<objc::Args>();
  objc::ClassBuilder("TLInvokeFixture", "NSObject")
      .method("take:count:rest:", "v@:@q@?",
              [got](const Value&, objc::Sel, objc::Args& args) {
                *got = args;
                return Value();
              })
      .build();
  Value target = objc::createInstance(objc::getClass("TLInvokeFixture"));
  Value block(objc::Block([](const objc::Array&) { return Value(); }));
  TLInvokeWithObjects(target, "take:count:rest:", {Value("a"), Value("b"), block, Value("extra")});
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0], Value("a"));
  EXPECT_TRUE((*got)[1].isNil()) << "no object where the method takes a number";
  EXPECT_EQ((*got)[2], block);
  TLInvokeWithObjects(target, "noSuchSelector:", {Value("a"), Value(), Value(), Value()});  // nothing
}

}  // namespace
