/*
 * Derives a configuration for a test send from the one being tested, with the same user, payload
 * mode and image path.
 */
#include "settings/test_send_config.h"

#include "engine/message_templates.h"
#include "platform/foundation/string_format.h"

TalvoConfigRef TLMakeTestSendConfig(const TalvoConfig& tested) {
  std::string message = tested.message().value_or("");
  // The marker goes on every payload but an image, whose message is copied as it is; an empty
  // message becomes the marker and a blank.
  if (tested.payloadMode() != TalvoPayloadModeImage)
    message = foundation::formatv("%@ %@", MessageTemplates::kTestMarker, message);
  TalvoConfigRef test = TalvoConfig::configWithUserId(tested.userId(), tested.username(), message, true);
  test->setPayloadMode(tested.payloadMode());
  test->setImageRelativePath(tested.imageRelativePath());
  return test;
}
