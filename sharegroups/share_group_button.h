// The "发给分组" button the share groups put on the host's share panels, and what both panels' taps share:
// whether the button is wanted (the setting "shareGroupButtonEnabled", on when missing, and at least one
// group), finding a panel's button again, and the result toasts of a send.
#pragma once

#include <optional>
#include <string>

#include "platform/uikit/controls.h"
#include "platform/uikit/view.h"

inline constexpr long kTLVideoShareGroupButtonTag = 778899;
inline constexpr long kTLCommentShareGroupButtonTag = 778902;

// The setting is on (or missing) and a group exists.
bool TLShareGroupButtonWanted();
// A system button: `tag`, "发给分组" in bold 14 white on system blue, corner radius 16, insets 0/14/0/14,
// laid out by constraints.
uikit::ButtonRef TLMakeShareGroupButton(long tag);
// The button with `tag` in the view or below it; a view of another kind with that tag (the host's) is not
// taken for it.
uikit::ButtonRef TLFindShareGroupButton(const uikit::ViewRef& root, long tag);
// Adds the button to `hostView` with its top `topInset` below the safe area's top, its trailing edge
// `trailingInset` inside the view's, 32 high.
void TLPlaceShareGroupButton(const uikit::ButtonRef& button, const uikit::ViewRef& hostView, double topInset,
                             double trailingInset);
// The toast of a send's result: success `successFormat` with the count ("已发送给 %ld 人"), else the error
// text, or "发送失败" without one.
void TLToastShareResult(bool success, long count, const std::optional<std::string>& error,
                        const char* successFormat);
