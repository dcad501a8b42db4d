// The one-off configuration every "test send" hands to the engine (the configuration list's, the message
// editor's and the chat bubble menu's): the tested configuration's user id and name, enabled, with
// "[测试消息] " put in front of today's text of the tested configuration, resolved as its own send would
// resolve it now (its line of the day, its next sequence number, its day counter and date format), and text
// mode 0, so that this text goes out as it is; its payload mode, sequence start, day anchor, date format and
// image as the tested one's. The marker goes in front in every payload mode (an image-only one too, though it
// sends no text): it is how the send path knows a test, which it sends without the processing guard,
// recording nothing of the day's text, sequence or image. The tested configuration is not changed or stored.
#pragma once

#include "engine/message_templates.h"
#include "engine/talvo_config.h"

TalvoConfigRef TLMakeTestSendConfig(const TalvoConfig& tested, MessageTemplates& templates);
