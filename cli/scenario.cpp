/*
 * Turns a scenario's JSON text into a checked Scenario, and checks the faults it names against the
 * simulated host's classes. parseScenario gives the parsed root to a Parser, which fills one
 * Scenario section by section. The field readers throw BadField at the first value that does not
 * fit, and parseScenario catches it and answers an error. The order of reading matters: the time
 * zone comes first, then the start, because later sections and the step checks depend on both.
 * checkFaultsAgainstHost is a separate pass with a process and a host of its own.
 */
#include "cli/scenario.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "cli/scenario_fields.h"
#include "cli/scenario_steps.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/json.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/uikit.h"
#include "simhost/sim_host.h"

namespace cli {
namespace {

using foundation::Error;
using objc::Value;

// ICU answers an unrecognised id with its unknown zone and not with null, so the comparison is
// what catches a misspelt name. The zone it creates belongs to the caller, hence the unique_ptr.
bool knownTimeZone(const std::string& zone) {
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  return tz && *tz != icu::TimeZone::getUnknown();
}

// Keeps the scenario under construction in s_, where a section finds what earlier ones stored. An
// object serves for one parse, as the result is moved out of it.
class Parser {
 public:
  Scenario parse(const Value& root) {
    const objc::Dictionary& top = object(root, "scenario");
    onlyKeys(top, "",
             {"timeZone", "start", "host", "userDefaults", "settings", "configs", "files", "petGame",
              "videos", "steps"});
    // Stays ahead of every other read, since date(), the pet game and the step checks take
    // s_.timeZone as it is at that moment. A scenario without the field keeps Asia/Shanghai.
    if (const Value* v = field(top, "timeZone")) {
      s_.timeZone = string(*v, "timeZone");
      if (!knownTimeZone(s_.timeZone)) fail("timeZone", inQuotes(s_.timeZone) + " is not a known time zone");
    }
    const Value* start = field(top, "start");
    if (!start) fail("start", "missing");
    s_.start = date(*start, "start");
    if (const Value* v = field(top, "host")) host(*v);
    if (const Value* v = field(top, "userDefaults")) s_.userDefaults = plistEntries(*v, "userDefaults");
    if (const Value* v = field(top, "settings")) s_.settings = plistEntries(*v, "settings");
    if (const Value* v = field(top, "configs")) {
      const objc::Array& configs = array(*v, "configs");
      for (size_t i = 0; i < configs.size(); ++i) config(configs[i], itemPath("configs", i));
    }
    if (const Value* v = field(top, "files")) files(*v);
    if (const Value* v = field(top, "petGame")) s_.petGame = readPetGame(*v, "petGame", s_.timeZone);
    if (const Value* v = field(top, "videos")) s_.shares.videos = readVideos(*v, "videos");
    if (const Value* v = field(top, "steps")) {
      const objc::Array& steps = array(*v, "steps");
      // One StepCheck, begun at the scenario's start, goes through the steps in file order, so
      // anything a step leaves in it is there when the next is checked.
      StepCheck check(s_.timeZone, s_.start);
      for (size_t i = 0; i < steps.size(); ++i) step(steps[i], itemPath("steps", i), check);
    }
    return std::move(s_);
  }

 private:
  double date(const Value& v, const std::string& path) { return localTime(v, path, s_.timeZone); }

  // A file's place is a relative path that stays inside the sandbox: no root, no "." or ".." component.
  void files(const Value& v) {
    for (const auto& [name, text] : object(v, "files")) {
      std::string path = "files." + name;
      bool inside = !name.empty() && name.front() != '/' && name.find('\\') == std::string::npos &&
                    name.find('\0') == std::string::npos;
      // Walks the components between slashes. "Documents/a.json" (16 characters) gives 0 to 9 and
      // 10 to 16, then start is 17 and the loop ends. The <= lets "a/" reach its empty last
      // component, with start and size both 2, so a trailing slash is refused like the double one
      // in "a//b".
      for (size_t start = 0; inside && start <= name.size();) {
        size_t end = std::min(name.find('/', start), name.size());
        std::string_view part(name.data() + start, end - start);
        inside = !part.empty() && part != "." && part != "..";
        start = end + 1;
      }
      if (!inside) fail(path, "expected a relative path inside the sandbox, such as \"Documents/a.json\"");
      s_.files.emplace_back(name, string(text, path));
    }
  }

