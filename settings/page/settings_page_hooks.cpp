/*
 * Replaces three answers of the host's settings classes and builds the plugin's entry section. A
 * read of the section list runs the previous implementation, scans the headers in its answer, and
 * copies the list with the entry in front when the headers call for it. An unreadable header or an
 * entry that can't be made sends the host's list back unchanged.
 */
#include "settings/page/settings_page_hooks.h"

#include <optional>

#include "platform/objc/associated.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/uikit/uikit.h"
#include "settings/page/native_settings_page.h"
#include "settings/page/settings_page_details.h"
#include "settings/page/settings_page_model.h"

using objc::Value;

namespace tl {
namespace {

struct Headers {
  bool hasPluginSection = false;
  bool hasAccountSection = false;
};

// Nothing when a header cannot be read.
std::optional<Headers> readHeaders(const objc::Array& sections) {
  // One guard covers the whole loop, so a raise on a later header also discards what the earlier
  // ones showed.
  return objc::guarded([&]() -> std::optional<Headers> {
    Headers h;
    for (const Value& section : sections) {
      Value header = objc::valueForKey(section, "sectionHeaderTitle");
      const std::string* text = header.asString();
      if (!text) continue;
      if (*text == "塔沃") h.hasPluginSection = true;
      if (*text == "账号") h.hasAccountSection = true;
    }
    return h;
  });
}

Value entrySection(const Value& viewModel) {
  // The tap handler holds the view model weakly, so the entry row can't keep it alive, and looks
  // up controllerDelegate at the time of the tap.
  objc::WeakRef weakModel(viewModel);
  SettingsRowContent row;
  row.identifier = "TalvoPluginMainSettings";
  row.title = "塔沃";
  row.subTitle.reset();
  row.detail = std::string(kSettingsPageVersion);
  row.icon = "ic_msg_outlined_20";
  row.colorStyle = 2;
  // Row content starts with a switch state of false; clearing it leaves isSwitchOn unset on this
  // tap row.
  row.switchOn.reset();
  row.tapped = [weakModel] {
    Value model = weakModel.lock();
    Value delegate = model.isNil()
                         ? Value()
                         : objc::guarded([&] { return objc::valueForKey(model, "controllerDelegate"); });
    TLBuildAndPushNativeSettingsPage(uikit::as<uikit::UIViewController>(delegate));
  };
  Value model = makeSettingsRow(row);
  if (model.isNil()) return {};
  return makeSettingsSection("塔沃", std::nullopt, {model});
}

}  // namespace

Value withSettingsEntry(const Value& sections, const Value& viewModel) {
  const objc::Array* list = sections.asArray();
  if (!list) return sections;
  std::optional<Headers> headers = readHeaders(*list);
  if (!headers || headers->hasPluginSection || !headers->hasAccountSection) return sections;
  Value entry = entrySection(viewModel);
  if (entry.isNil()) return sections;
  // A new array is filled, so the host's list keeps its contents and a later read starts from the
  // same headers.
  objc::Array out;
  out.reserve(list->size() + 1);
  out.push_back(entry);
  out.insert(out.end(), list->begin(), list->end());
  return Value(std::move(out));
}

}  // namespace tl

Value TLHookedUseCardUIStyle(const tl::host::HookSlot&, const Value&, objc::Sel, objc::Args&) {
  return Value(true);
}

Value TLHookedSettingViewModel(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                               objc::Args& args) {
  Value own = objc::guarded([&] { return previous.callPrevious(self, cmd, args); });
  // The attached model is looked up only when the host's own answer is nil or raised.
  if (!own.isNil()) return own;
  return objc::guarded([&] { return objc::getAssociatedObject(self, &kViewModelKey); });
}

Value TLHookedSectionDataArray(const tl::host::HookSlot& previous, const Value& self, objc::Sel cmd,
                               objc::Args& args) {
  // After a raise `sections` is nil, which withSettingsEntry hands back as it came.
  Value sections = objc::guarded([&] { return previous.callPrevious(self, cmd, args); });
  return tl::withSettingsEntry(sections, self);
}
