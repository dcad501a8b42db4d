// The one-off configuration a screen's "test send" hands to the engine: the tested configuration's user id,
// name, payload mode and image, enabled, with "[测试消息] " put in front of its message, in every payload
// mode (an image-only one too, though it sends no text). The marker is how the send path knows a test: it
// sends it without the processing guard and records nothing of the day's text, sequence or image for it.
// The tested configuration itself is not changed or stored.
#pragma once

#include "engine/talvo_config.h"

TalvoConfigRef TLMakeTestSendConfig(const TalvoConfig& tested);
