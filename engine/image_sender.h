// ImageSender: sends a configuration's image as an image message in the one-to-one chat, through the host's
// media-send classes, trying a fixed ladder of strategies until one accepts the image.
//
// The image is written once as a JPEG (quality 0.92) to Documents/TalvoIMSend/<safe user id>_<md5>.jpg and
// then handed to the host: the sandbox-path strategy (local asset, official media context, an image input
// class, an attachment object, the share-intent attachment of the file), then the attachment controller with
// a 5 s fallback to the sandbox-path strategy. Each send answers exactly once, on the main queue; a host
// callback that comes after the fallback has fired sends nothing. Host callbacks from other threads hop to
// the main queue before touching host objects. Every object handed to the host is kept alive 60 s.
//
// Every strategy runs on the main thread; every host call is guarded, so a missing class or selector, a
// rejected key or a host exception makes that step answer NO (or nil) and the ladder moves on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/talvo_config.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/objc/value.h"

class SentEvaluation;

// The process-wide keep-alive set: each retain holds the object for as long as its own release has not run
// (a counted set, so an object retained twice stays until both releases).
void TLKeepAliveRetain(const objc::Value& object);
void TLKeepAliveRelease(const objc::Value& object);
// How many retains of `object` are held.
size_t TLKeepAliveCount(const objc::Value& object);
// Retains `object` and releases it `seconds` later on the main queue.
void TLKeepAliveFor(const objc::Value& object, double seconds);

class UserDirectory;

class ImageSender {
 public:
  using Completion = std::function<void(bool sent)>;
  using Finisher = std::function<void(bool sent)>;

  static constexpr int64_t kImageMessageType = 27;
  static constexpr double kJpegQuality = 0.92;
  static constexpr double kKeepAliveSeconds = 60;
  static constexpr double kControllerFallbackSeconds = 5;
  static constexpr double kCoverCaptureDelaySeconds = 5.0;
  static constexpr std::string_view kSendFolderName = "TalvoIMSend";

  // `evaluation` captures the sent image's cover MD5 from the chat after a send; `users` tells the
  // conversation the image goes to.
  ImageSender(SentEvaluation& evaluation, UserDirectory& users);

  // The entry. The completion is called exactly once, on the main queue.
  void tl_sendImageForConfig(const TalvoConfigRef& config, Completion completion);

  // --- Files
  // Documents/TalvoIMSend (not created).
  static std::filesystem::path tl_imageSendDirectory();
  // The folder joined with "<safe user id>_<md5 or a new UUID>.jpg".
  static std::filesystem::path tl_imageSendPathForUserId(const std::string& userId, const std::string& md5);
  // Writes `bytes` at `path` unless a file of exactly that size is there; creates the folder. False when the
  // folder or the file cannot be written.
  static bool tl_writeImageSendFile(const std::filesystem::path& path, const objc::Data& bytes);

  // --- Strategies (YES = a host call accepted the image)
  bool tl_sendSandboxPathImage(const std::string& path, objc::Data imageData, objc::Value image,
                               const std::string& conversationId);
  bool tl_sendLocalAssetDirect(const objc::Value& asset, const objc::Value& image,
                               const objc::Data& imageData, const std::string& conversationId,
                               const std::optional<std::string>& originMD5, const std::string& tmpPath);
  bool tl_sendViaAttachmentObjectWithLocalAsset(const objc::Value& asset, const objc::Value& image,
                                                const objc::Data& imageData,
                                                const std::string& conversationId,
                                                const std::optional<std::string>& originMD5,
                                                const std::string& tmpPath);
  bool tl_sendAttachmentObject(const objc::Value& object, const std::string& conversationId,
                               const objc::Data& imageData, const std::string& tmpPath);
  bool tl_dispatchMediaSendContext(const objc::Value& context, const std::string& conversationId);
  // Calls `completeOnce` exactly once, on the main queue: with the dispatch of what the controller hands
  // back, or with the sandbox-path strategy 5 s after the call when the controller has not answered.
  void tl_sendAssetsViaOfficialController(const objc::Value& asset, const std::string& conversationId,
                                          const std::optional<std::string>& originMD5,
                                          const objc::Data& imageData, const std::string& tmpPath,
                                          const std::string& imagePath, const TalvoConfigRef& config,
                                          Finisher completeOnce);

  // --- Builders (nil when the class is missing or the host refuses a key)
  static objc::Value tl_buildLocalAssetWithImage(const objc::Value& image, const objc::Data& imageData);
  static objc::Value tl_buildEncryptedImageContentWithImage(const objc::Value& image,
                                                            const std::optional<std::string>& md5,
                                                            bool fromGallery);
  objc::Value tl_buildOfficialMediaSendContextWithLocalAsset(const objc::Value& asset,
                                                             const objc::Value& image,
                                                             const objc::Data& imageData,
                                                             const std::string& conversationId,
                                                             const std::optional<std::string>& originMD5);
  // These fill a given object and throw what the host raises (call them inside a guard).
  static void tl_ensureEncryptedImageContent(const objc::Value& object, const objc::Value& image,
                                             const std::optional<std::string>& md5);
  static void tl_fillAttachmentBinaryPayload(const objc::Value& object, const objc::Data& imageData,
                                             const std::string& tmpPath,
                                             const std::optional<std::string>& md5);
  void tl_finalizeAttachmentObject(const objc::Value& object, const objc::Value& image,
                                   const objc::Data& imageData, const std::string& tmpPath,
                                   const std::optional<std::string>& md5, const std::string& conversationId);

  // --- Support
  static objc::Value tl_resolveConversationObjectForId(const std::string& conversationId);
  static bool tl_isMediaSendInputContext(const objc::Value& object);
  // The first registered class (runtime order, scanned once per process) with the class method
  // mediaSendInputWithImage: whose name holds "IM", "Media", "Share" or "Send"; null when none.
  objc::Class* tl_classRespondingToMediaSendInputWithImage();
  // Keeps the flow alive, needs a non-empty "nodes", registers it with the controller's flow manager and runs
  // it when no node runs yet. NO for nil or no nodes.
  static bool tl_activateSerialFlow(const objc::Value& flow, std::string_view tag);

 private:
  void prepareAndSend(const TalvoConfigRef& config, const std::filesystem::path& imagePath,
                      const std::string& conversationId, Completion completion);

  SentEvaluation& evaluation_;
  UserDirectory& users_;
  dispatch::QueueChecker mainQueue_ = dispatch::QueueChecker::main();  // the class scan runs on it
  bool classScanDone_ = false;
  objc::Class* mediaInputClass_ = nullptr;
};
