#include "settings/backup/settings_backup.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "engine/config_list.h"
#include "engine/daily_scheduler.h"
#include "engine/no_send_windows.h"
#include "engine/talvo_manager.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/json.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/associated.h"
#include "platform/uikit/pickers.h"
#include "platform/uikit/uikit.h"
#include "settings/page/top_view_controller.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/picker_delegates.h"
#include "ui/toast.h"

namespace {

// The picker holds its delegate weakly; the delegate lives as long as the picker under this key.
const char kBackupPickerDelegateKey = 0;

constexpr std::string_view kRestoreFailed = "恢复失败: ";

objc::Value optionalString(const std::optional<std::string>& s) {
  return s ? objc::Value(*s) : objc::Value("");
}

objc::Value configObject(const TalvoConfigFields& f) {
  objc::Dictionary d{
      {"userId", optionalString(f.userId)},
      {"username", optionalString(f.username)},
      {"message", optionalString(f.message)},
      {"enabled", f.enabled},
      {"payloadMode", f.payloadMode},
      {"imageRelativePath", optionalString(f.imageRelativePath)},
      {"textMode", f.textMode},
      {"sequenceStart", f.sequenceStart},
  };
  if (f.dateCounterAnchor) d["dateCounterAnchor"] = *f.dateCounterAnchor;
  if (f.dateTimeFormat) d["dateTimeFormat"] = *f.dateTimeFormat;
  return d;
}

foundation::Error refusal(const std::string& what) {
  return {"TalvoSettingsBackup", 1, std::string(kRestoreFailed) + what};
}

// One member of a backup object: missing, or present with a value (JSON null included, as nil).
struct Member {
  bool present = false;
  objc::Value value;
};
Member member(const objc::Dictionary& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end()) return {};
  return {true, found->second};
}

// Whether the settings file and the configuration archive can hold `value` (no NUL inside a text, no null
// inside a collection, ...).
bool storable(const objc::Value& value) {
  return foundation::checkPlistValue(value).ok();
}

// Checks of one object's members; the first fault is kept, with the member's path.
class MemberReader {
 public:
  MemberReader(const objc::Dictionary& object, std::string path) : object_(object), path_(std::move(path)) {}
  const std::optional<std::string>& fault() const { return fault_; }

  std::optional<std::string> string(std::string_view key) {
    Member m = member(object_, key);
    if (!m.present) return std::nullopt;
    const std::string* s = m.value.asString();
    if (!s) {
      fail(key, "不是字符串");
    } else if (!storable(m.value)) {
      fail(key, "含有无法保存的字符");
    } else {
      return *s;
    }
    return std::nullopt;
  }
  // A flag read as the settings store reads one: a bool, a number (non-zero) or a string (boolValue).
  std::optional<bool> boolean(std::string_view key) {
    Member m = member(object_, key);
    if (!m.present) return std::nullopt;
    if (auto b = TalvoSettingsStore::booleanReading(m.value)) return b;
    fail(key, "不是布尔值");
    return std::nullopt;
  }
  std::optional<int64_t> integer(std::string_view key, int64_t low, int64_t high) {
    Member m = member(object_, key);
    if (!m.present) return std::nullopt;
    auto i = m.value.asInt();
    if (!i) {
      fail(key, "不是整数");
    } else if (*i < low || *i > high) {
      fail(key, "超出范围");
    } else {
      return i;
    }
    return std::nullopt;
  }
  void fail(std::string_view key, std::string_view what) {
    if (!fault_) fault_ = path_ + std::string(key) + " " + std::string(what);
  }

 private:
  const objc::Dictionary& object_;
  std::string path_;
  std::optional<std::string> fault_;
};

