// FaultSettings: the faults a group of host classes can be given, as one plain struct of settings behind one
// lock. Tests set them from the test's thread while the classes' implementations read them from whichever
// thread the plugin calls on; every read and write goes through here.
#pragma once

#include <mutex>
#include <utility>

namespace simhost {

template <class Settings>
class FaultSettings {
 public:
  // Sets one setting: faults.set(&SenderFaults::answerNil, true).
  template <class Member, class V>
  void set(Member Settings::*member, V&& value) {
    std::lock_guard lock(mutex_);
    settings_.*member = std::forward<V>(value);
  }
  // Changes several settings at once.
  template <class F>
  void change(F&& f) {
    std::lock_guard lock(mutex_);
    f(settings_);
  }
  // All settings at one moment.
  Settings get() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  // What `f` answers from the settings, without copying them.
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(static_cast<const Settings&>(settings_));
  }

 private:
  mutable std::mutex mutex_;
  Settings settings_;
};

}  // namespace simhost
