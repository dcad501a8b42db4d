// The host's theme manager, AWEUIThemeManager, in one of the shapes a host version may have: answering
// isLightTheme on the class, through a shared manager (sharedManager or sharedInstance), answering only
// some of these selectors, with a nil shared manager, or raising.
#pragma once

#include <memory>

namespace simhost {

struct ThemeManagerShape {
  enum class Shared { None, SharedManager, SharedInstance, NilSharedManager };
  bool classAnswersIsLightTheme = false;
  Shared shared = Shared::SharedManager;
  bool instanceAnswersIsLightTheme = true;
  // isLightTheme raises NSInternalInconsistencyException wherever it is answered.
  bool raises = false;
};

class ThemeClasses {
 public:
  explicit ThemeClasses(ThemeManagerShape shape = {});
  // Registers AWEUIThemeManager in the current runtime; false when the name is taken.
  bool install();
  // The theme the manager reports from now on (light at first).
  void setLightTheme(bool light);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