// An image name from a file names a file of the images folder only: a bare name, nothing that climbs out
// of it or points elsewhere.
bool isBareFileName(const std::string& name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<std::string> readConfig(const objc::Value& element, const std::string& path,
                                      TalvoConfigFields& out) {
  const objc::Dictionary* object = element.asDictionary();
  if (!object) return path + " 不是对象";
  MemberReader r(*object, path + ".");
  // A configuration names its friend, as every way of adding one requires.
  std::optional<std::string> userId = r.string("userId");
  if (!userId && !r.fault()) r.fail("userId", "缺失");
  if (userId && userId->empty()) r.fail("userId", "为空");
  // No name ("" is how a missing one is written) reads back as none, so the friend's id stands in for it.
  std::optional<std::string> username = r.string("username");
  if (username && username->empty()) username.reset();
  TalvoConfigRef made = TalvoConfig::configWithUserId(userId, username, r.string("message").value_or(""),
                                                      r.boolean("enabled").value_or(false));
  out = made->fields();
  if (auto mode = r.integer("payloadMode", TalvoPayloadModeText, TalvoPayloadModeImage))
    out.payloadMode = *mode;
  if (auto mode = r.integer("textMode", TalvoTextModeWhole, TalvoTextModeDailyLine)) out.textMode = *mode;
  if (auto start = r.integer("sequenceStart", INT64_MIN, INT64_MAX))
    out.sequenceStart = TalvoHeldSequenceStart(*start);
  if (auto anchor = r.string("dateCounterAnchor")) out.dateCounterAnchor = *anchor;
  if (auto format = r.string("dateTimeFormat")) out.dateTimeFormat = *format;
  if (auto image = r.string("imageRelativePath")) {
    if (image->empty()) {
      out.imageRelativePath = std::nullopt;
    } else if (isBareFileName(*image)) {
      out.imageRelativePath = *image;
    } else {
      r.fail("imageRelativePath", "不是文件名");
    }
  }
  return r.fault();
}

// The window's hours when it is one the editor could have stored: both hours 0-23 and different.
std::optional<std::string> readWindow(const objc::Value& element, const std::string& path,
                                      std::pair<int64_t, int64_t>& hours) {
  const objc::Dictionary* object = element.asDictionary();
  if (!object) return path + " 不是对象";
  MemberReader r(*object, path + ".");
  std::optional<int64_t> start = r.integer("startHour", 0, 23);
  if (!start && !r.fault()) r.fail("startHour", "缺失");
  std::optional<int64_t> end = r.integer("endHour", 0, 23);
  if (!end && !r.fault()) r.fail("endHour", "缺失");
  r.boolean("enabled");
  // The window is stored as it is: every other member must be a value the settings file can hold.
  for (const auto& [key, value] : *object) {
    if (value.isNil()) r.fail(key, "为空");
  }
  if (r.fault()) return r.fault();
  if (!storable(element)) return path + " 含有无法保存的值";
  if (*start == *end) return path + " 开始与结束时间相同";
  hours = {*start, *end};
  return std::nullopt;
}

void logLeftOut(const std::string& what) {
  foundation::nsLog("[Talvo] 备份未写入" + what);
}

// A stored configuration as the restore reads it back, sending as it sends now. Nothing for one that can
// never send (no user id), which is left out.
std::optional<TalvoConfigFields> exportedConfig(TalvoConfigFields f, const std::string& path) {
  if (!f.userId || f.userId->empty()) {
    logLeftOut(path + ": 没有用户ID，从不发送");
    return std::nullopt;
  }
  // Any text mode but daily random sends the whole text.
  if (f.textMode != TalvoTextModeDailyLine) f.textMode = TalvoTextModeWhole;
  // A payload mode of no kind is never sent: the friend, text and image are kept, as text only and switched
  // off, so that nothing is sent until the user turns it on.
  if (f.payloadMode < TalvoPayloadModeText || f.payloadMode > TalvoPayloadModeImage) {
    logLeftOut(path + ".payloadMode " + std::to_string(f.payloadMode) + ": 从不发送，写为仅文字并关闭");
    f.payloadMode = TalvoPayloadModeText;
    f.enabled = false;
  }
  // A name that is no bare file name is no image the app would send.
  if (f.imageRelativePath && !f.imageRelativePath->empty() && !isBareFileName(*f.imageRelativePath)) {
    logLeftOut(path + ".imageRelativePath: 不是文件名，从不发送");
    f.imageRelativePath.reset();
  }
  return f;
}

// The stored windows as the restore reads them back, each as the send guard applies it: whole hours 0-23
// and a flag. Left out: what the guard never applies (no window, no hours, or hours that cover no hour), and
// a repeat of an earlier window's hours, folded into it (on when either is on). A window over the whole day
// is written as its two halves.
objc::Array exportedWindows(const objc::Value& stored) {
  struct Written {
    int64_t start, end;
    bool enabled;
  };
  std::vector<Written> written;
  std::map<std::pair<int64_t, int64_t>, std::pair<size_t, size_t>> byHours;  // -> written, stored index
  const objc::Array* list = stored.asArray();
  for (size_t i = 0; list && i < list->size(); ++i) {
    std::string path = "noSendTimes[" + std::to_string(i) + "]";
    std::optional<tl::NoSendWindowReading> window = tl::noSendWindowReading((*list)[i]);
    if (!window) {
      logLeftOut(path + ": 没有开始或结束时间，从不生效");
      continue;
    }
    std::array<bool, 24> covered{};
    int count = 0;
    for (int h = 0; h < 24; ++h) {
      covered[h] = tl::noSendWindowCovers(*window, h);
      count += covered[h] ? 1 : 0;
    }
    if (count == 0) {
      logLeftOut(path + ": 不覆盖任何时间，从不生效");
      continue;
    }
    // The covered hours are one run around the clock: from the hour after an uncovered one to the next
    // uncovered one.
    std::vector<std::pair<int64_t, int64_t>> runs = {{0, 12}, {12, 0}};
    if (count < 24) {
      int start = 0;
      while (!covered[start] || covered[(start + 23) % 24]) ++start;
      int end = start;
      while (covered[end]) end = (end + 1) % 24;
      runs = {{start, end}};
    }
    for (const auto& hours : runs) {
      auto [at, added] = byHours.try_emplace(hours, written.size(), i);
      if (added) {
        written.push_back({hours.first, hours.second, window->enabled});
        continue;
      }
      written[at->second.first].enabled |= window->enabled;
      logLeftOut(path + ": 与 noSendTimes[" + std::to_string(at->second.second) + "] 重复");
    }
  }
  objc::Array out;
  for (const Written& w : written)
    out.push_back(objc::Dictionary{{"startHour", w.start}, {"endHour", w.end}, {"enabled", w.enabled}});
  return out;
}

}  // namespace

