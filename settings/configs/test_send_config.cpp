/*
 * Freezes the tested configuration's text by resolving it once, then wraps the result in a new,
 * enabled configuration.
 */
#include "settings/configs/test_send_config.h"

#include "platform/foundation/string_format.h"

TalvoConfigRef TLMakeTestSendConfig(const TalvoConfig& tested, MessageTemplates& templates) {
  TalvoConfigFields f = tested.fields();
  std::string today = templates.resolvedMessageForConfig(tested);
  TalvoConfigRef test = TalvoConfig::configWithUserId(
      f.userId, f.username, foundation::formatv("%@ %@", MessageTemplates::kTestMarker, today), true);
  test->setPayloadMode(f.payloadMode);
  test->setSequenceStart(f.sequenceStart);
  test->setDateCounterAnchor(f.dateCounterAnchor);
  test->setDateTimeFormat(f.dateTimeFormat);
  test->setImageRelativePath(f.imageRelativePath);
  // The text is already resolved; a daily-line mode copied from the tested configuration would
  // pick among its lines again.
  test->setTextMode(TalvoTextModeWhole);
  return test;
}
