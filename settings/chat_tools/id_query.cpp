/*
 * Watches the text and conversation id given to outgoing messages and opens a dialog of ids when
 * the text equals the keyword. The content and conversation setters post what they saw to the main
 * queue, where one shared memory keeps it, and the message-type setters post the test that reads
 * it. A message can therefore match only if its type is set after its text and conversation. From
 * the dialog the user copies the ids or goes on to a form that stores a configuration. The view
 * controller lookup shares none of this state and answers directly on the calling thread.
 */
#include "settings/chat_tools/id_query.h"

#include <memory>
#include <vector>

#include "engine/talvo_config.h"
#include "engine/talvo_manager.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"
#include "platform/objc/guarded.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/pasteboard.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "settings/page/settings_page_details.h"
#include "settings/page/settings_page_screens.h"
#include "store/settings_store.h"
#include "ui/input_dialog.h"
#include "ui/message_dialog.h"
#include "ui/toast.h"

namespace {

using objc::Value;

// The last text and conversation id the outgoing message classes were given. Main queue only.
struct IdQueryMemory {
  dispatch::QueueChecker mainQueue = dispatch::QueueChecker::main();
  // An empty optional means nothing was seen since the last match. Each value is replaced on its
  // own by its setter, and both stay as they are when a keyword test fails.
  std::optional<std::string> TLLastSentText;
  std::optional<std::string> TLLastConversationId;
};

IdQueryMemory& memory() {
  return platform::Process::current().singleton<IdQueryMemory>(
      [] { return std::make_unique<IdQueryMemory>(); });
}

// Runs `change` on the memory, on the main queue, after what the host handed over before.
template <class F>
void onMainQueue(F change) {
  // Posted without waiting, so the host's thread is not held up. `change` is moved into the block
  // because the hook that made it has usually returned by the time it runs, so it must own what it
  // captures.
  dispatch::async(dispatch::mainQueue(), [change = std::move(change)] {
    IdQueryMemory& m = memory();
    if (m.mainQueue.check("id query memory")) change(m);
  });
}

void keywordTest(bool quickAdd) {
  onMainQueue([quickAdd](IdQueryMemory& m) {
    // With only one of the two seen, the test leaves it in place, so a later message-type call can
    // still match once the other arrives.
    if (!m.TLLastSentText || !m.TLLastConversationId) return;
    // Read at each test, so a changed keyword setting counts from the next message on.
    std::string word = tl::idQueryKeyword(TalvoSettingsStore::sharedStore());
    if (*m.TLLastSentText != word) return;
    std::string idText = TLIdTextForConversationId(m.TLLastConversationId);
    // Cleared only after the id text was built from the conversation id, and before the dialog
    // opens. When both message-type setters post a test for one message, the second finds nothing
    // here, so the first to run decides whether the quick-add row appears.
    m.TLLastSentText.reset();
    m.TLLastConversationId.reset();
    TLShowUserIdInfoDialog(word, idText, quickAdd);
  });
}

Value firstArgument(const objc::Args& args) {
  return args.empty() ? Value() : args[0];
}

void copyToPasteboard(const std::string& text, std::string_view toast) {
  uikit::UIPasteboard::generalPasteboard()->setString(text);
  TalvoToast::showSuccessToastWithMessage(toast);
}

// The part of the id text at `index` when it splits at ":" into two or more parts.
std::optional<std::string> idPart(const std::string& idText, size_t index) {
  // The check for two parts covers indexes 0 and 1, the ones the copy rows use; a larger index
  // would need a check of its own.
  std::vector<std::string> parts = foundation::split(idText, ":");
  if (parts.size() < 2) return std::nullopt;
  return parts[index];
}

}  // namespace

std::string TLIdTextForConversationId(const std::optional<std::string>& conversationId) {
  if (!conversationId) return std::string(kTLNoIdText);
  std::vector<std::string> parts = foundation::split(*conversationId, ":");
  // "0:1:1001:2001" splits into "0", "1", "1001" and "2001" and gives "1001:2001". A fifth part is
  // ignored, while "0:1:1001" has too few parts and ends as kTLNoIdText.
  if (parts.size() >= 4 && conversationId->starts_with("0:1:")) return parts[2] + ":" + parts[3];
  if (parts.size() == 1) return *conversationId;
  return std::string(kTLNoIdText);
}

