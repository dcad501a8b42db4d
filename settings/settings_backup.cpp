/*
 * Settings and message configs are turned into a JSON backup and back. Export builds one object
 * from the store and the config list, writes it to a temporary file in the caches folder and
 * offers that file in a document picker. Import goes the other way: the picker's delegate hands
 * over a URL, the file is read and checked in full into a SettingsBackup, and only then are the
 * store and the config list changed. A refused file therefore leaves the present settings as they
 * were, and the user sees the first fault found as a toast.
 */
#include "settings/settings_backup.h"

#include <filesystem>
#include <memory>

#include "engine/config_list.h"
#include "engine/talvo_manager.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/json.h"
#include "platform/foundation/system_log.h"
#include "platform/objc/associated.h"
#include "platform/uikit/pickers.h"
#include "platform/uikit/uikit.h"
#include "settings/top_view_controller.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/picker_delegates.h"
#include "ui/toast.h"

namespace {

// The picker holds its delegate weakly; the delegate lives as long as the picker under this key.
const char kBackupPickerDelegateKey = 0;

constexpr std::string_view kRestoreFailed = "恢复失败: ";

// An unset text is written as "", so the member is present in the file but can no longer be told
// from an empty one.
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
  // These two are left out when unset, not written as "", so that readConfig finds no member and
  // keeps the default of a new config.
  if (f.dateCounterAnchor) d["dateCounterAnchor"] = *f.dateCounterAnchor;
  if (f.dateTimeFormat) d["dateTimeFormat"] = *f.dateTimeFormat;
  return d;
}

// Code 1 marks a fault in a member, code 0 a text that is not a JSON object. The import shows the
// message unchanged, so the prefix is added here.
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

// Checks of one object's members; the first fault is kept, with the member's path.
class MemberReader {
 public:
  // The object is held by reference and must outlive the reader; the path is put before each key
  // in a fault.
  MemberReader(const objc::Dictionary& object, std::string path) : object_(object), path_(std::move(path)) {}
  const std::optional<std::string>& fault() const { return fault_; }

  // No value means either a missing member, which is allowed, or one of the wrong type, which also
  // sets the fault. Callers must look at fault() before they take the member as missing. The other
  // readers work the same way.
  std::optional<std::string> string(std::string_view key) {
    Member m = member(object_, key);
    if (!m.present) return std::nullopt;
    if (const std::string* s = m.value.asString()) return *s;
    fail(key, "不是字符串");
    return std::nullopt;
  }
  std::optional<bool> boolean(std::string_view key) {
    Member m = member(object_, key);
    if (!m.present) return std::nullopt;
    if (auto b = m.value.asBool()) return b;
    fail(key, "不是布尔值");
    return std::nullopt;
  }
  // Both bounds are allowed values: with 0 and 23, an hour of 23 passes and 24 is out of range.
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
  // With the path "configs[1]." and the key "enabled", the fault starts with "configs[1].enabled".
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
  // The empty test comes first because front() needs a character. Refusing a leading dot covers
  // "." and "..", and also hidden names such as ".a.png"; "a.png" passes.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<std::string> readConfig(const objc::Value& element, const std::string& path,
                                      TalvoConfigFields& out) {
  const objc::Dictionary* object = element.asDictionary();
  if (!object) return path + " 不是对象";
  MemberReader r(*object, path + ".");
  // The config is made the usual way first, so members the file lacks keep a new config's
  // defaults; the reads below overwrite only what is present.
  TalvoConfigRef made =
      TalvoConfig::configWithUserId(r.string("userId").value_or(""), r.string("username").value_or(""),
                                    r.string("message").value_or(""), r.boolean("enabled").value_or(false));
  out = made->fields();
  if (auto mode = r.integer("payloadMode", TalvoPayloadModeText, TalvoPayloadModeImage))
    out.payloadMode = *mode;
  // The full 64-bit range means that only the type is checked here, unlike payloadMode, which must
  // lie between the text and image modes.
  if (auto mode = r.integer("textMode", INT64_MIN, INT64_MAX)) out.textMode = *mode;
  if (auto start = r.integer("sequenceStart", INT64_MIN, INT64_MAX)) out.sequenceStart = *start;
  if (auto anchor = r.string("dateCounterAnchor")) out.dateCounterAnchor = *anchor;
  if (auto format = r.string("dateTimeFormat")) out.dateTimeFormat = *format;
  if (auto image = r.string("imageRelativePath")) {
    // configObject writes "" for a config without an image, so "" turns back into no image here
    // and is not refused as a bad name.
    if (image->empty()) {
      out.imageRelativePath = std::nullopt;
    } else if (isBareFileName(*image)) {
      out.imageRelativePath = *image;
    } else {
      r.fail("imageRelativePath", "不是文件名");
    }
  }
  // After a fault `out` may be partly filled; the caller drops it and refuses the whole file.
  return r.fault();
}

