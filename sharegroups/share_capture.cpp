/*
 * Finds the video or comment being shared in the host's loosely structured objects, keeps it, and
 * turns it into a new host share object when the sender asks. Host fields are read by key, with
 * several places tried in order because a video can sit under different keys. The capture methods
 * fill three fields: one context for videos, and a parameter and a model for comments. The two
 * make methods read these back and build from them at each call, so no finished share object is
 * kept.
 */
#include "sharegroups/share_capture.h"

#include "host/host_access.h"
#include "host/id_text.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/process.h"
#include "sharegroups/share_values.h"

namespace {

using objc::Value;
using sharegroups::nonEmptyString;
using sharegroups::setGuarded;
using tl::host::valueForKeyOrNil;

// Whether the object answers the key at all (a lookup that succeeds, even with nil).
std::optional<Value> lookup(const Value& object, std::string_view key) {
  // A nil object counts as one that does not answer, so a chain of lookups stops there.
  if (object.isNil()) return std::nullopt;
  return objc::guarded([&]() -> std::optional<Value> {
    std::optional<Value> v = objc::valueForKeyIfDefined(object, key);
    // A stored null becomes nil but still counts as an answer, which is different from a key the
    // object does not define.
    if (v && objc::isNSNull(*v)) return Value();
    return v;
  });
}

Value shareContextFromPanelProbe(const Value& panel, int depth);

}  // namespace

ShareCapture& ShareCapture::shared() {
  return platform::Process::current().singleton<ShareCapture>(
      [] { return std::make_unique<ShareCapture>(); });
}

std::optional<std::string> ShareCapture::stringFromAwemeField(const Value& aweme, std::string_view key) {
  return tl::host::textOf(valueForKeyOrNil(aweme, key));
}

Value ShareCapture::awemeFromContext(const Value& context) {
  if (context.isNil()) return {};
  Value aweme = valueForKeyOrNil(context, "aweme");
  if (!aweme.isNil()) return aweme;
  // The target is the one candidate checked by class, since a context's target may be something
  // other than a video; the other keys are taken as they stand.
  Value target = valueForKeyOrNil(context, "target");
  if (!target.isNil() && objc::isKindOf(target, "AWEAwemeModel")) return target;
  aweme = valueForKeyOrNil(valueForKeyOrNil(context, "awemeInfo"), "fromAweme");
  if (!aweme.isNil()) return aweme;
  Value model = valueForKeyOrNil(context, "model");
  aweme = valueForKeyOrNil(model, "aweme");
  if (!aweme.isNil()) return aweme;
  // The last candidate is returned even when it is nil, which is how callers learn that the
  // context has no video.
  return valueForKeyOrNil(model, "item");
}

bool ShareCapture::contextHasAweme(const Value& context) {
  return !awemeFromContext(context).isNil();
}

std::optional<std::string> ShareCapture::awemeIDFromAweme(const Value& aweme) {
  if (aweme.isNil()) return std::nullopt;
  // An empty text does not end the search: with an empty "awemeId" and 42 under "itemID" the
  // result is "42".
  for (std::string_view key : {"awemeId", "awemeID", "itemID", "groupID"}) {
    if (std::optional<std::string> id = stringFromAwemeField(aweme, key)) return id;
  }
  return std::nullopt;
}

std::optional<std::string> ShareCapture::awemeIDFromContext(const Value& context) {
  return awemeIDFromAweme(awemeFromContext(context));
}