void TLShowUserIdInfoDialog(const std::string& keyword, const std::string& idText, bool quickAdd) {
  // The rows run after this function has returned, so each captures its own copy of the id text.
  std::vector<TalvoDialogAction> actions = {
      TalvoDialogAction::actionWithTitle("复制完整ID",
                                         [idText] { copyToPasteboard(idText, "ID已复制到剪贴板"); }),
      TalvoDialogAction::actionWithTitle("复制UID",
                                         [idText] {
                                           // A group chat's id and kTLNoIdText have no ":", so for
                                           // them this row and the next leave the pasteboard alone
                                           // and show no toast.
                                           if (auto uid = idPart(idText, 0))
                                             copyToPasteboard(*uid, "UID已复制到剪贴板");
                                         }),
      TalvoDialogAction::actionWithTitle("复制会话ID",
                                         [idText] {
                                           if (auto second = idPart(idText, 1))
                                             copyToPasteboard(*second, "会话ID已复制到剪贴板");
                                         }),
  };
  if (quickAdd) {
    actions.push_back(TalvoDialogAction::actionWithTitle(
        "快速添加配置", [idText] { showQuickAddConfigDialogWithUserId(idText); }));
  }
  TalvoAboutDialogView::showWithTitle(
      "用户ID信息",
      foundation::formatv("触发关键词：%@\n\n完整ID：\n%@\n\n格式：UID:会话ID", keyword, idText), actions,
      "关闭", {});
}

void showQuickAddConfigDialogWithUserId(const std::optional<std::string>& userId) {
  std::string id = userId.value_or("");
  auto form = TalvoFormInputView::initWithTitle(
      "快速添加塔沃配置", foundation::formatv("✅ 已自动填充用户ID\n\n%@", id),
      {TalvoFormFieldSpec::fieldWithPlaceholder("完整ID (UID:会话ID)", id, uikit::KeyboardType::Default),
       TalvoFormFieldSpec::fieldWithPlaceholder("用户名（显示用）", std::nullopt,
                                                uikit::KeyboardType::Default),
       TalvoFormFieldSpec::fieldWithPlaceholder("消息内容", std::nullopt, uikit::KeyboardType::Default)},
      "添加配置");
  form->onConfirm = [](const std::vector<std::string>& texts) {
    // A missing field reads as empty, so a list that is too short ends in the refusal below
    // instead of an out-of-range read.
    auto text = [&](size_t i) { return i < texts.size() ? texts[i] : std::string(); };
    std::string typedId = text(0), name = text(1), message = text(2);
    // The dialog's placeholder for a chat without ids is no id either.
    if (typedId.empty() || message.empty() || typedId == kTLNoIdText) {
      TalvoToast::showErrorToastWithMessage("请填写用户ID和消息内容");
      return;
    }
    // An empty name is allowed and falls back to the id: "2001" with no name is stored with the
    // user name "2001".
    TalvoManager::shared().configs().addTalvoConfig(
        TalvoConfig::configWithUserId(typedId, name.empty() ? typedId : name, message, true));
    TalvoToast::showSuccessToastWithMessage("配置添加成功");
    tl::showConfigurationList();
  };
  form->show();
}

Value TLHookedTemplateSetContent(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                 objc::Args& args) {
  Value result = previous.callPrevious(self, cmd, args);
  objc::guarded([&] {
    Value content = firstArgument(args);
    std::optional<std::string> text;
    // A dictionary counts only through a non-empty "text", while a plain string is taken as it is,
    // even when empty. For other kinds `text` stays unset and the remembered text is kept.
    if (content.asDictionary()) {
      if (const std::string* t = content["text"].asString(); t && !t->empty()) text = *t;
    } else if (const std::string* t = content.asString()) {
      text = *t;
    }
    if (text) onMainQueue([text = *text](IdQueryMemory& m) { m.TLLastSentText = text; });
  });
  return result;
}

Value TLHookedTemplateSetConversation(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                      objc::Args& args) {
  Value result = previous.callPrevious(self, cmd, args);
  objc::guarded([&] {
    // The id is copied into the block. An argument that is not a string leaves the last
    // conversation id in place.
    if (const std::string* id = firstArgument(args).asString())
      onMainQueue([id = *id](IdQueryMemory& m) { m.TLLastConversationId = id; });
  });
  return result;
}

Value TLHookedTemplateSetMessageType(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                     objc::Args& args) {
  Value result = previous.callPrevious(self, cmd, args);
  objc::guarded([] { keywordTest(true); });
  return result;
}

Value TLHookedSendMessageSetMessageType(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                                        objc::Args& args) {
  Value result = previous.callPrevious(self, cmd, args);
  // This class has no hooks that record text or conversation, so the test relies on what the
  // template's setters remembered.
  objc::guarded([] { keywordTest(false); });
  return result;
}

Value TLHookedSendMessageTopViewController(const tl::host::HookSlot&, const Value&, objc::Sel, objc::Args&) {
  // The caller needs the value at once, so it is worked out on the calling thread. Handing this to
  // the main queue and waiting would deadlock whenever the main thread is itself waiting for the
  // caller.
  return objc::guarded([]() -> Value {
    uikit::ApplicationRef app = uikit::UIApplication::sharedApplication();
    if (!app) return {};
    for (const uikit::WindowSceneRef& scene : app->connectedScenes()) {
      for (const uikit::WindowRef& window : scene->windows()) {
        if (!window->isKeyWindow()) continue;
        // The first key window settles the answer, even when it has no root. From a root that
        // presents a sheet, which in turn presents an alert, the loop ends at the alert.
        uikit::ViewControllerRef top = window->rootViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return uikit::toValue(top);
      }
    }
    return {};
  });
}
