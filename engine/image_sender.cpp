/*
 * Sends a configuration's image into a chat by trying several host entry points in turn until one
 * accepts it. The input file is decoded and re-encoded as JPEG, written under a name built from
 * its MD5, wrapped in the host's asset, context or attachment objects, and handed over; the
 * official controller is tried last, with a timer behind it. Host classes are looked up by name at
 * run time, and sends run inside guarded blocks, so a missing class or a raised exception moves on
 * to the next route. Host objects handed over are held in a per-process counted set for a fixed
 * time, because the host goes on using them after the call returns. Results are answered once, on
 * the main queue, and success means that the host took the message, not that it was delivered.
 */
#include "engine/image_sender.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/chat_history.h"
#include "engine/config_images.h"
#include "engine/message_templates.h"
#include "engine/sent_evaluation.h"
#include "engine/user_directory.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/random.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/image.h"

using objc::Value;

namespace {

// This is 1/1024, a power of two, so the factor is exact in a double: 1536 bytes become 1.5.
constexpr double kKiBPerByte = 0.0009765625;

// ---- Keep-alive set

// The host objects handed to a send, each with how many holds keep it alive; one per process, made on
// first use.
struct TLKeepAliveSet {
  // Guards the map, since retains happen on the caller's thread while timed releases run on the
  // main queue.
  std::mutex mutex;
  // The key is the object's address and the value holds a reference to it, so the address can't be
  // reused by another object while its entry exists.
  std::map<objc::Object*, std::pair<objc::ObjectRef, size_t>> held;
};

TLKeepAliveSet& keepAliveSet() {
  return platform::Process::current().singleton<TLKeepAliveSet>(
      [] { return std::make_unique<TLKeepAliveSet>(); });
}

// ---- Small host helpers (they throw what the host raises)

void set(const Value& object, std::string_view key, const Value& value) {
  objc::setValueForKey(object, key, value);
}

Value get(const Value& object, std::string_view key) {
  return objc::valueForKey(object, key);
}

// A nil value, a value of another type and an empty array all answer false, so callers need no
// separate nil check before they take the first element.
bool nonEmptyList(const Value& value) {
  const objc::Array* list = value.asArray();
  return list && !list->empty();
}

std::shared_ptr<uikit::UIImage> imageOf(const Value& image) {
  return std::dynamic_pointer_cast<uikit::UIImage>(image.asObject());
}

// The image's size in points, each side at least 1 (1 x 1 without an image).
objc::Size pointSize(const Value& image) {
  objc::Size size{1, 1};
  if (auto ui = imageOf(image)) {
    size.width = std::max(1.0, ui->size().width);
    size.height = std::max(1.0, ui->size().height);
  }
  return size;
}

// Like the point size but multiplied by the image's scale: 100 x 50 points at scale 2 give 200 x
// 100. The lower bound of 1 applies after the multiplication, and a value that is not an image
// gives 1 x 1.
objc::Size pixelSize(const Value& image) {
  objc::Size size{1, 1};
  if (auto ui = imageOf(image)) {
    size.width = std::max(1.0, ui->size().width * ui->scale());
    size.height = std::max(1.0, ui->size().height * ui->scale());
  }
  return size;
}

Value albumParameters() {
  return Value(objc::Dictionary{
      {"content_source", Value("album")}, {"quote_msg_id", Value("")}, {"upload_method", Value("album")}});
}

std::optional<std::string> md5Of(const objc::Data& bytes) {
  return ChatHistory::tl_md5HexForData(bytes);
}

Value md5Value(const std::optional<std::string>& md5) {
  return md5 ? Value(*md5) : Value();
}

// Answers nil when the class isn't registered, and callers treat that as a reason to leave the
// object out or try another route.
Value newInstance(std::string_view className) {
  objc::Class* cls = objc::getClass(className);
  if (!cls) return {};
  return objc::sendIfResponds(objc::sendIfResponds(objc::classValue(cls), "alloc"), "init");
}

Value controllerInstance() {
  return objc::sendIfResponds(objc::classValue(objc::getClass("AWEIMSendAttachmentController")),
                              "sharedInstance");
}

// An empty completion for the host.
Value emptyCompletion() {
  return Value(objc::Block([](const objc::Array&) -> Value { return {}; }));
}

// A failed read comes back as empty data, the same as an empty file, so callers only test for
// emptiness.
objc::Data readBytes(const std::string& path) {
  auto read = foundation::readFile(path);
  return read.ok() ? read.value() : objc::Data{};
}

Value loadImage(const objc::Data& bytes) {
  if (bytes.empty()) return {};
  uikit::ImageRef image = uikit::UIImage::imageWithData(bytes);
  return image ? Value(objc::ObjectRef(image)) : Value();
}

// Runs `fn` on the main queue: at once on the main thread, else dispatched.
void onMain(std::function<void()> fn) {
  // On the main thread the function has finished before this returns; elsewhere it runs later.
  // Callers can't rely on either order, and a completion may therefore run before the send call
  // that received it has returned.
  if (dispatch::isMainThread()) {
    fn();
  } else {
    dispatch::async(dispatch::mainQueue(), std::move(fn));
  }
}

}  // namespace

// ---- Keep-alive

void TLKeepAliveRetain(const Value& object) {
  objc::ObjectRef o = object.asObject();
  if (!o) return;
  TLKeepAliveSet& s = keepAliveSet();
  std::lock_guard lock(s.mutex);
  // A first hold creates the entry with a count of zero and then raises it to one. Two retains and
  // one release leave a count of 1, so the object stays held.
  auto& entry = s.held[o.get()];
  entry.first = o;
  ++entry.second;
}

