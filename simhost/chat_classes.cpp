#include "simhost/chat_classes.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/application.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/pasteboard.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "simhost/user_classes.h"

namespace simhost {

using objc::Args;
using objc::Sel;
using objc::Value;

namespace {

constexpr int64_t kTextMessageType = 7;

// The argument position of a selector's keyword ("onCell" of "a:b:onCell:" is 2); none when absent.
std::optional<size_t> keywordIndex(std::string_view selector, std::string_view keyword) {
  std::vector<std::string> parts = foundation::split(selector, ":");
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == keyword) return i;
  }
  return std::nullopt;
}

Value menuItem(const std::string& title, objc::Block action) {
  Value item = objc::createInstance(objc::getClass("AWEIMCustomMenuModel"));
  if (item.isNil()) return item;
  objc::send(item, "setTitle:", title);
  objc::send(item, "setTrackerName:", title);
  objc::send(item, "setWillPerformMenuActionSelectorBlock:", Value(std::move(action)));
  return item;
}

// The key window's root view controller and what it presents, to the end.
Value topOfKeyWindow() {
  uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
  uikit::ViewControllerRef top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return uikit::toValue(top);
}

}  // namespace

struct ChatClasses::State {
  std::shared_ptr<World> world;
  const HostClasses* classes = nullptr;
  mutable std::mutex mutex;
  FaultSettings<ChatFaults> faults;
  std::optional<std::string> open;
  std::map<std::string, Value> cells;  // by message id, one per bubble
  Value component;
  std::weak_ptr<uikit::UIView> menuView;
  std::vector<ShownMenu> shown;

  std::optional<std::string> openId() const {
    std::lock_guard lock(mutex);
    return open;
  }

  // The chat's conversation object, with the peer of a one-to-one chat.
  Value conversationObject(const Conversation& chat) {
    Value conversation = classes->conversationObject(chat.id);
    if (conversation.isNil() || chat.isGroup()) return conversation;
    int64_t me = world->account().userId;
    int64_t peer = chat.firstUserId == me ? chat.secondUserId : chat.firstUserId;
    // Through the setters, so that a host without the property has no such key.
    objc::sendIfResponds(conversation, "setPeerUserID:", std::to_string(peer));
    if (const Friend* user = world->findUser(peer))
      objc::sendIfResponds(conversation, "setPeerUser:", makeUserObject(*user));
    return conversation;
  }

  void closeMenu() {
    std::shared_ptr<uikit::UIView> view;
    {
      std::lock_guard lock(mutex);
      view = menuView.lock();
      menuView.reset();
    }
    if (view) view->removeFromSuperview();
  }

  // The menu of `items` over the key window: a button an item; a tap closes the menu, then runs the item.
  void showMenu(const Value& items) {
    closeMenu();
    uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
    if (!window) return;
    auto view = uikit::make<uikit::UIView>();
    if (const objc::Array* list = items.asArray()) {
      for (const Value& item : *list) {
        if (!objc::isKindOf(item, "AWEIMCustomMenuModel")) continue;
        auto button = uikit::UIButton::withType(uikit::UIButton::Type::System);
        button->setTitle(objc::valueForKey(item, "title").stringOr(""));
        std::weak_ptr<State> weak = selfRef;
        button->addAction(uikit::kControlEventTouchUpInside, [weak, item] {
          if (auto s = weak.lock()) s->closeMenu();
          objc::guarded([&] { objc::valueForKey(item, "willPerformMenuActionSelectorBlock").call(); });
        });
        view->addSubview(button);
      }
    }
    window->addSubview(view);
    std::lock_guard lock(mutex);
    menuView = view;
  }

  std::weak_ptr<State> selfRef;
};

const std::vector<std::string>& ChatClasses::menuSelectors() {
  static const std::vector<std::string> kSelectors = {
      "msg_showMenuForBubbleFrameInScreen:tapLocationInScreen:menuItemList:moreEmoticon:onCell:extra:",
      "msg_showMenuForBubbleFrameInScreen:tapLocationInScreen:menuItemList:menuPanelOptions:moreEmoticon:"
      "onCell:extra:",
      "msg_showMenuForBubbleFrameInScreen:highLocationInScreen:lowLocationInScreen:tryHighLocationFirst:"
      "menuItemList:menuPanelOptions:onCell:extra:",
  };
  return kSelectors;
}

