/*
 * Registers a working imitation of the host's media-send classes, whose methods are lambdas over
 * one shared State. Data travels as ivars on host objects: initialisers and builders store an
 * asset, bytes or a conversation id, and State::deliver later digs them out, adds an image message
 * to the World and logs the delivery. Two routes end there: a flow from the image message sender,
 * which delivers only when it is run, and the attachment controller's direct send. The sendAssets
 * forms deliver nothing themselves and hand an object to the caller's block. Fault settings are
 * read during each call, so they can change after install().
 */
#include "simhost/media_send_classes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/md5.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/exception.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/image.h"

namespace simhost {

using objc::Args;
using objc::argument;
using objc::Sel;
using objc::Value;

namespace {

// A stored value of a host object (nil when it has none), without going through KVC.
Value stored(const Value& object, std::string_view key) {
  // A value that holds no object gives an empty ref and so nil, which lets lookups be nested, as
  // conversationIdOf does through "sendObj", without a check in between.
  objc::ObjectRef o = object.asObject();
  if (!o) return {};
  std::string underscored = "_" + std::string(key);
  // The underscored name comes first because undeclared keys set by key-value coding are kept that
  // way: "data" is looked up as "_data", and as plain "data" only when that ivar is missing.
  if (o->hasIvar(underscored)) return o->ivar(underscored);
  return o->ivar(key);
}

// Searches depth first and returns the first non-empty data, or null: the object's own "data",
// then its first attachment, then the objects nested under the three keys below. For a media input
// context the path is "_localAsset" and then "_data", found at depth 1.
const objc::Data* bytesOf(const Value& object, int depth = 0) {
  // The limit ends the search when objects refer to each other in a circle. The starting object is
  // depth 0, so objects up to four links away are examined.
  if (depth > 4 || object.isNil()) return nullptr;
  if (const objc::Data* data = stored(object, "data").asData(); data && !data->empty()) return data;
  // Only the first attachment counts, and its "attachment" must be data itself; it is not searched
  // any deeper.
  if (const objc::Array* list = stored(object, "attachments").asArray(); list && !list->empty()) {
    if (const objc::Data* data = stored(list->front(), "attachment").asData(); data && !data->empty())
      return data;
  }
  for (std::string_view key : {"localAsset", "asset", "sendObj"}) {
    if (const objc::Data* data = bytesOf(stored(object, key), depth + 1)) return data;
  }
  return nullptr;
}

// An id on the object itself wins unless it is empty, then one in its "sendObj" is tried. The
// search goes no deeper than that, and an empty result makes deliver() refuse.
std::string conversationIdOf(const Value& object) {
  if (const std::string* id = stored(object, "conversationID").asString(); id && !id->empty()) return *id;
  if (const std::string* id = stored(stored(object, "sendObj"), "conversationID").asString()) return *id;
  return {};
}

}  // namespace

// The method lambdas hold this by shared_ptr, so it outlives the MediaSendClasses object for as
// long as any of them exists.
struct MediaSendClasses::State {
  std::shared_ptr<World> world;
  // Guards the deliveries, calls, flow count and controller; the fault settings are read without
  // it. It is not recursive, so record() and deliver(), which lock it themselves, must not be
  // called while it is held.
  mutable std::mutex mutex;
  FaultSettings<MediaSendFaults> faults;
  std::vector<MediaDelivery> deliveries;
  std::vector<std::string> calls;
  int registeredFlows = 0;
  // Nil until sharedInstance is first called.
  Value controller;