void TLKeepAliveRelease(const Value& object) {
  objc::ObjectRef o = object.asObject();
  if (!o) return;
  TLKeepAliveSet& s = keepAliveSet();
  std::lock_guard lock(s.mutex);
  auto it = s.held.find(o.get());
  if (it == s.held.end()) return;
  // The entry goes with its last hold. The local reference is declared before the lock and so
  // outlives it, which means that the object can't be destroyed here while the mutex is held, even
  // if its destructor calls back into this set.
  if (--it->second.second == 0) s.held.erase(it);
}

size_t TLKeepAliveCount(const Value& object) {
  objc::ObjectRef o = object.asObject();
  if (!o) return 0;
  TLKeepAliveSet& s = keepAliveSet();
  std::lock_guard lock(s.mutex);
  auto it = s.held.find(o.get());
  return it == s.held.end() ? 0 : it->second.second;
}

// Each call adds a hold of its own and its timer drops just that one. Two calls for the same
// object give a count of 2, and the object stays in the set until the later timer has run, so
// overlapping sends don't cut each other short.
void TLKeepAliveFor(const Value& object, double seconds) {
  if (!object.asObject()) return;
  TLKeepAliveRetain(object);
  dispatch::after(seconds, dispatch::mainQueue(), [object] { TLKeepAliveRelease(object); });
}

// ---- ImageSender

ImageSender::ImageSender(SentEvaluation& evaluation, UserDirectory& users)
    : evaluation_(evaluation), users_(users) {}

std::filesystem::path ImageSender::tl_imageSendDirectory() {
  return foundation::Sandbox::current().documentsDirectory() / std::string(kSendFolderName);
}

// The name joins the user's part and the fingerprint: a name of "N.jpg" with fingerprint "abc"
// gives "N_abc.jpg". The same bytes for the same user therefore lead to the same path, which lets
// the writer reuse the file. Cutting the suffix relies on the helper's result ending in those four
// characters.
std::filesystem::path ImageSender::tl_imageSendPathForUserId(const std::string& userId,
                                                             const std::string& md5) {
  // The user id may come from a restored backup: only the images folder's safe alphabet reaches the path.
  std::string name = ConfigImages::tl_safeImageFileNameForUserId(userId);
  name.resize(name.size() - 4);  // drop ".jpg"
  // Without an MD5 a fresh UUID keeps the name unique, so files of unknown content never share a
  // path.
  std::string fingerprint = md5.empty() ? foundation::newUuidString() : md5;
  return tl_imageSendDirectory() / (name + "_" + fingerprint + ".jpg");
}

bool ImageSender::tl_writeImageSendFile(const std::filesystem::path& path, const objc::Data& bytes) {
  if (!foundation::isDirectory(path.parent_path()) &&
      !foundation::createDirectory(path.parent_path(), true).ok()) {
    return false;
  }
  std::error_code error;
  // A file of the same size is taken as already written, which works because its name carries the
  // MD5 of the content. The error-code overloads don't throw; a failed size query leaves the error
  // set and leads to a new write.
  if (std::filesystem::is_regular_file(path, error) &&
      std::filesystem::file_size(path, error) == bytes.size() && !error) {
    return true;
  }
  return foundation::writeFileAtomically(path, bytes).ok();
}

// Checks the configuration, the image file and the conversation on the calling thread, and only
// then moves to the main queue for the host work. Each failed check answers false and touches no
// host object. The queued closures hold a plain pointer to this sender, so it has to outlive them.
void ImageSender::tl_sendImageForConfig(const TalvoConfigRef& config, Completion completion) {
  // The completion always runs on the main queue.
  Completion answer = [completion = std::move(completion)](bool sent) {
    // An empty completion is allowed, and calling an empty std::function would throw.
    if (!completion) return;
    onMain([completion, sent] { completion(sent); });
  };
  if (!config) {
    answer(false);
    return;
  }
  std::optional<std::filesystem::path> imagePath = ConfigImages::absoluteImagePathForConfig(*config);
  if (!imagePath || imagePath->empty() || !foundation::fileExists(*imagePath)) {
    answer(false);
    return;
  }
  // No conversation and an empty conversation id are folded into one case, because the routes
  // below refuse an empty id anyway.
  std::string conversationId = users_.tl_conversationIdForUserId(config->userId()).value_or("");
  if (conversationId.empty()) {
    answer(false);
    return;
  }
  onMain([this, config, path = *imagePath, conversationId, answer] {
    prepareAndSend(config, path, conversationId, answer);
  });
}