namespace tl {

objc::Value settingsBackupObject(TalvoSettingsStore& store, const std::vector<TalvoConfigRef>& configs,
                                 objc::Date now) {
  objc::Array configObjects;
  for (size_t i = 0; i < configs.size(); ++i) {
    if (auto fields = exportedConfig(configs[i]->fields(), "configs[" + std::to_string(i) + "]"))
      configObjects.push_back(configObject(*fields));
  }
  static const foundation::DateFormatter kDescription("yyyy-MM-dd HH:mm:ss '+0000'", "en_US_POSIX", "UTC");
  return objc::Dictionary{
      {"talvoEnabled", store.boolForKey(TalvoSettingsKeyEnableTalvo, false)},
      {"idQueryKeyword", store.stringForKey(TalvoSettingsKeyIDQueryKeyword)
                             .value_or(std::string(TalvoSettingsDefaultIDQueryKeyword))},
      {"configs", std::move(configObjects)},
      {"noSendTimes", exportedWindows(store.arrayForKey(TalvoSettingsKeyNoSendTimes))},
      {"backupTime", kDescription.format(now)},
      {"version", kSettingsBackupVersion},
  };
}

foundation::Result<SettingsBackup> readSettingsBackup(std::string_view text) {
  foundation::Result<objc::Value> parsed = foundation::parseJson(text);
  const objc::Dictionary* root = parsed ? parsed->asDictionary() : nullptr;
  if (!root) return foundation::Error{"TalvoSettingsBackup", 0, "备份文件格式错误"};

  SettingsBackup backup;
  MemberReader r(*root, "");
  backup.talvoEnabled = r.boolean("talvoEnabled");
  backup.idQueryKeyword = r.string("idQueryKeyword");
  if (r.fault()) return refusal(*r.fault());

  if (Member configs = member(*root, "configs"); configs.present) {
    const objc::Array* elements = configs.value.asArray();
    if (!elements) return refusal("configs 不是数组");
    backup.configs.emplace();
    for (size_t i = 0; i < elements->size(); ++i) {
      TalvoConfigFields fields;
      if (auto fault = readConfig((*elements)[i], "configs[" + std::to_string(i) + "]", fields)) {
        return refusal(*fault);
      }
      backup.configs->push_back(std::move(fields));
    }
  }
  if (Member windows = member(*root, "noSendTimes"); windows.present) {
    const objc::Array* elements = windows.value.asArray();
    if (!elements) return refusal("noSendTimes 不是数组");
    // No two windows with the same hours, enabled or not, as the editor keeps them.
    std::map<std::pair<int64_t, int64_t>, size_t> seen;
    for (size_t i = 0; i < elements->size(); ++i) {
      std::string path = "noSendTimes[" + std::to_string(i) + "]";
      std::pair<int64_t, int64_t> hours;
      if (auto fault = readWindow((*elements)[i], path, hours)) return refusal(*fault);
      auto [earlier, added] = seen.emplace(hours, i);
      if (!added) return refusal(path + " 与 noSendTimes[" + std::to_string(earlier->second) + "] 重复");
    }
    backup.noSendTimes = *elements;
  }
  return backup;
}

bool applySettingsBackup(const SettingsBackup& backup, TalvoSettingsStore& store, ConfigList& configs) {
  SettingsChanges changes;
  if (backup.talvoEnabled) changes.emplace_back(TalvoSettingsKeyEnableTalvo, *backup.talvoEnabled);
  if (backup.idQueryKeyword) changes.emplace_back(TalvoSettingsKeyIDQueryKeyword, *backup.idQueryKeyword);
  changes.emplace_back(TalvoSettingsKeyNoSendTimes,
                       backup.noSendTimes ? objc::Value(*backup.noSendTimes) : objc::Value());
  if (!backup.configs) return store.setValuesForKeys(changes);
  std::vector<TalvoConfigRef> restored;
  restored.reserve(backup.configs->size());
  for (const TalvoConfigFields& fields : *backup.configs)
    restored.push_back(std::make_shared<TalvoConfig>(fields));
  return configs.replaceAllConfigs(restored, changes);
}

std::string settingsBackupFileName(objc::Date now) {
  static const foundation::DateFormatter kStamp("yyyyMMdd_HHmmss");
  return "塔沃备份_" + kStamp.format(now) + ".json";
}

}  // namespace tl

