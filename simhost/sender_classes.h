// The host's text sender and the host-side tweak framework's observer, for the text send:
//
//   IESIMSendMessageModel  -initWithConversationId:; takes any key by key-value coding and remembers every
//                          key it was given, in order
//   IESIMMessageSender     -init, -sendMessage: (a model of type 7 whose conversation the world knows and
//   whose
//                          "messageContentDict" holds a "text": the text arrives in that conversation as the
//                          account's own message; answers the model, nil for anything else)
//
// and an observer of "QIXXSendMessage" on the default notification centre that records what the framework
// would send (it sends nothing). Missing classes, methods and raising methods come from SimHost's fault
// helpers; SenderFaults are the ones only these classes know.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/objc/value.h"
#include "simhost/fault_settings.h"
#include "simhost/world.h"

namespace simhost {

// When a text the sender took arrives in the conversation: at once, `lateSeconds` later (on the main queue),
// never (the sender still answers the model), or twice.
enum class TextDeliveryMode { Immediate, Late, Never, Twice };

struct TextSend {
  std::string conversationId;
  std::string text;
  // Every key the model was given, in order, with its value.
  std::vector<std::pair<std::string, objc::Value>> keys;
};

// The faults only these classes know.
struct SenderFaults {
  TextDeliveryMode deliveryMode = TextDeliveryMode::Immediate;
  double lateSeconds = 0;       // for TextDeliveryMode::Late
  bool sendAnswersNil = false;  // -sendMessage: answers nil (and delivers nothing)
  std::set<std::string, std::less<>>
      rejectedModelKeys;  // setting one on a model raises NSUnknownKeyException
};

class SenderClasses {
 public:
  explicit SenderClasses(std::shared_ptr<World> world);
  ~SenderClasses();
  SenderClasses(const SenderClasses&) = delete;
  SenderClasses& operator=(const SenderClasses&) = delete;

  // Registers the classes and the observer; false when a name was taken.
  bool install();

  // --- Faults
  FaultSettings<SenderFaults>& faults();
  // Shorthands for the settings.
  void setDeliveryMode(TextDeliveryMode mode, double lateSeconds = 0) {
    faults().change([&](SenderFaults& f) {
      f.deliveryMode = mode;
      f.lateSeconds = lateSeconds;
    });
  }
  void setSendAnswersNil(bool nil) { faults().set(&SenderFaults::sendAnswersNil, nil); }
  void rejectModelKey(std::string_view key) {
    faults().change([&](SenderFaults& f) { f.rejectedModelKeys.insert(std::string(key)); });
  }

  // --- Records
  // Every model -sendMessage: took (answered non-nil), in order.
  std::vector<TextSend> sends() const;
  // The user info of every "QIXXSendMessage" posted, in order.
  std::vector<objc::Dictionary> notificationPosts() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