// Runs on the main queue. It turns the file into the bytes to send, tries the sandbox routes
// synchronously, and goes to the asynchronous controller only if they report failure.
void ImageSender::prepareAndSend(const TalvoConfigRef& config, const std::filesystem::path& imagePath,
                                 const std::string& conversationId, Completion completion) {
  objc::Data fileBytes = readBytes(imagePath.string());
  Value image = loadImage(fileBytes);
  if (image.isNil()) {
    completion(false);
    return;
  }
  // The image is sent as JPEG whatever the format of the file was. If encoding yields nothing, the
  // file's own bytes go out instead, which are known to decode at this point.
  objc::Data bytes;
  if (auto jpeg = uikit::UIImageJPEGRepresentation(*imageOf(image), kJpegQuality)) bytes = std::move(*jpeg);
  if (bytes.empty()) bytes = fileBytes;
  if (bytes.empty()) {
    completion(false);
    return;
  }
  // The MD5 is taken from the bytes that will be sent, not from the source file, so the file name
  // and the MD5 fields of the message describe the same data.
  std::optional<std::string> md5 = md5Of(bytes);
  std::filesystem::path tmp = tl_imageSendPathForUserId(config->userId().value_or(""), md5.value_or(""));
  // An empty path records that the write failed; the code below tests for it instead of carrying a
  // separate flag.
  std::string tmpPath = tl_writeImageSendFile(tmp, bytes) ? tmp.string() : std::string();

  // Shared because the finisher is copied into closures and all copies have to see one flag. The
  // exchange returns the previous value, so the first call gets false and goes on, and later calls
  // return without answering again.
  auto fired = std::make_shared<std::atomic<bool>>(false);
  Finisher finish = [this, fired, config, completion](bool sent) {
    if (fired->exchange(true)) return;
    // A test send's image is not the day's own: its cover is not remembered as what went out today.
    if (sent && !MessageTemplates::hasTestMarker(*config))
      evaluation_.tl_captureImageCoverMD5FromChatForConfig(config, kCoverCaptureDelaySeconds);
    completion(sent);
  };

  Value asset = tl_buildLocalAssetWithImage(image, bytes);
  // Without a written file the sandbox strategy has nothing to read; the controller still gets the bytes.
  bool ok = !tmpPath.empty() && tl_sendSandboxPathImage(tmpPath, bytes, image, conversationId);
  // Trying the controller after an accepted send would put the image into the chat twice, so a
  // success ends here. So does a failure without an asset, since the controller has nothing else
  // to be given.
  if (ok || asset.isNil()) {
    finish(ok);
    return;
  }
  tl_sendAssetsViaOfficialController(asset, conversationId, md5, bytes, tmpPath, imagePath.string(), config,
                                     finish);
}

// Tries the local asset first and then asks the host's share manager to make an object from the
// file. Both steps are synchronous, and false means that no route reported taking the image, so
// the caller may try another.
bool ImageSender::tl_sendSandboxPathImage(const std::string& path, objc::Data imageData, Value image,
                                          const std::string& conversationId) {
  if (path.empty() || !foundation::fileExists(path) || conversationId.empty()) return false;
  // Callers may leave out the bytes or the image. The controller's fallback passes a nil image,
  // which is decoded again here so that the cover gets its real size.
  if (imageData.empty()) imageData = readBytes(path);
  if (image.isNil()) image = loadImage(imageData);
  std::optional<std::string> md5 = md5Of(imageData);

  if (tl_sendLocalAssetDirect(tl_buildLocalAssetWithImage(image, imageData), image, imageData, conversationId,
                              md5, path)) {
    return true;
  }
  // A host exception leaves the optional empty, which counts as not sent.
  std::optional<bool> sent = objc::guarded([&]() -> bool {
    Value manager = objc::classValue(objc::getClass("AWEIMShareIntentDataManager"));
    if (!objc::respondsTo(manager, "p_attachmentObjectForPath:")) return false;
    Value object = objc::send(manager, "p_attachmentObjectForPath:", Value(path));
    if (object.isNil()) return false;
    // The manager's answer is treated by its kind: an input context is ready for dispatch, while
    // an attachment object first needs its content and binary payload filled in.
    if (tl_isMediaSendInputContext(object)) return tl_dispatchMediaSendContext(object, conversationId);
    tl_ensureEncryptedImageContent(object, image, md5);
    tl_fillAttachmentBinaryPayload(object, imageData, path, md5);
    return tl_sendAttachmentObject(object, conversationId, imageData, path);
  });
  return sent.value_or(false);
}

// Works through three routes and stops at the first that reports success: an input context built
// from the asset, one the host makes from the image, and an attachment object built from the
// asset. With a nil asset only the second can succeed, since the third refuses it too.
bool ImageSender::tl_sendLocalAssetDirect(const Value& asset, const Value& image, const objc::Data& imageData,
                                          const std::string& conversationId,
                                          const std::optional<std::string>& originMD5,
                                          const std::string& tmpPath) {
  if (conversationId.empty()) return false;
  if (!asset.isNil()) {
    TLKeepAliveFor(asset, kKeepAliveSeconds);
    Value context =
        tl_buildOfficialMediaSendContextWithLocalAsset(asset, image, imageData, conversationId, originMD5);
    if (!context.isNil() && tl_dispatchMediaSendContext(context, conversationId)) return true;
  }
  if (!image.isNil()) {
    std::optional<bool> sent = objc::guarded([&]() -> bool {
      objc::Class* cls = tl_classRespondingToMediaSendInputWithImage();
      if (!cls) return false;
      Value context = objc::send(objc::classValue(cls), "mediaSendInputWithImage:", image);
      return !context.isNil() && tl_dispatchMediaSendContext(context, conversationId);
    });
    if (sent.value_or(false)) return true;
  }
  return tl_sendViaAttachmentObjectWithLocalAsset(asset, image, imageData, conversationId, originMD5,
                                                  tmpPath);
}

