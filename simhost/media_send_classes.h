// The host's media-send classes, registered in the current runtime under the host's names. A send that
// reaches the host with a conversation the world knows and image bytes delivers one image message (type 27,
// content {"md5": <lowercase MD5 of the bytes>}) into that conversation as the account's own.
//
//   AWEIMLocalAsset, AWEIMEncryptedImageContent, AWEIMAttachmentObject, IESIMSendMediaInputContext,
//   AWEIMSendAttachmentContext      plain objects that take any key by key-value coding
//   IESIMMediaSendInputContext      -initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:
//                                   (keeps the asset as "localAsset")
//   IESIMMediaSendTrackContext      +instanceWithExtraInfo:
//   AWEIMSendMessageAttachmentObject  the two -initWithAsset:... forms (the asset as "asset"),
//                                   -p_getImageAwetypeWith:concreteType:isExchangeLocation: ("q"),
//                                   +dataOfUIImage:isUseOrigin:
//   IESIMImageMessageSender         +customQueue, +sendAttachmentWithContext:queue:completion: and
//                                   +sendMessageWithInput:queue: (each answers a flow)
//   IESIMSerialFlow                 nodes, currentRunningNode, -run (delivers its context, once)
//   AWEIMSendAttachmentController   +sharedInstance, -sendAttachmentMsgWithContext:completion: (delivers),
//                                   the two -sendAssets:toConversationID:...: forms (hand a media input
//                                   context, or an attachment object, to the block), sendMsgFlowManager
//   AWEIMSendMsgFlowManager         -registerFlow:completion: (records)
//   AWEIMShareIntentDataManager     +p_attachmentObjectForPath: (an attachment object with the file's bytes)
//   AWEIMMediaSendInputBuilder      +mediaSendInputWithImage: (a media input context over the image's JPEG)
//
// Missing classes, methods and raising methods come from SimHost's fault helpers; the faults below are the
// ones only these classes know.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/value.h"
#include "simhost/world.h"

namespace simhost {

// What a flow the image message sender answers looks like.
enum class FlowMode { Runs, NoNodes, Nil };
// How the attachment controller calls the block of sendAssets: right away on the caller's thread, on a host
// thread of its own, after `lateSeconds` (on a host thread), twice, or never.
enum class HostCallbackMode { Immediate, OtherThread, Late, Twice, Never };

struct MediaDelivery {
  std::string conversationId;
  std::string md5;
  std::string via;  // the host entry point that delivered ("run", "sendAttachmentMsgWithContext:completion:")
  bool onMainThread = false;
};

class MediaSendClasses {
 public:
  explicit MediaSendClasses(std::shared_ptr<World> world);

  // Registers the classes; false when a name was taken.
  bool install();

  // --- Faults
  void setAttachmentFlowMode(FlowMode mode);    // +sendAttachmentWithContext:queue:completion:
  void setMessageInputFlowMode(FlowMode mode);  // +sendMessageWithInput:queue:
  void setControllerCallback(HostCallbackMode mode, double lateSeconds = 0);
  // The controller's block receives nil instead of an object.
  void setControllerCallbackAnswersNil(bool nil);
  // +p_attachmentObjectForPath: answers nil.
  void setShareIntentAnswersNil(bool nil);
  // Setting `key` on an instance of `className` raises NSUnknownKeyException.
  void rejectKey(std::string_view className, std::string_view key);

  // --- Records
  std::vector<MediaDelivery> deliveries() const;
  // Every host entry point reached, in order: "<class> <selector>".
  std::vector<std::string> calls() const;
  bool called(std::string_view entry) const;
  // How many flows were registered with the flow manager.
  int registeredFlows() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
