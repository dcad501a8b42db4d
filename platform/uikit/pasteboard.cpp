/*
 * Gives each process one general pasteboard and exposes it, with its string, by selector. The
 * board is created on first use and kept among the current process's singletons, so callers within
 * a process share its contents.
 */
#include "platform/uikit/pasteboard.h"

#include "platform/objc/class_builder.h"
#include "platform/process.h"
#include "platform/uikit/uikit.h"

namespace uikit {
namespace {

// Holder stored as the singleton; the board inside stays a shared pointer that callers can keep.
struct GeneralPasteboard {
  std::shared_ptr<UIPasteboard> board = make<UIPasteboard>();
};

}  // namespace

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
  return platform::Process::current()
      .singleton<GeneralPasteboard>([] { return std::make_unique<GeneralPasteboard>(); })
      .board;
}

void registerPasteboardClass() {
  objc::ClassBuilder(UIPasteboard::kClassName, "NSObject")
      .instanceType<UIPasteboard>()
      .classMethod("generalPasteboard", "@@:",
                   [](const objc::Value&, objc::Sel, objc::Args&) {
                     return toValue(UIPasteboard::generalPasteboard());
                   })
      .method<UIPasteboard>("string", "@@:",
                            [](UIPasteboard& self, objc::Args&) {
                              // An unset string answers with an empty value, whereas one set to ""
                              // still answers with a string.
                              return self.string ? objc::Value(*self.string) : objc::Value();
                            })
      .method<UIPasteboard>("setString:", "v@:@",
                            [](UIPasteboard& self, objc::Args& a) { self.setString(a.at(0).stringOr()); })
      .build();
}

}  // namespace uikit
