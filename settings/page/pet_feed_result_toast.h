// The toast that tells how a pet-feed run ended (the launch task's round, a run started by hand): shown
// only while "petFeedToastEnabled" is on. Callable from any thread; the toast goes up on the main queue.
#pragma once

#include <string_view>

// A success toast when `success`, else an error toast, with the message or, when it is empty, "自动喂食完成"
// / "自动喂食失败".
void TLShowPetFeedResultToast(bool success, std::string_view message);