bool ImageSender::tl_sendViaAttachmentObjectWithLocalAsset(const Value& asset, const Value& image,
                                                           const objc::Data& imageData,
                                                           const std::string& conversationId,
                                                           const std::optional<std::string>& originMD5,
                                                           const std::string& tmpPath) {
  objc::Class* cls = objc::getClass("AWEIMSendMessageAttachmentObject");
  if (asset.isNil() || !cls) return false;
  std::optional<bool> sent = objc::guarded([&]() -> bool {
    Value allocated = objc::send(objc::classValue(cls), "alloc");
    Value object;
    Value md5 = Value(originMD5.value_or(""));
    // The longer initializer is preferred because it can carry the file's path in its extra
    // parameters; the shorter one below is the same call without them.
    if (objc::respondsTo(allocated, "initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:")) {
      Value ext =
          tmpPath.empty() ? Value(objc::Dictionary{}) : Value(objc::Dictionary{{"tmp_path", Value(tmpPath)}});
      object =
          objc::send(allocated, "initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:", asset,
                     Value(), false, md5, int64_t{0}, ext);
    }
    if (object.isNil() &&
        objc::respondsTo(allocated, "initWithAsset:checkText:fromGallery:originMD5:publishType:")) {
      // Starts from a new alloc, since by Objective-C convention an initializer that returns nil
      // may already have given up the instance it was sent to.
      object = objc::send(objc::send(objc::classValue(cls), "alloc"),
                          "initWithAsset:checkText:fromGallery:originMD5:publishType:", asset, Value(), false,
                          md5, int64_t{0});
    }
    if (object.isNil()) return false;
    tl_finalizeAttachmentObject(object, image, imageData, tmpPath, originMD5, conversationId);
    TLKeepAliveFor(object, kKeepAliveSeconds);
    TLKeepAliveFor(asset, kKeepAliveSeconds);
    if (get(object, "messageType").asInt().value_or(0) != kImageMessageType)
      set(object, "messageType", Value(kImageMessageType));
    // Wrapping the object in a context opens the dispatcher's three routes. If the class is
    // missing or the dispatch reports failure, the bare object still goes through
    // tl_sendAttachmentObject below.
    if (objc::getClass("IESIMSendMediaInputContext")) {
      Value context = newInstance("IESIMSendMediaInputContext");
      if (!context.isNil()) {
        set(context, "sendObj", object);
        set(context, "conversationID", Value(conversationId));
        set(context, "messageType", Value(kImageMessageType));
        if (!tmpPath.empty()) set(context, "tmpPath", Value(tmpPath));
        if (!imageData.empty()) set(context, "data", Value(imageData));
        Value conversation = tl_resolveConversationObjectForId(conversationId);
        if (!conversation.isNil()) {
          set(context, "con", conversation);
          set(context, "conversation", conversation);
        }
        Value content = get(object, "content");
        if (!content.isNil()) set(context, "messageContent", content);
        if (tl_dispatchMediaSendContext(context, conversationId)) return true;
      }
    }
    return tl_sendAttachmentObject(object, conversationId, imageData, tmpPath);
  });
  return sent.value_or(false);
}

bool ImageSender::tl_sendAttachmentObject(const Value& object, const std::string& conversationId,
                                          const objc::Data& imageData, const std::string& tmpPath) {
  // Either context class will do, with the first one preferred. The controller's class is required
  // as well, even though the message sender is tried before the controller.
  objc::Class* contextClass = objc::getClass("IESIMSendMediaInputContext");
  if (!contextClass) contextClass = objc::getClass("AWEIMSendAttachmentContext");
  if (object.isNil() || conversationId.empty() || !contextClass ||
      !objc::getClass("AWEIMSendAttachmentController")) {
    return false;
  }
  std::optional<bool> sent = objc::guarded([&]() -> bool {
    // Attachments that are already in place are kept and only their gaps filled, so an object that
    // tl_finalizeAttachmentObject has prepared passes through here with its payload unchanged.
    tl_fillAttachmentBinaryPayload(object, imageData, tmpPath, md5Of(imageData));
    set(object, "conversationID", Value(conversationId));
    set(object, "sendContext",
        Value(objc::Dictionary{{"send_type", Value("single")}, {"source", Value("talvo_image")}}));
    set(object, "useOriginal", Value(true));
    set(object, "isFromGallery", Value(false));
    set(object, "resourceType", Value("image"));
    if (!imageData.empty())
      set(object, "resourceSize", Value(static_cast<double>(imageData.size()) * kKiBPerByte));
    if (get(object, "trackID").isNil()) set(object, "trackID", Value(foundation::newUuidString()));
    // A missing or zero value becomes 3, and a value the host has set is kept.
    if (get(object, "createFrom").asInt().value_or(0) == 0) set(object, "createFrom", Value(int64_t{3}));
    // An object with neither content nor an attachment would produce an empty message, so it is
    // refused before a context is made.
    if (get(object, "content").isNil() && !nonEmptyList(get(object, "attachments"))) return false;

    Value context = objc::send(objc::send(objc::classValue(contextClass), "alloc"), "init");
    if (context.isNil()) return false;
    // The object's own type wins when it is at least 1; a missing type or 0 becomes the image
    // type.
    int64_t ownType = get(object, "messageType").asInt().value_or(0);
    set(context, "sendObj", object);
    set(context, "conversationID", Value(conversationId));
    set(context, "messageType", Value(ownType >= 1 ? ownType : kImageMessageType));
    if (!tmpPath.empty()) set(context, "tmpPath", Value(tmpPath));
    if (!imageData.empty()) set(context, "data", Value(imageData));
    TLKeepAliveFor(context, kKeepAliveSeconds);

    Value sender = objc::classValue(objc::getClass("IESIMImageMessageSender"));
    if (objc::respondsTo(sender, "sendMessageWithInput:queue:")) {
      // The flow it answers says whether anything will run: activate it, as the dispatcher does.
      std::optional<bool> activated = objc::guarded([&]() -> bool {
        Value flow = objc::send(sender, "sendMessageWithInput:queue:", context, Value());
        return tl_activateSerialFlow(flow, "sendMessageWithInput");
      });
      if (activated.value_or(false)) return true;
    }
    Value controller = controllerInstance();
    if (objc::respondsTo(controller, "sendAttachmentMsgWithContext:completion:")) {
      objc::send(controller, "sendAttachmentMsgWithContext:completion:", context, emptyCompletion());
      // The controller's completion is ignored, so true here says only that the call returned
      // without raising.
      return true;
    }
    return false;
  });
  return sent.value_or(false);
}

