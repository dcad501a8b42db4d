// A friend's avatar in a table cell: the cell's image view shows a blank 40×40 image (made once per process)
// that keeps the texts clear, and a round 40×40 avatar view carrying `tag` sits 15 pt inside the content
// view's leading edge. The host's image view loads the URL with the "person.circle.fill" placeholder; a
// cell without a URL shows that symbol in system blue (a load without a URL first supersedes whatever the
// reused cell was still loading).
#pragma once

#include <string>

#include "platform/uikit/table_view.h"

void TLSetupFriendAvatarForCell(const uikit::TableViewCellRef& cell, long tag, const std::string& avatarURL);
