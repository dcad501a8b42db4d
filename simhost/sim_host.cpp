/*
 * Installs the simulated host's classes, launches its app delegate and breaks chosen classes or
 * methods on request. The constructor compares the runtime's class list before and after
 * installation, and the names that are new decide what counts as the host's own. That set in turn
 * limits how far makeEveryMethodRaise climbs. The other fault helpers look the class up by name at
 * the call and hand the work to objc::faults.
 */
#include "simhost/sim_host.h"

#include <algorithm>
#include <set>
#include <string>

#include "platform/objc/exception.h"
#include "platform/objc/fault_injection.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/application.h"
#include "platform/uikit/uikit.h"

namespace simhost {

namespace {
constexpr std::string_view kFaultReason = "simulated host fault";
}  // namespace

SimHost::SimHost()
    : world_(std::make_shared<World>()), classes_(world_), messageStores_(world_, classes_), users_(world_) {
  uikit::ensureInstalled();  // the platform's classes, which some host classes build on, are not the host's
  // Taken after the platform's classes exist and before the first install; a class registered on
  // the wrong side of this line would be counted wrongly.
  std::vector<objc::Class*> before = objc::allClasses();
  // Order matters: shares_ extends conversation classes that have to be installed before it.
  classes_.install();
  users_.install();
  contactLists_.install();
  imageViews_.install();
  messageStores_.install();
  theme_.install();
  mediaSend_.install();
  senders_.install();
  bridge_.install();
  streaks_.install();
  shares_.install();
  feed_.install();
  sheets_.install();
  settings_.install();
  chats_.install();
  messageTab_.install();
  users_.registerService("IESIMStreakPetElfService", streaks_.makeNativeService());
  for (objc::Class* cls : objc::allClasses()) {
    // Stores names rather than pointers, so a class removed later by a fault still counts as a
    // host class.
    if (std::find(before.begin(), before.end(), cls) == before.end()) hostClasses_.insert(cls->name());
  }
  setOpenableSchemes(defaultOpenableSchemes());
}

const std::vector<std::string>& SimHost::defaultOpenableSchemes() {
  static const std::vector<std::string> kSchemes = {"snssdk1128", "http", "https"};
  return kSchemes;
}

void SimHost::setOpenableSchemes(const std::vector<std::string>& schemes) {
  uikit::ApplicationRef app = uikit::UIApplication::sharedApplication();
  // Returns before recording the list, so openableSchemes_ keeps naming what was last really
  // applied.
  if (!app) return;
  // Old and default schemes are switched off first, then the new ones on, so a scheme in both
  // lists ends up on. Passing just "https" leaves "snssdk1128" and "http" off.
  for (const std::string& scheme : openableSchemes_) app->setCanOpenScheme(scheme, false);
  for (const std::string& scheme : defaultOpenableSchemes()) app->setCanOpenScheme(scheme, false);
  for (const std::string& scheme : schemes) app->setCanOpenScheme(scheme, true);
  openableSchemes_ = schemes;
}

bool SimHost::isHostClass(std::string_view className) const {
  return hostClasses_.find(className) != hostClasses_.end();
}

bool SimHost::launch(const std::function<void()>& pluginLoader) {
  // The plugin loads before the delegate is created, so changes it makes to AppDelegate already
  // apply to alloc, init and the launch message.
  if (pluginLoader) pluginLoader();
  appDelegate_ = objc::sendIfResponds(objc::sendIfResponds(objc::getClass("AppDelegate"), "alloc"), "init");
  if (appDelegate_.isNil()) return false;
  objc::Value answer =
      objc::sendIfResponds(appDelegate_, "application:didFinishLaunchingWithOptions:", objc::Value(),
                           objc::Value(objc::Dictionary{}));
  // An answer that is not a bool counts as false.
  return answer.asBool().value_or(false);
}

bool SimHost::removeClass(std::string_view className) {
  return objc::faults::removeClass(className);
}

bool SimHost::removeMethod(std::string_view className, std::string_view selector) {
  return objc::faults::removeMethod(objc::getClass(className), selector);
}

bool SimHost::removeClassMethod(std::string_view className, std::string_view selector) {
  return objc::faults::removeClassMethod(objc::getClass(className), selector);
}

bool SimHost::makeMethodRaise(std::string_view className, std::string_view selector) {
  return objc::faults::makeMethodRaise(objc::getClass(className), selector,
                                       std::string(objc::kInternalInconsistencyException),
                                       std::string(kFaultReason));
}

bool SimHost::makeClassMethodRaise(std::string_view className, std::string_view selector) {
  return objc::faults::makeClassMethodRaise(objc::getClass(className), selector,
                                            std::string(objc::kInternalInconsistencyException),
                                            std::string(kFaultReason));
}

int SimHost::makeEveryMethodRaise(std::string_view className) {
  objc::Class* cls = objc::getClass(className);
  if (!cls || !isHostClass(className)) return 0;
  std::set<std::string> instanceSelectors, classSelectors;
  // Climbs from the class through its host ancestors and stops at the first that is not the
  // host's. Sets merge overrides: a class with a and b whose host parent has b and c gives three
  // selectors, not four.
  for (objc::Class* owner = cls; owner && isHostClass(owner->name()); owner = owner->superclass()) {
    for (objc::Method* method : objc::copyMethodList(owner))
      instanceSelectors.insert(method->selector().name());
    // Class methods are the methods of the metaclass, so they are collected separately.
    for (objc::Method* method : objc::copyMethodList(owner->metaclass()))
      classSelectors.insert(method->selector().name());
  }
  int broken = 0;
  // Inherited selectors are also passed with className, not with the ancestor that defines them.
  // Just the faults that took effect are counted.
  for (const std::string& selector : instanceSelectors)
    broken += makeMethodRaise(className, selector) ? 1 : 0;
  for (const std::string& selector : classSelectors)
    broken += makeClassMethodRaise(className, selector) ? 1 : 0;
  return broken;
}

bool SimHost::removeKey(std::string_view className, std::string_view key) {
  return objc::faults::dropProperty(objc::getClass(className), key);
}

}  // namespace simhost