// Brings the context and its inner object into line with the conversation and the image type, then
// tries the sender's attachment flow, the controller, and the sender's input flow in that order.
// The first two have guards of their own so that an exception in one leads to the next; in the
// last it ends at the outer guard as false.
bool ImageSender::tl_dispatchMediaSendContext(const Value& context, const std::string& conversationId) {
  if (context.isNil() || conversationId.empty()) return false;
  std::optional<bool> sent = objc::guarded([&]() -> bool {
    set(context, "conversationID", Value(conversationId));
    Value conversation = tl_resolveConversationObjectForId(conversationId);
    if (!conversation.isNil()) set(context, "con", conversation);
    Value sendObj = get(context, "sendObj");
    if (!sendObj.isNil()) {
      set(sendObj, "messageType", Value(kImageMessageType));
      set(sendObj, "conversationID", Value(conversationId));
    }
    set(context, "messageType", Value(kImageMessageType));
    set(context, "useOriginal", Value(true));
    if (tl_isMediaSendInputContext(context)) {
      set(context, "createFrom", Value(int64_t{1}));
      // Content made here has neither image nor MD5 to draw on, so its cover is 1 x 1. Builders
      // that know the image therefore set the content before they dispatch.
      if (get(context, "messageContent").isNil())
        tl_ensureEncryptedImageContent(context, Value(), std::nullopt);
    }
    // A context without a track-context key is still sent: the key is optional to the host.
    objc::guarded([&] {
      if (!get(context, "trackContext").isNil()) return;
      Value trackClass = objc::classValue(objc::getClass("IESIMMediaSendTrackContext"));
      Value track = objc::sendIfResponds(trackClass, "instanceWithExtraInfo:", Value(objc::Dictionary{}));
      if (!track.isNil()) set(context, "trackContext", track);
    });
    TLKeepAliveFor(context, kKeepAliveSeconds);

    Value sender = objc::classValue(objc::getClass("IESIMImageMessageSender"));
    if (objc::respondsTo(sender, "sendAttachmentWithContext:queue:completion:")) {
      std::optional<bool> activated = objc::guarded([&]() -> bool {
        Value queue = objc::sendIfResponds(sender, "customQueue");
        Value flow = objc::send(sender, "sendAttachmentWithContext:queue:completion:", context, queue,
                                emptyCompletion());
        // A flow that never runs sends nothing: only its activation counts.
        return tl_activateSerialFlow(flow, "sendAttachmentWithContext");
      });
      if (activated.value_or(false)) return true;
    }
    Value controller = controllerInstance();
    if (objc::respondsTo(controller, "sendAttachmentMsgWithContext:completion:")) {
      // Here the guard reports whether the call finished without an exception, as the closure
      // itself returns nothing.
      std::optional<bool> handed = objc::guarded([&] {
        objc::send(controller, "sendAttachmentMsgWithContext:completion:", context, emptyCompletion());
      });
      if (handed.value_or(false)) return true;
    }
    if (objc::respondsTo(sender, "sendMessageWithInput:queue:")) {
      Value flow = objc::send(sender, "sendMessageWithInput:queue:", context, Value());
      return tl_activateSerialFlow(flow, "sendMessageWithInput");
    }
    return false;
  });
  return sent.value_or(false);
}