  void record(std::string entry) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(entry));
  }

  // Delivers what `context` holds; false when it names no known conversation or holds no bytes.
  bool deliver(const Value& context, std::string via) {
    const objc::Data* bytes = bytesOf(context);
    std::string conversationId = conversationIdOf(context);
    if (!bytes || conversationId.empty()) return false;
    // Held from the lookup until the delivery is logged, so two sends at once add their messages
    // and their log entries in the same order.
    std::lock_guard lock(mutex);
    if (!world->findConversation(conversationId)) return false;
    std::string md5 = foundation::md5Hex(*bytes);
    // The message carries only the digest, not the bytes. The delivery gets the same digest, so
    // the two can be matched.
    world->addMessage(conversationId, world->account().userId, MessageType::Image,
                      objc::Dictionary{{"md5", Value(md5)}}, foundation::now().secondsSince1970);
    // Delivery is synchronous, so the thread noted here is the one on which the host entry point
    // was called.
    deliveries.push_back({conversationId, md5, std::move(via), dispatch::isMainThread()});
    return true;
  }

  // Sends nothing: the context waits in "_context" until the flow is run. NoNodes gives a flow
  // whose run returns early because its node list is empty, and Nil gives no flow at all.
  Value makeFlow(const Value& context, FlowMode mode) {
    if (mode == FlowMode::Nil) return {};
    Value flow = objc::createInstance(objc::getClass("IESIMSerialFlow"));
    if (objc::ObjectRef o = flow.asObject()) {
      o->setIvar("_context", context);
      // The nodes are plain strings that nothing here interprets. Running the flow makes "upload"
      // the current node and delivers at once, without stepping on to "send".
      o->setIvar("_nodes", mode == FlowMode::Runs ? Value::array({Value("upload"), Value("send")})
                                                  : Value(objc::Array{}));
    }
    return flow;
  }
};

MediaSendClasses::MediaSendClasses(std::shared_ptr<World> world) : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
}

