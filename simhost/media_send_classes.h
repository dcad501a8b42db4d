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
// Missing classes, methods and raising methods come from SimHost's fault helpers; MediaSendFaults are the
// ones only these classes know.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/value.h"
#include "simhost/fault_settings.h"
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

// The faults only these classes know.
struct MediaSendFaults {
  FlowMode attachmentFlow = FlowMode::Runs;    // +sendAttachmentWithContext:queue:completion:
  FlowMode messageInputFlow = FlowMode::Runs;  // +sendMessageWithInput:queue:
  HostCallbackMode controllerCallback = HostCallbackMode::Immediate;
  double lateSeconds = 0;                     // for HostCallbackMode::Late
  bool controllerCallbackAnswersNil = false;  // the controller's block receives nil instead of an object
  bool shareIntentAnswersNil = false;         // +p_attachmentObjectForPath: answers nil
  // Setting one of these keys on an instance of the class raises NSUnknownKeyException.
  std::map<std::string, std::set<std::string>, std::less<>> rejectedKeys;
};

class MediaSendClasses {
 public:
  explicit MediaSendClasses(std::shared_ptr<World> world);

  // Registers the classes; false when a name was taken.
  bool install();

  // --- Faults
  FaultSettings<MediaSendFaults>& faults();
  // Shorthands for the settings.
  void setAttachmentFlowMode(FlowMode mode) { faults().set(&MediaSendFaults::attachmentFlow, mode); }
  void setMessageInputFlowMode(FlowMode mode) { faults().set(&MediaSendFaults::messageInputFlow, mode); }
  void setControllerCallback(HostCallbackMode mode, double lateSeconds = 0) {
    faults().change([&](MediaSendFaults& f) {
      f.controllerCallback = mode;
      f.lateSeconds = lateSeconds;
    });
  }
  void setControllerCallbackAnswersNil(bool nil) {
    faults().set(&MediaSendFaults::controllerCallbackAnswersNil, nil);
  }
  void setShareIntentAnswersNil(bool nil) { faults().set(&MediaSendFaults::shareIntentAnswersNil, nil); }
  void rejectKey(std::string_view className, std::string_view key) {
    faults().change(
        [&](MediaSendFaults& f) { f.rejectedKeys[std::string(className)].insert(std::string(key)); });
  }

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