// Hands the asset to the host's controller, which answers later through a block with an object
// that still has to be sent. The outcome is settled by the block or by the timer, whichever comes
// first; without a controller the sandbox routes run again at once and give the answer.
void ImageSender::tl_sendAssetsViaOfficialController(const Value& asset, const std::string& conversationId,
                                                     const std::optional<std::string>& originMD5,
                                                     const objc::Data& imageData, const std::string& tmpPath,
                                                     const std::string& imagePath,
                                                     const TalvoConfigRef& config, Finisher completeOnce) {
  (void)config;
  // When the sendable copy could not be written, the configuration's own image file stands in for
  // it.
  const std::string fallbackPath = tmpPath.empty() ? imagePath : tmpPath;
  Value controller = objc::guarded([] { return controllerInstance(); });
  if (controller.isNil()) {
    completeOnce(tl_sendSandboxPathImage(fallbackPath, imageData, Value(), conversationId));
    return;
  }
  TLKeepAliveFor(asset, kKeepAliveSeconds);
  Value bytesHolder = Value(imageData);
  (void)bytesHolder;  // the bytes live in the closures below for as long as the send can use them

  // The finisher already answers once, but its flag is out of reach here. This second flag can be
  // read before a send, so a late callback or timer is stopped from sending a second message and
  // not merely from answering twice.
  auto fired = std::make_shared<std::atomic<bool>>(false);
  auto guard = std::make_shared<Finisher>([fired, completeOnce](bool sent) {
    if (fired->exchange(true)) return;
    completeOnce(sent);
  });

  // The host may call back on a thread of its own, late or twice: every call hops to the main queue, and
  // once the guard fired (the fallback ran, or an earlier call answered) a call sends nothing.
  auto handleObject = [this, fired, guard, conversationId, imageData, fallbackPath](const Value& object) {
    // This handler and the timer both run on the main queue, so one has normally set the flag
    // before the other reads it.
    if (fired->load()) return;
    if (object.isNil()) {
      (*guard)(false);
      return;
    }
    TLKeepAliveFor(object, kKeepAliveSeconds);
    if (tl_isMediaSendInputContext(object)) {
      objc::guarded([&] {
        set(object, "conversationID", Value(conversationId));
        Value conversation = tl_resolveConversationObjectForId(conversationId);
        if (!conversation.isNil()) set(object, "con", conversation);
      });
      (*guard)(tl_dispatchMediaSendContext(object, conversationId));
      return;
    }
    // An object of another kind is first offered as if it were a context. Only when no route takes
    // it that way is it wrapped in a new context together with the bytes and path.
    bool sent = tl_dispatchMediaSendContext(object, conversationId) ||
                tl_sendAttachmentObject(object, conversationId, imageData, fallbackPath);
    (*guard)(sent);
  };
  // The block returns to the host without waiting for the send when it is called off the main
  // thread. A call without arguments is handled like a nil object and answers false.
  Value hostCallback = Value(objc::Block([handleObject](const objc::Array& args) -> Value {
    Value object = args.empty() ? Value() : args.front();
    onMain([handleObject, object] { handleObject(object); });
    return {};
  }));

  Value extraInfo = Value(objc::Dictionary{{"content_source", Value("album")},
                                           {"quote_msg_id", Value("")},
                                           {"upload_method", Value("album")},
                                           {"tmp_path", Value(tmpPath)}});
  Value trackParams = Value(objc::Dictionary{{"enter_method", Value("chat_panel_album")}});
  static constexpr std::string_view kModifyForm =
      "sendAssets:toConversationID:checkText:fromGallery:originMD5:publishType:extraInfo:trackParams:"
      "inputModifyBlock:";
  static constexpr std::string_view kObjectForm =
      "sendAssets:toConversationID:checkText:fromGallery:originMD5:publishType:extraInfo:trackParams:"
      "attachmentObjectBlock:";
  Value assets = Value(objc::Array{asset});
  bool called = objc::guarded([&] {
    // The two selectors differ in their last label and get the same block, but the first call
    // passes true for fromGallery and the second passes false.
    if (objc::respondsTo(controller, kModifyForm)) {
      objc::send(controller, kModifyForm, assets, Value(conversationId), Value(), true, md5Value(originMD5),
                 int64_t{0}, extraInfo, trackParams, hostCallback);
    } else if (objc::respondsTo(controller, kObjectForm)) {
      objc::send(controller, kObjectForm, assets, Value(conversationId), Value(), false, md5Value(originMD5),
                 int64_t{0}, extraInfo, trackParams, hostCallback);
    } else {
      // Throwing joins this case with a host exception: both make the guard return false and end
      // in the same exit below.
      throw std::runtime_error("no sendAssets form");
    }
  });
  // No timer is armed in this case; the send is answered with false straight away, unless the
  // block has already answered.
  if (!called) {
    (*guard)(false);
    return;
  }
  // Covers a controller that accepts the call and never calls back. If nothing has answered by
  // then, the sandbox routes get another try with the same bytes, and their result is final; a
  // callback after that finds the flag set.
  dispatch::after(kControllerFallbackSeconds, dispatch::mainQueue(),
                  [this, fired, guard, fallbackPath, imageData, conversationId] {
                    if (fired->load()) return;
                    (*guard)(tl_sendSandboxPathImage(fallbackPath, imageData, Value(), conversationId));
                  });
}

// ---- Builders

Value ImageSender::tl_buildLocalAssetWithImage(const Value& image, const objc::Data& imageData) {
  // The asset carries the image as bytes, so without data there is nothing to build. The decoded
  // image is used only for its size.
  if (imageData.empty() || !objc::getClass("AWEIMLocalAsset")) return {};
  return objc::guarded([&]() -> Value {
    Value asset = newInstance("AWEIMLocalAsset");
    if (asset.isNil()) return {};
    // Sizes are in points, or 1 x 1 without an image. The keys below must match the host's
    // spelling letter by letter, "asssetBeginSendTimestamp" included, since key-value coding finds
    // properties by name. If one of them raises, the guard drops the half-filled asset and returns
    // nil.
    objc::Size size = pointSize(image);
    set(asset, "image", Value());
    set(asset, "data", Value(imageData));
    set(asset, "coverImageData", Value(imageData));
    set(asset, "coverSize", Value(size));
    set(asset, "imageSize", Value(objc::Size{}));
    set(asset, "originCoverSize", Value(size));
    set(asset, "assetIdentifier", Value(foundation::newUuidString() + "/L0/001"));
    set(asset, "type", Value(int64_t{0}));
    set(asset, "concreteType", Value(int64_t{1}));
    set(asset, "assetFrom", Value(int64_t{0}));
    set(asset, "useOrigin", Value(true));
    set(asset, "loadFailed", Value(false));
    set(asset, "isLivePhoto", Value(false));
    set(asset, "asssetBeginSendTimestamp", Value(int64_t{0}));
    set(asset, "userDefinedEnterMethod", Value("chat_panel_album"));
    return asset;
  });
}

Value ImageSender::tl_buildEncryptedImageContentWithImage(const Value& image,
                                                          const std::optional<std::string>& md5,
                                                          bool fromGallery) {
  if (!objc::getClass("AWEIMEncryptedImageContent")) return {};
  return objc::guarded([&]() -> Value {
    Value content = newInstance("AWEIMEncryptedImageContent");
    if (content.isNil()) return {};
    // The integer cover fields drop fractions, so 100.5 points become 100, while originCoverSize
    // keeps the exact size. As each side is at least 1, neither integer can become 0.
    objc::Size size = pointSize(image);
    set(content, "coverWidth", Value(static_cast<int64_t>(size.width)));
    set(content, "coverHeight", Value(static_cast<int64_t>(size.height)));
    set(content, "originCoverSize", Value(size));
    set(content, "useOriginImage", Value(true));
    set(content, "fromGallery", Value(fromGallery));
    // Both MD5 fields are left untouched when no fingerprint is known, rather than set to an empty
    // string.
    if (md5 && !md5->empty()) {
      set(content, "md5", Value(*md5));
      set(content, "resMd5", Value(*md5));
    }
    return content;
  });
}