  void groups(const Value& v) {
    const objc::Array& groups = array(v, "host.groups");
    for (size_t i = 0; i < groups.size(); ++i) {
      std::string path = itemPath("host.groups", i);
      const objc::Dictionary& d = object(groups[i], path);
      onlyKeys(d, path, {"id", "name", "members"});
      ScenarioGroup out;
      const Value* id = field(d, "id");
      if (!id) fail(path + ".id", "missing");
      out.id = string(*id, path + ".id");
      if (out.id.empty() || out.id.find(':') != std::string::npos)
        fail(path + ".id", "expected a group chat id: not empty, without \":\"");
      for (const ScenarioGroup& before : s_.groups) {
        if (before.id == out.id) fail(path + ".id", inQuotes(out.id) + " is given twice");
      }
      if (const Value* x = field(d, "name")) out.name = string(*x, path + ".name");
      if (const Value* x = field(d, "members")) {
        const objc::Array& members = array(*x, path + ".members");
        for (size_t j = 0; j < members.size(); ++j)
          out.members.push_back(integer(members[j], itemPath(path + ".members", j), 1));
      }
      s_.groups.push_back(std::move(out));
    }
  }

  void host(const Value& v) {
    const objc::Dictionary& h = object(v, "host");
    onlyKeys(h, "host",
             {"account", "friends", "messages", "groups", "missing", "raising", "openableSchemes",
              "shareSender", "contactList"});
    if (const Value* a = field(h, "account")) {
      const objc::Dictionary& account = object(*a, "host.account");
      onlyKeys(account, "host.account", {"uid", "nickname", "deviceID", "appId"});
      if (const Value* x = field(account, "uid")) s_.accountUid = integer(*x, "host.account.uid");
      if (const Value* x = field(account, "nickname"))
        s_.accountNickname = string(*x, "host.account.nickname");
      if (const Value* x = field(account, "deviceID")) s_.deviceId = string(*x, "host.account.deviceID");
      if (const Value* x = field(account, "appId")) s_.appId = string(*x, "host.account.appId");
    }
    if (const Value* f = field(h, "friends")) {
      const objc::Array& friends = array(*f, "host.friends");
      for (size_t i = 0; i < friends.size(); ++i) {
        std::string path = itemPath("host.friends", i);
        const objc::Dictionary& d = object(friends[i], path);
        onlyKeys(d, path,
                 {"uid", "nickname", "remark", "mutual", "followStatus", "followerStatus", "customId",
                  "shortId", "avatarUrl", "chatDays"});
        ScenarioFriend out;
        const Value* uid = field(d, "uid");
        if (!uid) fail(path + ".uid", "missing");
        out.uid = integer(*uid, path + ".uid");
        if (const Value* x = field(d, "nickname")) out.nickname = string(*x, path + ".nickname");
        if (const Value* x = field(d, "remark")) out.remark = string(*x, path + ".remark");
        if (const Value* x = field(d, "mutual")) out.mutual = boolean(*x, path + ".mutual");
        if (const Value* x = field(d, "followStatus")) out.followStatus = integer(*x, path + ".followStatus");
        if (const Value* x = field(d, "followerStatus"))
          out.followerStatus = integer(*x, path + ".followerStatus");
        if (const Value* x = field(d, "customId")) out.customId = string(*x, path + ".customId");
        if (const Value* x = field(d, "shortId")) out.shortId = integer(*x, path + ".shortId");
        if (const Value* x = field(d, "avatarUrl")) out.avatarUrl = string(*x, path + ".avatarUrl");
        // The bound is applied to the 64-bit value before the cast, so 3000000000 is refused and
        // not wrapped to a negative int.
        if (const Value* x = field(d, "chatDays"))
          out.chatDays = static_cast<int>(integer(*x, path + ".chatDays", 0, INT_MAX));
        s_.friends.push_back(std::move(out));
      }
    }
    if (const Value* m = field(h, "messages")) {
      const objc::Array& messages = array(*m, "host.messages");
      for (size_t i = 0; i < messages.size(); ++i) {
        std::string path = itemPath("host.messages", i);
        const objc::Dictionary& d = object(messages[i], path);
        onlyKeys(d, path, {"with", "from", "at", "text"});
        ScenarioMessage out;
        const Value* with = field(d, "with");
        if (!with) fail(path + ".with", "missing");
        out.with = integer(*with, path + ".with");
        // Without "from" the peer is the sender, so the message is one the account received. To
        // have one sent by the account, the scenario gives the account's uid, 1001 by default.
        out.from = out.with;
        if (const Value* x = field(d, "from")) out.from = integer(*x, path + ".from");
        // A message without a time of its own takes the scenario's start, so parse has to read the
        // start before the host.
        out.at = s_.start;
        if (const Value* x = field(d, "at")) out.at = date(*x, path + ".at");
        if (const Value* x = field(d, "text")) out.text = string(*x, path + ".text");
        s_.messages.push_back(std::move(out));
      }
    }
    if (const Value* g = field(h, "groups")) groups(*g);
    if (const Value* x = field(h, "missing")) s_.missing = faults(*x, "host.missing", false);
    if (const Value* x = field(h, "raising")) s_.raising = faults(*x, "host.raising", true);
    if (const Value* x = field(h, "shareSender")) s_.shares.sender = readShareSender(*x, "host.shareSender");
    if (const Value* x = field(h, "contactList")) {
      const objc::Dictionary& list = object(*x, "host.contactList");
      onlyKeys(list, "host.contactList", {"answer"});
      if (const Value* a = field(list, "answer")) {
        s_.contactListAnswer = string(*a, "host.contactList.answer");
        if (s_.contactListAnswer != "now" && s_.contactListAnswer != "never")
          fail("host.contactList.answer", "expected \"now\" or \"never\"");
      }
    }
    if (const Value* x = field(h, "openableSchemes")) {
      const objc::Array& schemes = array(*x, "host.openableSchemes");
      // Set even for an empty array: [] means that no scheme can be opened, while an absent field
      // leaves the optional empty and the simulated host keeps its default.
      s_.openableSchemes.emplace();
      for (size_t i = 0; i < schemes.size(); ++i) {
        std::string scheme = string(schemes[i], itemPath("host.openableSchemes", i));
        if (scheme.empty() || scheme.find(':') != std::string::npos)
          fail(itemPath("host.openableSchemes", i), inQuotes(scheme) + " is not a URL scheme");
        s_.openableSchemes->push_back(std::move(scheme));
      }
    }
  }

