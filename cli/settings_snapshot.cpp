/*
 * Reads a settings plist from disk into a form that can be written as JSON. readSettingsSnapshot
 * converts the whole dictionary with jsonReady, then separately decodes the archived
 * configurations into readable fields. A file that cannot be used is reported in the snapshot's
 * error.
 */
#include "cli/settings_snapshot.h"

#include "engine/config_list.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/plist.h"
#include "platform/process.h"
#include "store/settings_keys.h"

namespace cli {

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes, with = for bytes that are
// not there. The single byte 0x4D gives n = 0x4D0000, indexes 19 and 16, and so "TQ==".
std::string base64Encode(const objc::Data& data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t n = uint32_t(data[i]) << 16;
    if (i + 1 < data.size()) n |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= data[i + 2];
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < data.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

// Works through arrays and dictionaries recursively. Data becomes base64 and dates become text in
// the given zone, so the same file reads differently under another zone; other values pass
// unchanged.
objc::Value jsonReady(const objc::Value& value, const std::string& zone) {
  if (const objc::Data* d = value.asData()) return objc::Value(base64Encode(*d));
  if (std::optional<objc::Date> date = value.asDate()) {
    return objc::Value(foundation::DateFormatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", zone).format(*date));
  }
  if (const objc::Array* a = value.asArray()) {
    objc::Array out;
    for (const objc::Value& item : *a) out.push_back(jsonReady(item, zone));
    return objc::Value(std::move(out));
  }
  if (const objc::Dictionary* d = value.asDictionary()) {
    objc::Dictionary out;
    for (const auto& [key, item] : *d) out.emplace(key, jsonReady(item, zone));
    return objc::Value(std::move(out));
  }
  return value;
}

namespace {

objc::Value text(const std::optional<std::string>& s) {
  return s ? objc::Value(*s) : objc::Value();
}

objc::Value configFields(const TalvoConfigFields& f) {
  objc::Dictionary d{{"enabled", objc::Value(f.enabled)},
                     {"payloadMode", objc::Value(f.payloadMode)},
                     {"textMode", objc::Value(f.textMode)},
                     {"sequenceStart", objc::Value(f.sequenceStart)}};
  // An absent optional gets no key at all, not a null; the four fields above are in every entry.
  auto put = [&](const char* key, const std::optional<std::string>& s) {
    if (s) d.emplace(key, text(s));
  };
  put("userId", f.userId);
  put("username", f.username);
  put("message", f.message);
  put("dateCounterAnchor", f.dateCounterAnchor);
  put("dateTimeFormat", f.dateTimeFormat);
  put("imageRelativePath", f.imageRelativePath);
  return objc::Value(std::move(d));
}

}  // namespace

SettingsSnapshot readSettingsSnapshot(const std::filesystem::path& path, const std::string& zone) {
  SettingsSnapshot out;
  // A missing file is not an error: the snapshot comes back as it was constructed.
  if (!foundation::fileExists(path)) return out;
  foundation::Result<objc::Value> root = foundation::readPlistFile(path);
  if (!root || !root->asDictionary()) {
    out.error = root ? "the settings file does not hold a dictionary" : root.error().message;
    return out;
  }
  out.settings = jsonReady(*root, zone);
  auto archived = root->asDictionary()->find(TalvoSettingsKeyConfigsArchivedData);
  if (archived != root->asDictionary()->end() && archived->second.asData()) {
    // Registered before unarchive runs, so the class is known to the process by the time the
    // archive is decoded.
    TalvoConfig::registerArchiveClass(platform::Process::current().archiveClasses());
    // If decoding fails, configs stays unset and no error is given; settings still holds the
    // archive as base64.
    if (auto configs = ConfigList::unarchive(*archived->second.asData())) {
      objc::Array list;
      for (const TalvoConfigRef& config : *configs) list.push_back(configFields(config->fields()));
      out.configs = objc::Value(std::move(list));
    }
  }
  return out;
}

}  // namespace cli