Value ImageSender::tl_buildOfficialMediaSendContextWithLocalAsset(
    const Value& asset, const Value& image, const objc::Data& imageData, const std::string& conversationId,
    const std::optional<std::string>& originMD5) {
  (void)imageData;
  static constexpr std::string_view kInit =
      "initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:";
  objc::Class* cls = objc::getClass("IESIMMediaSendInputContext");
  // The initializer is checked on the class before anything is allocated, so a host without this
  // form gives nil and the caller moves on to its next route.
  if (asset.isNil() || !cls || !objc::instancesRespondTo(cls, objc::sel(kInit))) return {};
  return objc::guarded([&]() -> Value {
    Value context = objc::send(objc::send(objc::classValue(cls), "alloc"), kInit, asset, Value(), true,
                               md5Value(originMD5), int64_t{0}, albumParameters());
    if (context.isNil()) return {};
    set(context, "conversationID", Value(conversationId));
    set(context, "messageType", Value(kImageMessageType));
    set(context, "useOriginal", Value(true));
    set(context, "createFrom", Value(int64_t{1}));
    // Content and tracking that the initializer has already produced are kept; only what is
    // missing is built here. Doing it now matters because the dispatcher would otherwise fill in
    // content without the image's size or MD5.
    if (get(context, "messageContent").isNil()) {
      Value content = tl_buildEncryptedImageContentWithImage(image, originMD5, true);
      if (!content.isNil()) set(context, "messageContent", content);
    }
    if (get(context, "trackContext").isNil()) {
      Value trackClass = objc::classValue(objc::getClass("IESIMMediaSendTrackContext"));
      Value track = objc::sendIfResponds(trackClass, "instanceWithExtraInfo:", albumParameters());
      if (!track.isNil()) {
        set(track, "useOriginal", Value(true));
        set(track, "isFromGallery", Value(true));
        set(context, "trackContext", track);
      }
    }
    return context;
  });
}

void ImageSender::tl_ensureEncryptedImageContent(const Value& object, const Value& image,
                                                 const std::optional<std::string>& md5) {
  if (object.isNil()) return;
  // Existing content under either key is left as it is and only the message type is corrected.
  // There is no guard in this method, so a host exception travels up to the guarded block of the
  // caller.
  if (!get(object, "messageContent").isNil() || !get(object, "content").isNil()) {
    set(object, "messageType", Value(kImageMessageType));
    return;
  }
  Value content = tl_buildEncryptedImageContentWithImage(image, md5, true);
  if (!content.isNil()) {
    // The two kinds of object keep their content under different keys, and only the attachment
    // kind is given a cover size as well.
    if (tl_isMediaSendInputContext(object)) {
      set(object, "messageContent", content);
    } else {
      set(object, "content", content);
      set(object, "coverSize", Value(pointSize(image)));
    }
  }
  set(object, "messageType", Value(kImageMessageType));
}

void ImageSender::tl_fillAttachmentBinaryPayload(const Value& object, const objc::Data& imageData,
                                                 const std::string& tmpPath,
                                                 const std::optional<std::string>& md5) {
  if (object.isNil() || imageData.empty()) return;
  Value attachments = get(object, "attachments");
  // With a list in place only the first entry is looked at, and only its empty fields are filled.
  // That makes repeated calls with the same object keep the payload set first, whatever bytes the
  // later call brings.
  if (nonEmptyList(attachments)) {
    Value first = attachments.at(0);
    if (!tmpPath.empty() && get(first, "attachmentPath").isNil())
      set(first, "attachmentPath", Value(tmpPath));
    if (get(first, "attachment").isNil()) set(first, "attachment", Value(imageData));
    return;
  }
  Value entry = newInstance("AWEIMAttachmentObject");
  if (entry.isNil()) return;
  set(entry, "attachment", Value(imageData));
  if (!tmpPath.empty()) set(entry, "attachmentPath", Value(tmpPath));
  if (md5 && !md5->empty()) set(entry, "attachmentMD5", Value(*md5));
  set(entry, "fileType", Value(int64_t{0}));
  set(object, "attachments", Value(objc::Array{entry}));
}

