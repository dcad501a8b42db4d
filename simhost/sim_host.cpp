#include "simhost/sim_host.h"

#include <string>

#include "platform/objc/exception.h"
#include "platform/objc/fault_injection.h"
#include "platform/objc/runtime.h"

namespace simhost {

namespace {
constexpr std::string_view kFaultReason = "simulated host fault";
}  // namespace

SimHost::SimHost()
    : world_(std::make_shared<World>()), classes_(world_), messageStores_(world_, classes_), users_(world_) {
  classes_.install();
  users_.install();
  contactLists_.install();
  messageStores_.install();
  theme_.install();
  mediaSend_.install();
  senders_.install();
  bridge_.install();
}

bool SimHost::launch(const std::function<void()>& pluginLoader) {
  if (pluginLoader) pluginLoader();
  appDelegate_ = objc::sendIfResponds(objc::sendIfResponds(objc::getClass("AppDelegate"), "alloc"), "init");
  if (appDelegate_.isNil()) return false;
  objc::Value answer =
      objc::sendIfResponds(appDelegate_, "application:didFinishLaunchingWithOptions:", objc::Value(),
                           objc::Value(objc::Dictionary{}));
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

bool SimHost::removeKey(std::string_view className, std::string_view key) {
  return objc::faults::dropProperty(objc::getClass(className), key);
}

}  // namespace simhost
