/*
 * Opens the plugin's settings as a screen made of the host's own classes, looked up by name at run
 * time. After the agreement check it finds a presenter, makes the controller and its view model,
 * fills the model and then pushes or presents the page. The order counts: the view must load
 * before the model is filled, and the model must be attached before the page shows.
 */
#include "settings/page/native_settings_page.h"

#include "host/host_access.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/objc/associated.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/uikit/uikit.h"
#include "settings/page/settings_page_model.h"
#include "settings/page/settings_page_screens.h"
#include "settings/page/settings_page_sections.h"
#include "settings/page/top_view_controller.h"
#include "settings/user_agreement.h"
#include "store/settings_store.h"

// As it holds its own address, kViewModelKey and &kViewModelKey are the same key.
const void* const kViewModelKey = &kViewModelKey;

namespace {

std::shared_ptr<uikit::UINavigationController> navigationFor(const uikit::ViewControllerRef& presenter) {
  // Climbs from the presenter through its parents and takes the first navigation controller met.
  for (uikit::ViewControllerRef c = presenter; c; c = c->parentViewController()) {
    if (auto nav = c->navigationController()) return nav;
  }
  return nullptr;
}

// Tested before anything is made, so that a host lacking one class gets no page instead of a
// half-built one.
bool hostHasSettingsClasses() {
  for (const char* name : {"AWESettingBaseViewController", "AWESettingsViewModel", "AWESettingSectionModel",
                           "AWESettingItemModel"}) {
    if (!tl::host::hostClass(name)) return false;
  }
  return true;
}

}  // namespace

void TLPushTalvoNativeSettingsPage() {
  dispatch::checkMainQueue("TLPushTalvoNativeSettingsPage");
  if (!TalvoUserAgreement::isAccepted(TalvoSettingsStore::sharedStore())) {
    tl::showUserAgreement();
    return;
  }
  TLBuildAndPushNativeSettingsPage(TLTopViewController());
}

void TLBuildAndPushNativeSettingsPage(const uikit::ViewControllerRef& given) {
  dispatch::checkMainQueue("TLBuildAndPushNativeSettingsPage");
  uikit::ViewControllerRef presenter = given ? given : TLTopViewController();
  if (!presenter || !hostHasSettingsClasses()) return;
  std::shared_ptr<uikit::UINavigationController> nav = navigationFor(presenter);
  objc::Value controller = tl::newHostInstance("AWESettingBaseViewController");
  objc::Value viewModel = tl::newHostInstance("AWESettingsViewModel");
  auto page = uikit::as<uikit::UIViewController>(controller);
  if (!page || viewModel.isNil()) return;
  // The host's controller loads its view inside a guard, before anything shows it: one that cannot load
  // (its viewDidLoad raising) leaves the page unshown instead of raising out of a push or presentation.
  if (!objc::guarded([&] { page->view(); })) return;
  tl::setModelValue(viewModel, "colorStyle", objc::Value(0));
  // Made before the sections, which take it when they are built.
  tl::SettingsRefresh refresh = tl::makeSettingsRefresh(controller);
  tl::setModelValue(viewModel, "sectionDataArray", objc::Value(tl::buildSettingsPageSections(refresh)));
  objc::guarded([&] {
    // Retained, because the local reference to the view model ends with this function.
    objc::setAssociatedObject(controller, &kViewModelKey, viewModel,
                              objc::AssociationPolicy::RetainNonatomic);
  });
  if (nav) {
    nav->pushViewController(page, true);
    return;
  }
  auto own = uikit::UINavigationController::withRoot(page);
  own->modalPresentationStyle = uikit::UIViewController::PresentationStyle::FullScreen;
  presenter->presentViewController(own, true, {});
}