void ImageSender::tl_finalizeAttachmentObject(const Value& object, const Value& image,
                                              const objc::Data& imageData, const std::string& tmpPath,
                                              const std::optional<std::string>& md5,
                                              const std::string& conversationId) {
  set(object, "messageType", Value(kImageMessageType));
  set(object, "conversationID", Value(conversationId));
  set(object, "useOriginal", Value(true));
  set(object, "isFromGallery", Value(false));
  set(object, "resourceType", Value("image"));
  set(object, "createFrom", Value(int64_t{3}));
  // Ids that the host has assigned are kept; replacing them would cut the object off from anything
  // that already refers to it by them.
  if (get(object, "trackID").isNil()) set(object, "trackID", Value(foundation::newUuidString()));
  if (get(object, "identifier").isNil()) set(object, "identifier", Value(foundation::newUuidString()));
  set(object, "startSendTimestamp", Value(foundation::now().secondsSince1970));
  if (!imageData.empty())
    set(object, "resourceSize", Value(static_cast<double>(imageData.size()) * kKiBPerByte));
  set(object, "coverSize", Value(pixelSize(image)));
  set(object, "sendContext",
      Value(objc::Dictionary{{"send_type", Value("single")}, {"source", Value("chat")}}));
  // Has to come before the content is read on the next line, since it may be what creates that
  // content.
  tl_ensureEncryptedImageContent(object, image, md5);
  Value content = get(object, "content");
  static constexpr std::string_view kAweType = "p_getImageAwetypeWith:concreteType:isExchangeLocation:";
  if (!content.isNil() && objc::respondsTo(object, kAweType)) {
    set(content, "aweType", objc::send(object, kAweType, int64_t{0}, int64_t{0}, false));
  }
  objc::Data payload = imageData;
  Value cls = objc::classValue(objc::classOf(object));
  // The host's own conversion of the image is preferred for the attachment. If it is absent or
  // returns nothing, the bytes passed in are used. The resource size above was taken from the
  // passed bytes and does not follow this change.
  if (!image.isNil() && objc::respondsTo(cls, "dataOfUIImage:isUseOrigin:")) {
    Value data = objc::send(cls, "dataOfUIImage:isUseOrigin:", image, true);
    if (const objc::Data* bytes = data.asData(); bytes && !bytes->empty()) payload = *bytes;
  }
  tl_fillAttachmentBinaryPayload(object, payload, tmpPath, md5);
  // The fill step returns early when the payload is empty. In that case an entry is added here all
  // the same, so that the object has an attachment list.
  if (!nonEmptyList(get(object, "attachments"))) {
    Value entry = newInstance("AWEIMAttachmentObject");
    if (!entry.isNil()) {
      set(entry, "attachment", Value(payload));
      set(object, "attachments", Value(objc::Array{entry}));
    }
  }
}

// ---- Support

Value ImageSender::tl_resolveConversationObjectForId(const std::string& conversationId) {
  // Asks the conversation utility first and the cache service second, each under its own guard, so
  // that an exception in the first still leaves the second. Nil is an ordinary answer: callers
  // then leave the conversation fields unset and rely on the id.
  if (conversationId.empty()) return {};
  Value found = objc::guarded([&]() -> Value {
    return objc::sendIfResponds(objc::classValue(objc::getClass("IESIMConversationUtility")),
                                "conversationForIdentifier:", Value(conversationId));
  });
  if (!found.isNil()) return found;
  return objc::guarded([&]() -> Value {
    Value service = objc::sendIfResponds(
        objc::classValue(objc::getClass("TIMXConversationORMCacheServiceIMPL")), "sharedInstance");
    return objc::sendIfResponds(service, "conversationWithIdentifier_QueryFromCache:", Value(conversationId));
  });
}

bool ImageSender::tl_isMediaSendInputContext(const Value& object) {
  if (object.isNil()) return false;
  std::optional<bool> answer = objc::guarded([&]() -> bool {
    objc::Class* cls = objc::classOf(object);
    // The name has to match exactly, so a subclass is recognised only by its shape: it has a local
    // asset and neither attachments nor an inner send object. An exception while reading these
    // keys counts as no.
    if (cls && cls->name() == "IESIMMediaSendInputContext") return true;
    return !get(object, "localAsset").isNil() && get(object, "attachments").isNil() &&
           get(object, "sendObj").isNil();
  });
  return answer.value_or(false);
}

objc::Class* ImageSender::tl_classRespondingToMediaSendInputWithImage() {
  // The cached result below has no lock of its own, so access is confined to the main queue.
  mainQueue_.check("ImageSender::tl_classRespondingToMediaSendInputWithImage");
  if (classScanDone_) return mediaInputClass_;
  // Set before the scan so that a search without a match is remembered too, and the class list is
  // walked once per sender. Classes registered after that are not considered.
  classScanDone_ = true;
  objc::Sel selector = objc::sel("mediaSendInputWithImage:");
  for (objc::Class* cls : objc::allClasses()) {
    const std::string& name = cls->name();
    // The cheap, case-sensitive name test comes before the method lookup:
    // "AWEIMShareIntentDataManager" passes it through "IM". The first class in list order that
    // also has the class method wins.
    bool named = name.find("IM") != std::string::npos || name.find("Media") != std::string::npos ||
                 name.find("Share") != std::string::npos || name.find("Send") != std::string::npos;
    if (named && objc::getClassMethod(cls, selector)) {
      mediaInputClass_ = cls;
      break;
    }
  }
  return mediaInputClass_;
}

// Starts a flow the host has returned and tells the caller whether it had anything to run. A nil
// flow, or one whose node list is missing, empty or unreadable, gives false so that the caller can
// try its next route.
bool ImageSender::tl_activateSerialFlow(const Value& flow, std::string_view tag) {
  (void)tag;
  if (flow.isNil()) return false;
  TLKeepAliveFor(flow, kKeepAliveSeconds);
  std::optional<bool> hasNodes = objc::guarded([&] { return nonEmptyList(get(flow, "nodes")); });
  if (!hasNodes.value_or(false)) return false;
  // Registration has its own guard because the flow can still be run directly if the manager is
  // missing or raises.
  objc::guarded([&] {
    Value manager = objc::valueForKey(controllerInstance(), "sendMsgFlowManager");
    objc::sendIfResponds(manager, "registerFlow:completion:", flow, emptyCompletion());
  });
  objc::guarded([&] {
    // Registering may already have started the flow. A current node shows that it is under way,
    // and running it again could send the image twice.
    if (get(flow, "currentRunningNode").isNil()) objc::sendIfResponds(flow, "run");
  });
  return true;
}