  // "Class" and "Class selector" for missing parts; "Class selector" and "Class *" for raising ones.
  std::vector<ScenarioFault> faults(const Value& v, const std::string& path, bool raising) {
    std::vector<ScenarioFault> out;
    const objc::Array& items = array(v, path);
    const char* forms = raising ? "\"Class selector\" or \"Class *\"" : "\"Class\" or \"Class selector\"";
    for (size_t i = 0; i < items.size(); ++i) {
      std::string at = itemPath(path, i);
      std::string text = string(items[i], at);
      // Only the first space splits, so "Foo bar" gives class Foo and selector bar. Without a
      // space, find answers npos and substr takes the whole text as the class.
      size_t space = text.find(' ');
      ScenarioFault fault;
      fault.className = text.substr(0, space);
      if (space != std::string::npos) fault.selector = text.substr(space + 1);
      // The star is a marker, not a selector, so it moves to the flag and the selector is emptied;
      // a fault never carries both.
      fault.everyMethod = fault.selector == "*";
      if (fault.everyMethod) fault.selector.reset();
      // Refuses " bar" for its empty class, "Foo " for its empty selector, and "Foo a b" because
      // the selector "a b" still holds a space.
      bool wellFormed =
          !fault.className.empty() &&
          (!fault.selector || (!fault.selector->empty() && fault.selector->find(' ') == std::string::npos));
      // A raising fault has to say which methods raise, so a bare "Foo" is refused there; a
      // missing one takes "Foo" for the whole class, so "Foo *" is refused.
      bool allowed = raising ? (fault.selector || fault.everyMethod) : !fault.everyMethod;
      if (!wellFormed || !allowed) fail(at, inQuotes(text) + " is not " + forms);
      out.push_back(std::move(fault));
    }
    return out;
  }