namespace {

// Tries the places where a panel may hold its context until one has a video. Every answer replaces
// the one before it, so the result can be a context without a video or nil, and the caller has to
// check it.
Value shareContextFromPanelProbe(const Value& panel, int depth) {
  Value probed;
  auto open = [&] { return !ShareCapture::contextHasAweme(probed); };
  // An undefined key leaves the earlier find in place, while a key that answers nil clears it.
  auto take = [&](std::optional<Value> v) {
    if (v) probed = *v;
  };
  if (open()) {
    if (std::optional<Value> viewModel = lookup(panel, "viewModel")) take(lookup(*viewModel, "context"));
  }
  if (open() && objc::respondsTo(panel, "currentShareContext"))
    take(tl::host::answerOrNil(panel, "currentShareContext"));
  if (open()) {
    if (std::optional<Value> component = lookup(panel, "componentContext"))
      take(lookup(*component, "shareContext"));
  }
  if (open()) take(lookup(panel, "shareContext"));
  if (open()) {
    if (std::optional<Value> manager = lookup(panel, "manager")) {
      if (std::optional<Value> task = lookup(*manager, "task")) take(lookup(*task, "context"));
    }
  }
  // Depth starts at 0, so the search follows at most eight presented controllers below the first
  // panel, which also ends it if the controllers form a cycle.
  if (open() && depth < 8) {
    Value presented = valueForKeyOrNil(panel, "presentedController");
    if (!presented.isNil()) probed = shareContextFromPanelProbe(presented, depth + 1);
  }
  // The plain "context" key comes last, after the presented controllers have been searched.
  if (open()) take(lookup(panel, "context"));
  return probed;
}

}  // namespace

// The view model's video decides when it has an ID, because the probe may find a context of
// another video. If the view model shows v2 and the probe found v1, the context is not returned as
// it is: the code looks for one that already matches v2, then writes v2 into the contexts it has.
Value ShareCapture::shareContextFromPanel(const Value& panel) {
  if (panel.isNil()) return {};
  Value probed = shareContextFromPanelProbe(panel, 0);
  Value viewModel = valueForKeyOrNil(panel, "viewModel");
  Value vmAweme = valueForKeyOrNil(viewModel, "aweme");
  std::optional<std::string> vmId = awemeIDFromAweme(vmAweme);
  if (vmId) {
    Value vmContext = valueForKeyOrNil(viewModel, "context");
    if (!vmContext.isNil() && awemeIDFromContext(vmContext) == vmId) return vmContext;
    if (!probed.isNil() && awemeIDFromContext(probed) == vmId) return probed;
    if (!vmContext.isNil()) {
      // This changes the host's own context. awemeFromContext() reads "aweme" before "target", so
      // a context whose "aweme" is still v1 keeps reporting v1 after the write; that is why the ID
      // is compared again.
      setGuarded(vmContext, "target", vmAweme);
      if (contextHasAweme(vmContext) && awemeIDFromContext(vmContext) == vmId) return vmContext;
    }
    if (!probed.isNil()) {
      setGuarded(probed, "target", vmAweme);
      // Writing "aweme" as well puts the view model's video in the place that is read first, ahead
      // of the target.
      setGuarded(probed, "aweme", vmAweme);
      if (contextHasAweme(probed)) return probed;
    }
    if (contextHasAweme(vmContext)) return vmContext;
    return {};
  }
  // Without an ID from the view model there is nothing to compare with, so the probed context is
  // taken if it has a video.
  return contextHasAweme(probed) ? probed : Value();
}

void ShareCapture::captureCurrentShareImpl(const Value& impl) {
  dispatch::checkMainQueue("ShareCapture::captureCurrentShareImpl");
  if (impl.isNil()) return;
  // The assignment comes last, so a host exception during the lookups leaves the earlier context
  // in place.
  objc::guarded([&] {
    Value context = valueForKeyOrNil(impl, "shareContext");
    if (contextHasAweme(context)) videoContext_ = context;
  });
}

void ShareCapture::captureCurrentShareContext(const Value& context) {
  dispatch::checkMainQueue("ShareCapture::captureCurrentShareContext");
  if (context.isNil()) return;
  objc::guarded([&] {
    if (contextHasAweme(context)) videoContext_ = context;
  });
}

void ShareCapture::captureShareContextFromPanel(const Value& panel) {
  dispatch::checkMainQueue("ShareCapture::captureShareContextFromPanel");
  if (panel.isNil()) return;
  // Done before the panel is searched, so the pending comment is dropped even when no video
  // context is found.
  clearCommentShareCapture();
  objc::guarded([&] {
    Value context = shareContextFromPanel(panel);
    if (!context.isNil()) videoContext_ = context;
  });
}