ChatClasses::ChatClasses(std::shared_ptr<World> world, const HostClasses& classes)
    : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
  state_->classes = &classes;
  state_->selfRef = state_;
}

bool ChatClasses::install() {
  uikit::ensureInstalled();
  std::shared_ptr<State> s = state_;
  bool ok = objc::ClassBuilder("TIMXSenderMessageTemplate", "NSObject")
                .property("conversation")
                .property("content")
                .property("messageType", "q")
                .build() != nullptr;
  ok &= objc::ClassBuilder("TIMXOSendMessage", "NSObject")
            .property("messageTemplate")
            .property("messageType", "q")
            .method("topViewController", "@@:", [](const Value&, Sel, Args&) { return topOfKeyWindow(); })
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWEIMCustomMenuModel", "NSObject")
            .property("title")
            .property("imageName")
            .property("trackerName")
            .property("willPerformMenuActionSelectorBlock", "@?")
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWEIMMessageCellContext", "NSObject").property("conversation").build() != nullptr;
  ok &= objc::ClassBuilder("AWEIMMessageCell", "NSObject")
            .property("message")
            .property("menuItemList")
            .property("conversationIdentifier")
            .method("currentContext", "@@:",
                    [s](const Value& self, Sel, Args&) -> Value {
                      std::string id = objc::valueForKey(self, "conversationIdentifier").stringOr("");
                      const Conversation* chat = s->world->findConversation(id);
                      if (!chat) return {};
                      Value context = objc::createInstance(objc::getClass("AWEIMMessageCellContext"));
                      objc::setValueForKey(context, "conversation", s->conversationObject(*chat));
                      return context;
                    })
            .build() != nullptr;
  if (objc::Class* conversation = objc::getClass("AWEIMMessageConversation")) {
    ok &= objc::ClassBuilder::extend(conversation)
              .property("peerUserID")
              .property("peerUser")
              .classMethod("peerUidOfSingleChatConversationId:", "@@:@",
                           [s](const Value&, Sel, Args& args) -> Value {
                             std::vector<std::string> parts =
                                 foundation::split(objc::argument(args, 0).stringOr(""), ":");
                             if (parts.size() != 4 || parts[0] != "0" || parts[1] != "1") return {};
                             std::string me = std::to_string(s->world->account().userId);
                             return Value(parts[2] == me ? parts[3] : parts[2]);
                           })
              .build() != nullptr;
  }
  objc::ClassBuilder component("AWEIMCustomMenuComponent", "NSObject");
  const char* kTypes[] = {"v@:{CGRect={CGPoint=dd}{CGSize=dd}}{CGPoint=dd}@B@@",
                          "v@:{CGRect={CGPoint=dd}{CGSize=dd}}{CGPoint=dd}@qB@@",
                          "v@:{CGRect={CGPoint=dd}{CGSize=dd}}{CGPoint=dd}{CGPoint=dd}B@q@@"};
  for (size_t i = 0; i < menuSelectors().size(); ++i) {
    const std::string& selector = menuSelectors()[i];
    size_t listAt = *keywordIndex(selector, "menuItemList");
    size_t cellAt = *keywordIndex(selector, "onCell");
    component.method(selector, kTypes[i], [s, selector, listAt, cellAt](const Value&, Sel, Args& args) {
      Value list = objc::argument(args, listAt);
      Value cell = objc::argument(args, cellAt);
      {
        std::lock_guard lock(s->mutex);
        s->shown.push_back({selector, args});
      }
      if (objc::ObjectRef o = cell.asObject()) o->setIvar("_menuItemList", list);
      s->showMenu(list);
      return Value();
    });
  }
  ok &= component.build() != nullptr;
  return ok;
}

bool ChatClasses::openChat(const std::string& conversationId) {
  if (!state_->world->findConversation(conversationId)) return false;
  state_->closeMenu();
  std::lock_guard lock(state_->mutex);
  state_->open = conversationId;
  return true;
}

void ChatClasses::closeChat() {
  state_->closeMenu();
  std::lock_guard lock(state_->mutex);
  state_->open.reset();
}

std::optional<std::string> ChatClasses::openConversation() const {
  return state_->openId();
}