// Each result is combined with &=, which does not short-circuit, so one class that fails to build
// makes the answer false but does not stop the later ones from being registered.
bool MediaSendClasses::install() {
  std::shared_ptr<State> s = state_;
  bool ok = true;
  // Host objects take any key: a key they do not declare is kept as "_key"; an unset key reads as nil.
  auto permissive = [s](objc::ClassBuilder& builder, std::string className) -> objc::ClassBuilder& {
    builder.method("setValue:forUndefinedKey:", "v@:@@",
                   [s, className](const Value& self, Sel, Args& args) -> Value {
                     // The selector passes the value first and the key second, hence index 1 here
                     // and index 0 below.
                     std::string key = argument(args, 1).stringOr();
                     {
                       // Only the verdict leaves the callback. The exception is raised after the
                       // settings have been read, and before the ivar is written, so a rejected
                       // key leaves the object unchanged.
                       bool rejected = s->faults.read([&](const MediaSendFaults& f) {
                         auto it = f.rejectedKeys.find(className);
                         return it != f.rejectedKeys.end() && it->second.count(key) > 0;
                       });
                       if (rejected) objc::raiseUndefinedKey(self, key, true);
                     }
                     if (objc::ObjectRef o = self.asObject()) o->setIvar("_" + key, argument(args, 0));
                     return {};
                   });
    builder.method("valueForUndefinedKey:", "@@:@", [](const Value&, Sel, Args&) -> Value { return {}; });
    return builder;
  };
  // Captures by reference because it is used only while install() runs. The lambdas that become
  // methods live longer and copy the shared state instead.
  auto plain = [&](const char* name) {
    objc::ClassBuilder builder(name, "NSObject");
    ok &= permissive(builder, name).build() != nullptr;
  };
  plain("AWEIMLocalAsset");
  plain("AWEIMEncryptedImageContent");
  plain("AWEIMAttachmentObject");
  plain("IESIMSendMediaInputContext");
  plain("AWEIMSendAttachmentContext");

  {
    objc::ClassBuilder b("IESIMMediaSendInputContext", "NSObject");
    b.method("initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:", "@@:@@B@q@",
             [s](const Value& self, Sel, Args& args) -> Value {
               s->record("IESIMMediaSendInputContext initWithAsset:");
               if (objc::ObjectRef o = self.asObject()) {
                 // The asset goes under a key that bytesOf follows. The origin MD5 is only stored:
                 // deliver() hashes the bytes it finds.
                 o->setIvar("_localAsset", argument(args, 0));
                 o->setIvar("_originMD5", argument(args, 3));
                 o->setIvar("_extParams", argument(args, 5));
               }
               return self;
             });
    ok &= permissive(b, "IESIMMediaSendInputContext").build() != nullptr;
  }
  {
    objc::ClassBuilder b("IESIMMediaSendTrackContext", "NSObject");
    // Here self is the class that received the message, so a subclass would get an instance of its
    // own kind.
    b.classMethod("instanceWithExtraInfo:", "@@:@", [](const Value& self, Sel, Args& args) -> Value {
      Value track = objc::send(objc::send(self, "alloc"), "init");
      if (objc::ObjectRef o = track.asObject()) o->setIvar("_extraInfo", argument(args, 0));
      return track;
    });
    ok &= permissive(b, "IESIMMediaSendTrackContext").build() != nullptr;
  }
  {
    objc::ClassBuilder b("AWEIMSendMessageAttachmentObject", "NSObject");
    // One body serves both selectors: cmd gives the name to record, and the argument count tells
    // whether extParams is present at index 5.
    auto init = [s](const Value& self, Sel cmd, Args& args) -> Value {
      s->record("AWEIMSendMessageAttachmentObject " + cmd.name());
      if (objc::ObjectRef o = self.asObject()) {
        o->setIvar("_asset", argument(args, 0));
        o->setIvar("_originMD5", argument(args, 3));
        if (args.size() > 5) o->setIvar("_extParams", argument(args, 5));
      }
      return self;
    };
    b.method("initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:", "@@:@@B@q@", init);
    b.method("initWithAsset:checkText:fromGallery:originMD5:publishType:", "@@:@@B@q", init);
    b.method("p_getImageAwetypeWith:concreteType:isExchangeLocation:", "q@:qqB",
             [](const Value&, Sel, Args&) -> Value { return Value(int64_t{2}); });
    // The origin flag is ignored and the image is encoded at quality 1.0. Anything but a UIImage,
    // or an image that cannot be encoded, gives nil.
    b.classMethod("dataOfUIImage:isUseOrigin:", "@@:@B", [](const Value&, Sel, Args& args) -> Value {
      auto image = std::dynamic_pointer_cast<uikit::UIImage>(argument(args, 0).asObject());
      if (!image) return {};
      std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(*image, 1.0);
      return jpeg ? Value(*jpeg) : Value();
    });
    ok &= permissive(b, "AWEIMSendMessageAttachmentObject").build() != nullptr;
  }
  {
    objc::ClassBuilder b("IESIMSerialFlow", "NSObject");
    b.property("nodes").property("currentRunningNode");
    b.method("run", "v@:", [s](const Value& self, Sel, Args&) -> Value {
      // Recorded before the checks, so calls() also shows runs that deliver nothing.
      s->record("IESIMSerialFlow run");
      objc::ObjectRef o = self.asObject();
      // A current node means the flow has already been run. Nothing here clears it, so a repeated
      // run returns without a second delivery.
      if (!o || !o->ivar("_currentRunningNode").isNil()) return {};
      const objc::Array* nodes = o->ivar("_nodes").asArray();
      if (!nodes || nodes->empty()) return {};
      // Set before delivering and kept even if deliver() answers false, so running the same flow
      // again does not retry it.
      o->setIvar("_currentRunningNode", nodes->front());
      s->deliver(o->ivar("_context"), "run");
      return {};
    });
    ok &= b.build() != nullptr;
  }
  {
    objc::ClassBuilder b("IESIMImageMessageSender", "NSObject");
    // Answers a label string rather than a queue object; the send methods below do not look at the
    // queue they are given.
    b.classMethod("customQueue",
                  "@@:", [](const Value&, Sel, Args&) -> Value { return Value("com.ies.im.image.send"); });
    // The completion is not called, here or when the flow runs. A caller that does not run the
    // answered flow sends nothing.
    b.classMethod("sendAttachmentWithContext:queue:completion:", "@@:@@@?",
                  [s](const Value&, Sel, Args& args) -> Value {
                    s->record("IESIMImageMessageSender sendAttachmentWithContext:queue:completion:");
                    return s->makeFlow(argument(args, 0), s->faults.get().attachmentFlow);
                  });
    b.classMethod("sendMessageWithInput:queue:", "@@:@@", [s](const Value&, Sel, Args& args) -> Value {
      s->record("IESIMImageMessageSender sendMessageWithInput:queue:");
      // Has its own fault setting, so this route can fail while the attachment route still works,
      // or the other way round.
      return s->makeFlow(argument(args, 0), s->faults.get().messageInputFlow);
    });
    ok &= b.build() != nullptr;
  }
  {
    objc::ClassBuilder b("AWEIMSendMsgFlowManager", "NSObject");
    b.method("registerFlow:completion:", "v@:@@?", [s](const Value&, Sel, Args&) -> Value {
      s->record("AWEIMSendMsgFlowManager registerFlow:completion:");
      // Taken only after record() has returned, since both lock the same mutex. The flow is merely
      // counted: it is neither kept nor run, and its completion is not called.
      std::lock_guard lock(s->mutex);
      ++s->registeredFlows;
      return {};
    });
    ok &= b.build() != nullptr;
  }
  {
    objc::ClassBuilder b("AWEIMSendAttachmentController", "NSObject");
    b.property("sendMsgFlowManager");
    b.classMethod("sharedInstance", "@@:", [s](const Value& self, Sel, Args&) -> Value {
      // Keeps two first callers from making two controllers. It stays locked while the objects are
      // created, so nothing that runs during their creation may record or deliver.
      std::lock_guard lock(s->mutex);
      if (s->controller.isNil()) {
        s->controller = objc::send(objc::send(self, "alloc"), "init");
        objc::setValueForKey(s->controller, "sendMsgFlowManager",
                             objc::createInstance(objc::getClass("AWEIMSendMsgFlowManager")));
      }
      return s->controller;
    });
    b.method("sendAttachmentMsgWithContext:completion:", "v@:@@?",
             [s](const Value&, Sel, Args& args) -> Value {
               s->record("AWEIMSendAttachmentController sendAttachmentMsgWithContext:completion:");
               bool sent = s->deliver(argument(args, 0), "sendAttachmentMsgWithContext:completion:");
               // The lock has been released by now, so the completion may itself query the
               // records. It receives whether the message was delivered, and nil as its second
               // argument.
               argument(args, 1).call({Value(sent), Value()});
               return {};
             });
    // Both forms hand the block what the controller built from the first asset; the block's sender sends it.
    auto sendAssets = [s](bool mediaContext) {
      return [s, mediaContext](const Value&, Sel cmd, Args& args) -> Value {
        s->record("AWEIMSendAttachmentController " + cmd.name());
        // Counting from zero, the assets are argument 0, the conversation id 1 and the block 8;
        // the six between them are not used.
        Value block = argument(args, 8);
        Value asset = argument(args, 0).at(0);
        Value object;
        // One copy serves the whole call, so the callback mode and its delay belong together even
        // if the settings change meanwhile.
        const MediaSendFaults faults = s->faults.get();
        const double late = faults.lateSeconds;
        if (!faults.controllerCallbackAnswersNil) {
          object = objc::createInstance(objc::getClass(mediaContext ? "IESIMMediaSendInputContext"
                                                                    : "AWEIMSendMessageAttachmentObject"));
          if (objc::ObjectRef o = object.asObject()) {
            // Each class gets the asset under its own key, and bytesOf follows both. With the
            // conversation id beside it, the object can be delivered as it is, provided the asset
            // carries data.
            o->setIvar(mediaContext ? "_localAsset" : "_asset", asset);
            o->setIvar("_conversationID", argument(args, 1));
          }
        }
        if (!block.asBlock()) return {};
        // Captures by value because the OtherThread and Late modes run it after this method has
        // returned. Twice passes the same object both times.
        auto call = [block, object] { block.call({object}); };
        switch (faults.controllerCallback) {
          case HostCallbackMode::Immediate:
            call();
            break;
          case HostCallbackMode::Twice:
            call();
            call();
            break;
          case HostCallbackMode::OtherThread:
            dispatch::async(dispatch::globalQueue(), call);
            break;
          case HostCallbackMode::Late:
            dispatch::after(late, dispatch::globalQueue(), call);
            break;
          case HostCallbackMode::Never:
            break;
        }
        return {};
      };
    };
    // The two selectors differ only in their last part, and the flag picks the class of object
    // that goes with each.
    b.method(
        "sendAssets:toConversationID:checkText:fromGallery:originMD5:publishType:extraInfo:trackParams:"
        "inputModifyBlock:",
        "v@:@@@B@q@@@?", sendAssets(true));
    b.method(
        "sendAssets:toConversationID:checkText:fromGallery:originMD5:publishType:extraInfo:trackParams:"
        "attachmentObjectBlock:",
        "v@:@@@B@q@@@?", sendAssets(false));
    ok &= b.build() != nullptr;
  }
  {
    objc::ClassBuilder b("AWEIMShareIntentDataManager", "NSObject");
    b.classMethod("p_attachmentObjectForPath:", "@@:@", [s](const Value&, Sel, Args& args) -> Value {
      s->record("AWEIMShareIntentDataManager p_attachmentObjectForPath:");
      if (s->faults.get().shareIntentAnswersNil) return {};
      auto bytes = foundation::readFile(argument(args, 0).stringOr());
      if (!bytes.ok()) return {};
      Value object = objc::createInstance(objc::getClass("AWEIMSendMessageAttachmentObject"));
      // The bytes sit directly on the object, where bytesOf looks first, so no asset is needed. No
      // conversation id is set, so the caller must add one before sending.
      if (objc::ObjectRef o = object.asObject()) o->setIvar("_data", Value(bytes.value()));
      return object;
    });
    ok &= b.build() != nullptr;
  }
  {
    objc::ClassBuilder b("AWEIMMediaSendInputBuilder", "NSObject");
    b.classMethod("mediaSendInputWithImage:", "@@:@", [s](const Value&, Sel, Args& args) -> Value {
      s->record("AWEIMMediaSendInputBuilder mediaSendInputWithImage:");
      auto image = std::dynamic_pointer_cast<uikit::UIImage>(argument(args, 0).asObject());
      if (!image) return {};
      // The picture is encoded anew, so the MD5 delivered later is that of this JPEG and not of
      // any file the image came from.
      std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(*image, 0.92);
      if (!jpeg) return {};
      Value asset = objc::createInstance(objc::getClass("AWEIMLocalAsset"));
      if (objc::ObjectRef o = asset.asObject()) o->setIvar("_data", Value(*jpeg));
      Value context = objc::createInstance(objc::getClass("IESIMMediaSendInputContext"));
      // This is the nesting bytesOf unwinds: context, asset, data. The conversation id is again
      // left to the caller.
      if (objc::ObjectRef o = context.asObject()) o->setIvar("_localAsset", asset);
      return context;
    });
    ok &= b.build() != nullptr;
  }
  return ok;
}

// Gives the live settings rather than a copy, so a change applies to the next host call that reads
// them.
FaultSettings<MediaSendFaults>& MediaSendClasses::faults() {
  return state_->faults;
}

// Copied under the lock, so the result stays steady while host threads go on delivering.
std::vector<MediaDelivery> MediaSendClasses::deliveries() const {
  std::lock_guard lock(state_->mutex);
  return state_->deliveries;
}

std::vector<std::string> MediaSendClasses::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

// The whole entry must match: "IESIMSerialFlow run" is found, "run" alone is not. The media input
// context's initialiser is recorded in short form, as "IESIMMediaSendInputContext initWithAsset:".
bool MediaSendClasses::called(std::string_view entry) const {
  std::lock_guard lock(state_->mutex);
  return std::find(state_->calls.begin(), state_->calls.end(), entry) != state_->calls.end();
}

int MediaSendClasses::registeredFlows() const {
  std::lock_guard lock(state_->mutex);
  return state_->registeredFlows;
}

}  // namespace simhost