  // Entries as a property list stores them; nothing a plist cannot hold (null, nested nulls) gets through.
  objc::Dictionary plistEntries(const Value& v, const std::string& path) {
    objc::Dictionary d = object(v, path);
    for (const auto& [key, value] : d) plistValue(value, path + "." + key);
    return d;
  }

  // Goes down through arrays and dictionaries and extends the path on the way, so a null deep
  // inside is reported as, say, "settings.list[2].name". field() takes a null as absent; here it
  // is an error.
  void plistValue(const Value& v, const std::string& path) {
    if (v.isNil()) fail(path, "null cannot be stored");
    if (const objc::Array* a = v.asArray()) {
      for (size_t i = 0; i < a->size(); ++i) plistValue((*a)[i], itemPath(path, i));
    } else if (const objc::Dictionary* d = v.asDictionary()) {
      for (const auto& [key, value] : *d) plistValue(value, path + "." + key);
    }
  }

  void config(const Value& v, const std::string& path) {
    const objc::Dictionary& d = object(v, path);
    onlyKeys(d, path,
             {"userId", "username", "message", "enabled", "payloadMode", "textMode", "dateCounterAnchor",
              "sequenceStart", "dateTimeFormat", "image"});
    ScenarioConfig out;
    TalvoConfigFields& f = out.fields;
    auto text = [&](std::string_view key) -> std::optional<std::string> {
      const Value* x = field(d, key);
      if (!x) return std::nullopt;
      return string(*x, path + "." + std::string(key));
    };
    f.userId = text("userId");
    // The one field a config must have. An empty id is reported as missing too, since the id names
    // the config's image file and selects its colour when the sandbox is seeded.
    if (!f.userId || f.userId->empty()) fail(path + ".userId", "missing");
    f.username = text("username");
    f.message = text("message");
    f.dateCounterAnchor = text("dateCounterAnchor");
    f.dateTimeFormat = text("dateTimeFormat");
    if (const Value* x = field(d, "enabled")) f.enabled = boolean(*x, path + ".enabled");
    if (const Value* x = field(d, "payloadMode")) f.payloadMode = integer(*x, path + ".payloadMode");
    if (const Value* x = field(d, "textMode")) f.textMode = integer(*x, path + ".textMode");
    if (const Value* x = field(d, "sequenceStart")) f.sequenceStart = integer(*x, path + ".sequenceStart");
    if (const Value* x = field(d, "image")) {
      const objc::Dictionary& image = object(*x, path + ".image");
      onlyKeys(image, path + ".image", {"width", "height"});
      // A side left out is 64 pixels: {} gives 64 by 64, and {"width": 100} gives 100 by 64. No
      // image field at all leaves imageSize empty, and no image is made.
      int64_t w = 64, h = 64;
      if (const Value* y = field(image, "width")) w = integer(*y, path + ".image.width");
      if (const Value* y = field(image, "height")) h = integer(*y, path + ".image.height");
      if (w < 1 || w > 4096) fail(path + ".image.width", "expected 1 to 4096");
      if (h < 1 || h > 4096) fail(path + ".image.height", "expected 1 to 4096");
      out.imageSize = std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
    }
    s_.configs.push_back(std::move(out));
  }