bool ChatClasses::sendText(const std::string& text, std::optional<MessageTypeRoad> road) {
  std::optional<std::string> id = state_->openId();
  if (!id) return false;
  std::shared_ptr<State> s = state_;
  dispatch::async(dispatch::globalQueue(), [s, id = *id, text, road = road.value_or(s->faults.get().road)] {
    objc::guarded([&] {
      Value message = objc::createInstance(objc::getClass("TIMXSenderMessageTemplate"));
      objc::send(message, "setConversation:", id);
      objc::send(message, "setContent:", Value(objc::Dictionary{{"text", Value(text)}}));
      if (road != MessageTypeRoad::SendMessageOnly) objc::send(message, "setMessageType:", kTextMessageType);
      Value sent = objc::createInstance(objc::getClass("TIMXOSendMessage"));
      objc::send(sent, "setMessageTemplate:", message);
      if (road != MessageTypeRoad::TemplateOnly) objc::send(sent, "setMessageType:", kTextMessageType);
    });
    dispatch::async(dispatch::mainQueue(), [s, id, text] {
      s->world->addMessage(id, s->world->account().userId, MessageType::Text, {{"text", Value(text)}},
                           foundation::now().secondsSince1970);
    });
  });
  return true;
}

Value ChatClasses::cellForMessage(const std::string& text) {
  std::optional<std::string> id = state_->openId();
  const Conversation* chat = id ? state_->world->findConversation(*id) : nullptr;
  if (!chat) return {};
  for (auto it = chat->messages.rbegin(); it != chat->messages.rend(); ++it) {
    auto shown = it->content.find("text");
    if (shown == it->content.end() || shown->second.stringOr() != text) continue;
    std::lock_guard lock(state_->mutex);
    Value& cell = state_->cells[chat->id + "#" + it->id];
    if (cell.isNil()) {
      cell = objc::createInstance(objc::getClass("AWEIMMessageCell"));
      if (objc::ObjectRef o = cell.asObject()) {
        o->setIvar("_message", Value(text));
        o->setIvar("_conversationIdentifier", Value(chat->id));
      }
    }
    return cell;
  }
  return {};
}

bool ChatClasses::longPressMessage(const std::string& text) {
  Value cell = cellForMessage(text);
  if (cell.isNil()) return false;
  Value list = objc::valueForKey(cell, "menuItemList");
  if (list.isNil()) {
    list = Value::array({menuItem("复制",
                                  [text](const objc::Array&) {
                                    uikit::UIPasteboard::generalPasteboard()->setString(text);
                                    return Value();
                                  }),
                         menuItem("回复", [](const objc::Array&) { return Value(); })});
  }
  Value component;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->component.isNil())
      state_->component = objc::createInstance(objc::getClass("AWEIMCustomMenuComponent"));
    component = state_->component;
  }
  objc::Rect frame{{16, 400}, {240, 44}};
  objc::Point tap{120, 420};
  Args args;
  switch (state_->faults.get().menuVariant) {
    case 2:
      args = {frame, tap, list, Value(int64_t{0}), false, cell, Value()};
      break;
    case 3:
      args = {frame, tap, objc::Point{120, 444}, true, list, Value(int64_t{0}), cell, Value()};
      break;
    default:
      args = {frame, tap, list, false, cell, Value()};
      break;
  }
  size_t variant = static_cast<size_t>(std::clamp(state_->faults.get().menuVariant, 1, 3)) - 1;
  objc::guarded([&] { objc::send(component, objc::sel(menuSelectors()[variant]), args); });
  return true;
}

std::vector<std::string> ChatClasses::shownMenuTitles() const {
  std::shared_ptr<uikit::UIView> view;
  {
    std::lock_guard lock(state_->mutex);
    view = state_->menuView.lock();
  }
  std::vector<std::string> titles;
  if (!view || !view->superview()) return titles;
  for (const uikit::ViewRef& child : view->subviews()) titles.push_back(child->displayText());
  return titles;
}

std::vector<ShownMenu> ChatClasses::shownMenus() const {
  std::lock_guard lock(state_->mutex);
  return state_->shown;
}

FaultSettings<ChatFaults>& ChatClasses::faults() {
  return state_->faults;
}

}  // namespace simhost
