#include "settings/configs/test_send_config.h"

#include "engine/message_templates.h"
#include "platform/foundation/string_format.h"

TalvoConfigRef TLMakeTestSendConfig(const TalvoConfig& tested) {
  std::string message =
      foundation::formatv("%@ %@", MessageTemplates::kTestMarker, tested.message().value_or(""));
  TalvoConfigRef test = TalvoConfig::configWithUserId(tested.userId(), tested.username(), message, true);
  test->setPayloadMode(tested.payloadMode());
  test->setImageRelativePath(tested.imageRelativePath());
  return test;
}