std::optional<std::string> readWindow(const objc::Value& element, const std::string& path) {
  const objc::Dictionary* object = element.asDictionary();
  if (!object) return path + " 不是对象";
  MemberReader r(*object, path + ".");
  // Both hours are required. The reader gives no value for a missing hour and for a bad one alike,
  // and the fault tells them apart: 24 is reported as out of range, an absent hour as missing. The
  // two hours are not compared, so 22 to 7 passes.
  if (!r.integer("startHour", 0, 23) && !r.fault()) r.fail("startHour", "缺失");
  if (!r.integer("endHour", 0, 23) && !r.fault()) r.fail("endHour", "缺失");
  // Called for its fault alone: the member may be missing, but when present it must be a boolean.
  r.boolean("enabled");
  // The window is stored as it is: every other member must be a value the settings file can hold.
  for (const auto& [key, value] : *object) {
    if (value.isNil()) r.fail(key, "为空");
  }
  return r.fault();
}

}  // namespace

namespace tl {

objc::Value settingsBackupObject(TalvoSettingsStore& store, const std::vector<TalvoConfigRef>& configs,
                                 objc::Date now) {
  objc::Array configObjects;
  for (const TalvoConfigRef& config : configs) configObjects.push_back(configObject(config->fields()));
  // Anything but an array, a setting never stored included, is written as an empty array below.
  objc::Value windows = store.arrayForKey(TalvoSettingsKeyNoSendTimes);
  // The quoted +0000 is literal text and true only because the formatter is fixed to UTC: 14:05:09
  // at UTC+8 is written as 06:05:09 +0000. Restoring reads neither this time nor the version.
  static const foundation::DateFormatter kDescription("yyyy-MM-dd HH:mm:ss '+0000'", "en_US_POSIX", "UTC");
  return objc::Dictionary{
      {"talvoEnabled", store.boolForKey(TalvoSettingsKeyEnableTalvo, false)},
      {"idQueryKeyword", store.stringForKey(TalvoSettingsKeyIDQueryKeyword)
                             .value_or(std::string(TalvoSettingsDefaultIDQueryKeyword))},
      {"configs", std::move(configObjects)},
      {"noSendTimes", windows.asArray() ? windows : objc::Value(objc::Array{})},
      {"backupTime", kDescription.format(now)},
      {"version", kSettingsBackupVersion},
  };
}

foundation::Result<SettingsBackup> readSettingsBackup(std::string_view text) {
  foundation::Result<objc::Value> parsed = foundation::parseJson(text);
  // This points into `parsed`, which has to stay alive while the members are read.
  const objc::Dictionary* root = parsed ? parsed->asDictionary() : nullptr;
  if (!root) return foundation::Error{"TalvoSettingsBackup", 0, "备份文件格式错误"};

  SettingsBackup backup;
  MemberReader r(*root, "");
  // Each top-level member is optional, so {} is accepted and gives a backup with nothing set.
  backup.talvoEnabled = r.boolean("talvoEnabled");
  backup.idQueryKeyword = r.string("idQueryKeyword");
  if (r.fault()) return refusal(*r.fault());

  if (Member configs = member(*root, "configs"); configs.present) {
    const objc::Array* elements = configs.value.asArray();
    if (!elements) return refusal("configs 不是数组");
    // The list is made before the loop so that an empty array counts as present: "configs": []
    // restores to no configs, while a missing member leaves the present ones alone.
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
    for (size_t i = 0; i < elements->size(); ++i) {
      if (auto fault = readWindow((*elements)[i], "noSendTimes[" + std::to_string(i) + "]")) {
        return refusal(*fault);
      }
    }
    // The windows are taken over whole, members this code does not know included, once each of
    // them has passed.
    backup.noSendTimes = *elements;
  }
  return backup;
}

void applySettingsBackup(const SettingsBackup& backup, TalvoSettingsStore& store, ConfigList& configs) {
  if (backup.talvoEnabled) store.setBool(*backup.talvoEnabled, TalvoSettingsKeyEnableTalvo);
  if (backup.idQueryKeyword) store.setString(*backup.idQueryKeyword, TalvoSettingsKeyIDQueryKeyword);
  if (backup.configs) {
    // The file's configs replace the present list and are not merged into it.
    configs.clearAllConfigs();
    for (const TalvoConfigFields& fields : *backup.configs) {
      configs.addTalvoConfig(std::make_shared<TalvoConfig>(fields));
    }
  }
  // Unlike the members above, missing windows are not skipped: the store is handed nil in place of
  // its present value.
  store.setArray(backup.noSendTimes ? objc::Value(*backup.noSendTimes) : objc::Value(),
                 TalvoSettingsKeyNoSendTimes);
}

std::string settingsBackupFileName(objc::Date now) {
  // Fixed-width fields from the year down to the second make the names sort by time.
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
  // The delegate is set and tied to the picker before presenting, since the caller's own reference
  // ends soon after and the picker's weak one would not keep it.
  picker->setDelegate(delegate);
  objc::setAssociatedObject(uikit::toValue(picker), &kBackupPickerDelegateKey, uikit::toValue(delegate));
  return presenter->presentViewController(picker, true, {});
}

}  // namespace