Value ShareCapture::buildCommentShareModelFromPanelParam(const Value& param) {
  if (param.isNil()) return {};
  // The key lacks the last "e" of "selected", and the test's parameter spells it the same way;
  // with the usual spelling the lookup would miss it.
  Value comment = valueForKeyOrNil(param, "selectdComment");
  Value aweme = valueForKeyOrNil(param, "awemeModel");
  // The class and its initializer are looked up at run time, so a host without either gives nil
  // here and no call to an unknown selector.
  objc::Class* modelClass = tl::host::hostClass("AWEIMCommentShareModel");
  if (comment.isNil() || aweme.isNil() || !modelClass ||
      !objc::instancesRespondTo(modelClass, objc::sel("initWithAweModel:commentModel:"))) {
    return {};
  }
  Value model = objc::guarded([&]() -> Value {
    return objc::send(objc::send(modelClass, "alloc"), "initWithAweModel:commentModel:", aweme, comment);
  });
  if (model.isNil()) return {};
  std::optional<std::string> title = stringFromAwemeField(aweme, "desc");
  // The share URL stands in for a missing or empty description; with neither, the model keeps the
  // title its initializer gave it.
  if (!title) title = stringFromAwemeField(aweme, "shareUrl");
  if (title) setGuarded(model, "awemeTitle", Value(*title));
  setGuarded(model, "awemeUnavailable", Value(false));
  setGuarded(model, "commentUnavailable", Value(false));
  return model;
}

void ShareCapture::captureCommentPanelParam(const Value& param) {
  dispatch::checkMainQueue("ShareCapture::captureCommentPanelParam");
  if (param.isNil()) return;
  // Kept even if no model can be built from it now, because makeCommentShareImpl() tries again at
  // each ask. In that case the earlier model stays as the fallback.
  commentParam_ = param;
  Value model = buildCommentShareModelFromPanelParam(param);
  if (!model.isNil()) commentModel_ = model;
}

void ShareCapture::captureCurrentCommentShareImpl(const Value& impl) {
  dispatch::checkMainQueue("ShareCapture::captureCurrentCommentShareImpl");
  if (impl.isNil()) return;
  Value model = valueForKeyOrNil(impl, "commentShareModel");
  if (!model.isNil()) commentModel_ = model;
}

void ShareCapture::captureCommentShareModel(const Value& model) {
  dispatch::checkMainQueue("ShareCapture::captureCommentShareModel");
  if (model.isNil()) return;
  commentModel_ = model;
}

void ShareCapture::clearCommentShareCapture() {
  dispatch::checkMainQueue("ShareCapture::clearCommentShareCapture");
  commentParam_ = Value();
  commentModel_ = Value();
}

void ShareCapture::clearVideoShareCapture() {
  dispatch::checkMainQueue("ShareCapture::clearVideoShareCapture");
  videoContext_ = Value();
}

Value ShareCapture::makeVideoShareImpl() {
  dispatch::checkMainQueue("ShareCapture::makeVideoShareImpl");
  Value context = videoContext_;
  objc::Class* implClass = tl::host::hostClass("AWEIMShareAndForwardAwemeImpl");
  if (!contextHasAweme(context) || !implClass) return {};
  return objc::guarded([&]() -> Value {
    Value impl = objc::send(objc::send(implClass, "alloc"), "init");
    objc::setValueForKey(impl, "shareContext", context);
    // Read back from the new object, so a context that did not take hold gives nil and not an
    // implementation without a video.
    return contextHasAweme(objc::valueForKey(impl, "shareContext")) ? impl : Value();
  });
}

Value ShareCapture::makeCommentShareImpl() {
  dispatch::checkMainQueue("ShareCapture::makeCommentShareImpl");
  // Built anew from the parameter, so a comment from the panel wins over a model reported by a
  // share object.
  Value model = buildCommentShareModelFromPanelParam(commentParam_);
  if (model.isNil()) model = commentModel_;
  objc::Class* implClass = tl::host::hostClass("AWEIMShareAndForwardCommentShareImpl");
  if (model.isNil() || !implClass) return {};
  return objc::guarded([&]() -> Value {
    Value impl = objc::send(objc::send(implClass, "alloc"), "init");
    objc::setValueForKey(impl, "commentShareModel", model);
    return objc::valueForKey(impl, "commentShareModel").isNil() ? Value() : impl;
  });
}