  // Turns {"name": argument} into a ScenarioStep. The kind that checks the argument here also runs
  // the step later, so a bad step stops the parse before any step has run.
  void step(const Value& v, const std::string& path, StepCheck& check) {
    const objc::Dictionary& d = object(v, path);
    if (d.size() != 1) fail(path, "expected an object with one step name");
    const auto& [name, arg] = *d.begin();
    const StepKind* kind = findStepKind(name);
    if (!kind) fail(path, "unknown step " + inQuotes(name));
    ScenarioStep out;
    out.kind = kind;
    out.path = path;
    out.argument = arg;
    // Gets out itself, with kind, path and argument already set, so the check can fill in what it
    // works out, such as the seconds of a clock step. Its messages name "steps[3].advance", while
    // out.path stays "steps[3]".
    kind->check(arg, path + "." + name, check, out);
    s_.steps.push_back(std::move(out));
  }

  Scenario s_;
};

}  // namespace

std::optional<double> parseLocalTime(std::string_view text, const std::string& zone) {
  // The fixed en_US_POSIX locale keeps the machine's own locale out of the parse. The zone decides
  // the result: "2024-01-01 00:00:00" is an instant eight hours earlier in Asia/Shanghai than in
  // UTC.
  foundation::DateFormatter formatter(std::string(kScenarioDateFormat), "en_US_POSIX", zone);
  std::optional<objc::Date> d = formatter.parse(text);
  if (!d) return std::nullopt;
  return d->secondsSince1970;
}

// Error code 1 is text that is not JSON, 2 a field that does not fit. Only BadField is caught; any
// other exception passes through to the caller.
foundation::Result<Scenario> parseScenario(std::string_view json) {
  foundation::Result<objc::Value> root = foundation::parseJson(json);
  if (!root) return Error{"TalvoSimScenario", 1, "scenario: not JSON: " + root.error().message};
  try {
    return Parser().parse(*root);
  } catch (const BadField& bad) {
    return Error{"TalvoSimScenario", 2, bad.message};
  }
}

foundation::Status checkFaultsAgainstHost(const Scenario& scenario) {
  // The process is made first and the host last, so on return they go in reverse and the host is
  // destroyed while its process still exists.
  platform::Process process;
  uikit::ensureInstalled();
  simhost::SimHost host;
  auto check = [&host](const std::vector<ScenarioFault>& faults,
                       const std::string& path) -> foundation::Status {
    for (size_t i = 0; i < faults.size(); ++i) {
      const ScenarioFault& fault = faults[i];
      std::string at = itemPath(path, i);
      objc::Class* cls = objc::getClass(fault.className);
      if (!cls) return Error{"TalvoSimScenario", 3, at + ": unknown class " + inQuotes(fault.className)};
      if (fault.everyMethod && !host.isHostClass(fault.className))
        return Error{"TalvoSimScenario", 3, at + ": " + inQuotes(fault.className) + " is not a host class"};
      if (fault.selector) {
        objc::Sel sel = objc::sel(*fault.selector);
        // Either kind of method will do, because the runner tries the instance method first and
        // then the class method when it applies a fault.
        if (!objc::getInstanceMethod(cls, sel) && !objc::getClassMethod(cls, sel)) {
          return Error{"TalvoSimScenario", 3,
                       at + ": " + inQuotes(fault.className) + " has no method " + inQuotes(*fault.selector)};
        }
      }
    }
    return foundation::Ok{};
  };
  foundation::Status missing = check(scenario.missing, "host.missing");
  if (!missing) return missing;
  return check(scenario.raising, "host.raising");
}

}  // namespace cli
