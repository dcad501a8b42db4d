// TalvoError: the engine's error domain "TalvoError": a negative code and the Chinese text callers show.
//
// Every code and text the engine reports is one of the entries below; an entry that may carry the reason of
// a host exception uses that reason in place of its text when the reason is non-empty.
#pragma once

#include <string>
#include <string_view>

#include "platform/objc/value.h"

struct TalvoErrorEntry {
  int code;
  std::string_view text;
};

// Today's history check.
inline constexpr TalvoErrorEntry TalvoErrorMissingParameters{-1, "参数不能为空"};
inline constexpr TalvoErrorEntry TalvoErrorCheckFailed{-2, "检测失败"};
inline constexpr TalvoErrorEntry TalvoErrorNoConversationId{-3, "无法构造conversationId"};
// Resolution of typed input and validation.
inline constexpr TalvoErrorEntry TalvoErrorEmptyUserInput{-1, "用户输入不能为空"};
inline constexpr TalvoErrorEntry TalvoErrorNoOwnUserId{-2, "无法获取自己的用户ID"};
inline constexpr TalvoErrorEntry TalvoErrorConversationNotFound{-3, "无法找到该用户的会话"};
inline constexpr TalvoErrorEntry TalvoErrorNoValidCandidate{-4,
                                                            "无法找到该用户的会话，请检查用户信息是否正确"};
// Friend-list search.
inline constexpr TalvoErrorEntry TalvoErrorNotInContacts{-5,
                                                         "在本地联系人中未找到该用户，请检查输入是否正确"};
inline constexpr TalvoErrorEntry TalvoErrorFriendSearchRaised{-6, "查找用户时发生异常"};
inline constexpr TalvoErrorEntry TalvoErrorNotInContactsContinued{
    -6, "在本地联系人中未找到该用户，请检查输入是否正确"};
// Direct lookup in the host's user database.
inline constexpr TalvoErrorEntry TalvoErrorUserDatabaseClassMissing{-7, "AWEIMUserDBManager 类不存在"};
inline constexpr TalvoErrorEntry TalvoErrorUserDatabaseNoInstance{-8, "无法获取 AWEIMUserDBManager 实例"};
inline constexpr TalvoErrorEntry TalvoErrorDirectLookupNotFound{-8, "直接查找未找到用户"};
inline constexpr TalvoErrorEntry TalvoErrorDirectLookupRaised{-9, "直接查找时发生异常"};
inline constexpr TalvoErrorEntry TalvoErrorHandleNotFound{-10, "通过抖音号未找到用户"};
inline constexpr TalvoErrorEntry TalvoErrorUserNotFoundAnywhere{-10, "通过所有方法都未找到用户"};
// Mutual friends and bulk add.
inline constexpr TalvoErrorEntry TalvoErrorNoUserDatabaseManager{-1, "无法获取用户数据库管理器"};
inline constexpr TalvoErrorEntry TalvoErrorEmptySelection{-1, "选中好友列表为空"};
inline constexpr TalvoErrorEntry TalvoErrorNoUserDatabaseInstance{-2, "无法获取用户数据库管理器实例"};
inline constexpr TalvoErrorEntry TalvoErrorNoContactList{-3, "无法获取联系人列表（请稍后重试或更新插件）"};
inline constexpr TalvoErrorEntry TalvoErrorMutualFriendsRaised{-4, "获取互关好友时发生异常"};
// The bulk add that added nothing carries its summary text under this code.
inline constexpr int TalvoErrorCodeBulkAddNothingAdded = -5;

class TalvoError {
 public:
  static constexpr std::string_view kDomain = "TalvoError";
  // The user-info key of the text (NSLocalizedDescriptionKey).
  static constexpr std::string_view kLocalizedDescriptionKey = "NSLocalizedDescription";

  TalvoError(int code, std::string text) : code_(code), text_(std::move(text)) {}
  explicit TalvoError(const TalvoErrorEntry& entry) : TalvoError(entry.code, std::string(entry.text)) {}
  // The entry's code with `reason` as its text, or the entry's own text when the reason is empty.
  static TalvoError withReason(const TalvoErrorEntry& entry, std::string_view reason);

  std::string_view domain() const { return kDomain; }
  int code() const { return code_; }
  const std::string& localizedDescription() const { return text_; }
  objc::Dictionary userInfo() const;

  bool operator==(const TalvoError&) const = default;

 private:
  int code_;
  std::string text_;
};