namespace {

// Presents `picker` with `delegate` kept alive by it; false when nothing can present it.
bool presentPicker(const std::shared_ptr<uikit::UIDocumentPickerViewController>& picker,
                   const std::shared_ptr<TalvoBackupPickerDelegate>& delegate) {
  uikit::ViewControllerRef presenter = TLTopViewController();
  if (!presenter) return false;
  picker->setDelegate(delegate);
  objc::setAssociatedObject(uikit::toValue(picker), &kBackupPickerDelegateKey, uikit::toValue(delegate));
  return presenter->presentViewController(picker, true, {});
}

}  // namespace

void TLExportSettingsBackup() {
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  objc::Date now = foundation::now();
  foundation::Result<std::string> json = foundation::writeJson(
      tl::settingsBackupObject(store, TalvoManager::shared().configs().getAllConfigs(), now),
      {.prettyPrinted = true, .sortedKeys = true});
  if (!json) {
    TalvoToast::showErrorToastWithMessage("备份失败：数据序列化错误");
    return;
  }
  std::filesystem::path file =
      foundation::Sandbox::current().cachesDirectory() / tl::settingsBackupFileName(now);
  if (!foundation::writeFileAtomically(file, objc::Data(json->begin(), json->end()))) {
    TalvoToast::showErrorToastWithMessage("备份失败：无法创建临时文件");
    return;
  }
  auto picker = uikit::UIDocumentPickerViewController::forExportingURLs({uikit::fileURLForPath(file)}, true);
  auto delegate = TalvoBackupPickerDelegate::make();
  delegate->tempFilePath = file.string();
  delegate->completionBlock = [](const std::string&) { TalvoToast::showSuccessToastWithMessage("备份成功"); };
  // Nothing to present it: the file is not offered, so it goes at once.
  if (!presentPicker(picker, delegate)) delegate->cleanupTempFile();
}

void TLShowSettingsBackupImportPicker() {
  auto picker =
      uikit::UIDocumentPickerViewController::forOpeningContentTypes({"public.json", "public.text"}, true);
  picker->allowsMultipleSelection = false;
  auto delegate = TalvoBackupPickerDelegate::make();
  delegate->completionBlock = [](const std::string& url) { TLImportSettingsBackup(url); };
  presentPicker(picker, delegate);
}

void TLImportSettingsBackup(const std::string& url) {
  std::string path = uikit::pathForFileURL(url);
  foundation::Result<objc::Data> data = path.empty() || std::filesystem::path(path).is_relative()
                                            ? foundation::Error{}
                                            : foundation::readFile(path);
  if (!data) {
    TalvoToast::showErrorToastWithMessage("无法读取备份文件");
    return;
  }
  foundation::Result<SettingsBackup> backup =
      tl::readSettingsBackup(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!backup) {
    foundation::nsLog("[Talvo] 备份文件未恢复: " + backup.error().message);
    TalvoToast::showErrorToastWithMessage(backup.error().message);
    return;
  }
  TalvoManager& engine = TalvoManager::shared();
  if (!tl::applySettingsBackup(*backup, TalvoSettingsStore::sharedStore(), engine.configs())) {
    foundation::nsLog("[Talvo] 备份文件未恢复: 设置无法保存");
    TalvoToast::showErrorToastWithMessage(std::string(kRestoreFailed) + "设置无法保存");
    return;
  }
  // The restored configurations are new to the scheduler, offered together as a bulk add offers its own.
  if (backup->configs) engine.scheduler().tl_scheduleSendsForPendingConfigs(engine.configs().getAllConfigs());
  TalvoToast::showSuccessToastWithMessage("配置恢复成功");
}