void TLExportSettingsBackup() {
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  // One moment serves both the time inside the backup and the file name.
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
  // The delegate needs the path to remove the file. The picker exports a copy, so this one stays
  // in the caches folder until it is cleaned up.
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
  // The picker is asked for a copy, so the URL names a file the app can read without
  // security-scoped access.
  delegate->completionBlock = [](const std::string& url) { TLImportSettingsBackup(url); };
  // The result can be ignored: without a presenter no picker appears, and no file has been written
  // that would need removing.
  presentPicker(picker, delegate);
}

void TLImportSettingsBackup(const std::string& url) {
  std::string path = uikit::pathForFileURL(url);
  // An empty or relative path is turned into an error before any read, as a relative one would
  // depend on the process's working directory. It ends in the same toast as a failed read.
  foundation::Result<objc::Data> data = path.empty() || std::filesystem::path(path).is_relative()
                                            ? foundation::Error{}
                                            : foundation::readFile(path);
  if (!data) {
    TalvoToast::showErrorToastWithMessage("无法读取备份文件");
    return;
  }
  // The view shares the bytes of `data` without copying them, so `data` must live until the parse
  // is done.
  foundation::Result<SettingsBackup> backup =
      tl::readSettingsBackup(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!backup) {
    foundation::nsLog("[Talvo] 备份文件未恢复: " + backup.error().message);
    TalvoToast::showErrorToastWithMessage(backup.error().message);
    return;
  }
  tl::applySettingsBackup(*backup, TalvoSettingsStore::sharedStore(), TalvoManager::shared().configs());
  TalvoToast::showSuccessToastWithMessage("配置恢复成功");
}
