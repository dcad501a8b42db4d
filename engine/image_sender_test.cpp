/*
 * Runs image sends from start to finish against a simulated chat host, on a clock the tests move
 * by hand. A world holds one process with a friend, a configuration whose JPEG is on disk, and the
 * engine parts wired together. A send goes from the sender to the host's media classes, and its
 * answer lands in lists kept by the world. A test first changes the configuration or breaks parts
 * of the host, then starts the send, then moves the clock, and only then checks. The checks cover
 * both ends: the answers with their thread and time, and the deliveries the host recorded.
 */
#include "engine/image_sender.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/chat_history.h"
#include "engine/config_images.h"
#include "engine/config_list.h"
#include "engine/message_templates.h"
#include "engine/sent_evaluation.h"
#include "engine/sent_marks.h"
#include "engine/user_directory.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/md5.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/image.h"
#include "simhost/sim_host.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using simhost::HostCallbackMode;

// The ids are repeated as text below, in "1001:2001", in "2001" and in the file prefix
// "1001_2001_", so a change here has to be made in those strings too.
constexpr int64_t kMe = 1001;
constexpr int64_t kFriend = 2001;

// Zone and seed are fixed so that the local day and seeded random values do not depend on the
// machine running the tests.
platform::ProcessOptions options() {
  platform::ProcessOptions o;
  o.timeZone = "Asia/Shanghai";
  o.randomSeed = 7;
  return o;
}

// One account (1001) with a friend (2001), a configuration for that chat with a stored image, and the
// engine components an image send uses, in a process of its own.
struct SendWorld {
  SendWorld()
      : store(TalvoSettingsStore::sharedStore()),
        templates(store),
        configs(store),
        marks(store, templates, configs),
        history(templates),
        users(store, history, configs),
        evaluation(marks, history, users),
        sender(evaluation, users) {
    // The account id is in place before the conversation is looked up: a one-to-one conversation
    // id holds both user ids, here "0:1:1001:2001".
    host.world().account().userId = kMe;
    simhost::Friend peer;
    peer.userId = kFriend;
    peer.nickname = "小明";
    host.world().addFriend(peer);
    conversationId = host.world().conversationWith(kFriend).id;
    // The history is built without the marks and reaches them through this callback. The lambda
    // keeps this, so a world has to stay where it was built; the fixture constructs it inside its
    // optional and does not move it.
    history.setStoredCoverMD5Provider(
        [this](const TalvoConfig& c) { return marks.tl_storedImageCoverMD5ForConfig(c); });
    marks.loadTodayCache();

    config = TalvoConfig::configWithUserId("1001:2001", "小明", "早安", true);
    config->setPayloadMode(TalvoPayloadModeImage);
    std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(
        *uikit::UIImage::filled(8, 6, *uikit::UIColor::rgb255(200, 40, 40)), 0.9);
    // The configuration keeps only a name relative to the images directory, so the file must lie
    // there under that same name for a send to find it. EXPECT is used because gtest's fatal
    // assertions cannot stand in a constructor.
    EXPECT_TRUE(foundation::writeFile(ConfigImages::tl_imagesDirectory() / "u2001.jpg", *jpeg).ok());
    config->setImageRelativePath("u2001.jpg");
  }

  dispatch::SimulatedExecutor& clock() { return process.simulated(); }

  // Starts a send; the answers arrive in answers (with whether each came on the main thread, and when).
  void send(const TalvoConfigRef& c) {
    // One answer adds one entry to each of the three lists, so equal indexes describe the same
    // answer. Nothing filters repeats: a second answer would make the lists longer, which is how
    // comparing with a one-element vector proves that the engine answered once.
    sender.tl_sendImageForConfig(c, [this](bool sent) {
      answers.push_back(sent);
      answersOnMain.push_back(dispatch::isMainThread());
      answerTimes.push_back(clock().timerNow());
    });
  }

  // The send folder cannot be made (a file stands in its place), so no temporary file is written and the
  // sandbox strategy has nothing to send from: the send goes to the attachment controller.
  void blockSendFolder() { std::ofstream(ImageSender::tl_imageSendDirectory()) << "x"; }

  // Members are built in this order, whatever the initializer list says. The process and the host
  // come first because the shared store and the engine parts need them, and each part follows
  // those it is given. Destruction runs backwards, so the process outlives them all.
  platform::Process process{options()};
  simhost::SimHost host;
  TalvoSettingsStore& store;
  MessageTemplates templates;
  ConfigList configs;
  SentMarks marks;
  ChatHistory history;
  UserDirectory users;
  SentEvaluation evaluation;
  ImageSender sender;
  TalvoConfigRef config;
  std::string conversationId;
  std::vector<bool> answers;
  std::vector<bool> answersOnMain;
  std::vector<double> answerTimes;
};

class ImageSenderTest : public ::testing::Test {
 protected:
  ImageSenderTest() { w_.emplace(); }
  // A new process and world for a case of a table.
  SendWorld& fresh() {
    // The old world is destroyed before the next is built, so the fixture never holds two
    // processes at once. References taken from the earlier world are dead from here on.
    w_.reset();
    return w_.emplace();
  }
  SendWorld& w() { return *w_; }
  simhost::MediaSendClasses& media() { return w_->host.mediaSend(); }

  std::optional<SendWorld> w_;
};

// Each case takes away one thing a send needs. The refusal still has to arrive as a single answer
// on the main thread, and the absent send folder shows that it came before any temporary file was
// prepared.
TEST_F(ImageSenderTest, NothingToSendAnswersNoOnMainAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(TalvoConfig&)> change;
  };
  const Case cases[] = {
      {"no image name", [](TalvoConfig& c) { c.setImageRelativePath(std::nullopt); }},
      {"image file missing", [](TalvoConfig& c) { c.setImageRelativePath("gone.jpg"); }},
      {"no user id", [](TalvoConfig& c) { c.setUserId(std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The local w hides the fixture's w() inside the loop; media() still reaches the same world,
    // since it looks the world up on each call.
    SendWorld& w = fresh();
    c.change(*w.config);
    w.send(w.config);
    w.clock().runUntilIdle();
    EXPECT_EQ(w.answers, std::vector<bool>{false});
    EXPECT_EQ(w.answersOnMain, std::vector<bool>{true});
    EXPECT_FALSE(foundation::fileExists(ImageSender::tl_imageSendDirectory()));
    EXPECT_TRUE(media().deliveries().empty());
  }
}

// Each strategy of the ladder in turn, with the ones before it broken: exactly one image arrives and the
// answer is YES; with nothing left the answer is NO and nothing arrives.
TEST_F(ImageSenderTest, LadderFallsThroughToTheFirstStrategyThatWorks) {
  struct Case {
    const char* name;
    std::function<void(simhost::SimHost&)> breakHost;
    bool sent;
    // The host entry point through which the image arrived, or null when none may arrive.
    const char* via;
    // A host call that must have been made. Five cases arrive through "run", so via alone could
    // not tell which strategy won.
    const char* mustCall;
  };
  const Case cases[] = {
      {"official media context through the sender's flow", [](simhost::SimHost&) {}, true, "run",
       "IESIMMediaSendInputContext initWithAsset:"},
      {"a flow without nodes is not a send: the controller takes it",
       [](simhost::SimHost& h) { h.mediaSend().setAttachmentFlowMode(simhost::FlowMode::NoNodes); }, true,
       "sendAttachmentMsgWithContext:completion:",
       "IESIMImageMessageSender sendAttachmentWithContext:queue:completion:"},
      {"the message-input flow when the others are gone",
       [](simhost::SimHost& h) {
         // Both have to go, because the sender's attachment flow and the controller are tried
         // before the message-input flow.
         h.removeClassMethod("IESIMImageMessageSender", "sendAttachmentWithContext:queue:completion:");
         h.removeMethod("AWEIMSendAttachmentController", "sendAttachmentMsgWithContext:completion:");
       },
       true, "run", "IESIMImageMessageSender sendMessageWithInput:queue:"},
      {"an image input class when the official context raises",
       [](simhost::SimHost& h) {
         // The method stays in place and fails only when called, so finding the selector is not
         // enough: the exception has to be contained for the ladder to go on.
         h.makeMethodRaise("IESIMMediaSendInputContext",
                           "initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:");
       },
       true, "run", "AWEIMMediaSendInputBuilder mediaSendInputWithImage:"},
      {"the attachment object when no media context can be made",
       [](simhost::SimHost& h) {
         h.removeMethod("IESIMMediaSendInputContext",
                        "initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:");
         h.removeClass("AWEIMMediaSendInputBuilder");
       },
       true, "run",
       "AWEIMSendMessageAttachmentObject "
       "initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:"},
      {"the share-intent attachment when the attachment object is refused",
       [](simhost::SimHost& h) {
         h.removeMethod("IESIMMediaSendInputContext",
                        "initWithAsset:checkText:fromGallery:originMD5:publishType:extParams:");
         h.removeClass("AWEIMMediaSendInputBuilder");
         // The class and its initializer remain; it is the refused key "identifier" that makes
         // this object unusable and leads on to the share-intent attachment.
         h.mediaSend().rejectKey("AWEIMSendMessageAttachmentObject", "identifier");
       },
       true, "run", "AWEIMShareIntentDataManager p_attachmentObjectForPath:"},
      {"nothing left",
       [](simhost::SimHost& h) {
         // Only the sending ends are removed. The required call shows that a media context was
         // still asked for, so the NO comes from having no way to send it.
         h.removeClass("IESIMImageMessageSender");
         h.removeClass("AWEIMSendAttachmentController");
       },
       false, nullptr, "IESIMMediaSendInputContext initWithAsset:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendWorld& w = fresh();
    c.breakHost(w.host);
    w.send(w.config);
    w.clock().runUntilIdle();

    EXPECT_EQ(w.answers, std::vector<bool>{c.sent});
    EXPECT_TRUE(w.host.mediaSend().called(c.mustCall));
    std::vector<simhost::MediaDelivery> deliveries = w.host.mediaSend().deliveries();
    if (c.via) {
      // Exactly one also rules out a broken strategy that delivered before the next one did. A
      // failure here leaves the whole test, so the remaining cases do not run.
      ASSERT_EQ(deliveries.size(), 1u);
      EXPECT_EQ(deliveries[0].via, c.via);
      EXPECT_EQ(deliveries[0].conversationId, w.conversationId);
      EXPECT_TRUE(deliveries[0].onMainThread);
    } else {
      EXPECT_TRUE(deliveries.empty());
    }
  }
}

TEST_F(ImageSenderTest, SentImageIsFoundInTodaysChatAndItsCoverKept) {
  w().send(w().config);
  w().clock().advanceBy(1);
  ASSERT_EQ(w().answers, std::vector<bool>{true});
  // The controller's asset form was not touched, so the image went out by the earlier strategy and
  // not by the fallback behind it.
  EXPECT_FALSE(
      w().host.mediaSend().called("AWEIMSendAttachmentController "
                                  "sendAssets:toConversationID:checkText:fromGallery:originMD5:publishType:"
                                  "extraInfo:trackParams:inputModifyBlock:"));
  std::vector<simhost::MediaDelivery> deliveries = media().deliveries();
  ASSERT_EQ(deliveries.size(), 1u);
  // The message is in the chat as the account's own.
  const simhost::Conversation* conversation = w().host.world().findConversation(w().conversationId);
  ASSERT_EQ(conversation->messages.size(), 1u);
  EXPECT_EQ(conversation->messages[0].sender, kMe);

  // At 1 s the answer is in but no cover MD5 is stored; by 6 s it is there and equals the
  // delivered image's. Checking both moments shows that the cover is kept in a later step than the
  // answer.
  EXPECT_EQ(w().marks.tl_storedImageCoverMD5ForConfig(*w().config), std::nullopt);
  w().clock().advanceBy(5);
  EXPECT_EQ(w().marks.tl_storedImageCoverMD5ForConfig(*w().config), deliveries[0].md5);
}

// A configuration keeping a bare user id ("2001", as quick add and old backups store it) is read through its
// one-to-one conversation; its image goes there too, and the send then counts as seen in the chat.
TEST_F(ImageSenderTest, ABareUserIdSendsToItsOneToOneConversation) {
  w().config->setUserId("2001");
  w().send(w().config);
  w().clock().advanceBy(1);
  ASSERT_EQ(w().answers, std::vector<bool>{true});
  std::vector<simhost::MediaDelivery> deliveries = media().deliveries();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].conversationId, "0:1:1001:2001");
  // The message landed in the conversation the world already had, so the bare id did not open a
  // second one.
  EXPECT_EQ(w().host.world().findConversation(w().conversationId)->messages.size(), 1u);
  w().clock().advanceBy(5);
  EXPECT_TRUE(w().evaluation.tl_evaluateTodayImageSentForConfig(w().config.get()));
}

TEST_F(ImageSenderTest, TemporaryFileStaysInsideTheSendFolder) {
  struct Case {
    const char* userId;
    const char* expectedPrefix;
  };
  // Colons, dots and slashes become underscores, so an id cannot name another folder: the six
  // characters of "../../" give six underscores, then come "Library", one more for the slash,
  // "2001" and the separator. An empty id falls back to "user".
  const Case cases[] = {
      {"1001:2001", "1001_2001_"},
      {"../../Library/2001", "______Library_2001_"},
      {"", "user_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userId);
    std::filesystem::path path = ImageSender::tl_imageSendPathForUserId(c.userId, "abc");
    EXPECT_EQ(path.parent_path(), ImageSender::tl_imageSendDirectory());
    EXPECT_EQ(path.filename().string(), std::string(c.expectedPrefix) + "abc.jpg");
  }
  // Without an MD5 the name carries a fresh UUID instead.
  std::string name = ImageSender::tl_imageSendPathForUserId("7", "").filename().string();
  // "7_" is 2 characters, a UUID's text 36 and ".jpg" 4, which makes 42.
  EXPECT_EQ(name.size(), std::string("7_").size() + 36 + 4);
}

TEST_F(ImageSenderTest, SendWritesTheJpegOnceUnderItsMd5) {
  w().send(w().config);
  w().clock().runUntilIdle();
  auto listed = foundation::contentsOfDirectory(ImageSender::tl_imageSendDirectory());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  std::filesystem::path file = ImageSender::tl_imageSendDirectory() / listed->front();
  objc::Data bytes = foundation::readFile(file).value();
  EXPECT_EQ(listed->front(), "1001_2001_" + foundation::md5Hex(bytes) + ".jpg");
  EXPECT_EQ(media().deliveries().at(0).md5, foundation::md5Hex(bytes));

  // A file of the same size is reused as it stands.
  objc::Data marker(bytes.size(), 'z');
  // The marker has the JPEG's length but other bytes, so a second write would put the JPEG back
  // and show up in the comparison below.
  ASSERT_TRUE(foundation::writeFile(file, marker).ok());
  w().send(w().config);
  w().clock().runUntilIdle();
  EXPECT_EQ(foundation::readFile(file).value(), marker);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(w().answers, (std::vector<bool>{true, true}));
}

// The attachment controller's block as the host may call it: the engine answers once, on the main queue,
// and exactly one image arrives, even when the block comes after the 5 s fallback has already sent.
TEST_F(ImageSenderTest, ControllerCallbacksAnswerOnceAndNeverSendTwice) {
  struct Case {
    const char* name;
    HostCallbackMode mode;
    // Seconds until the host calls the block; used by the Late cases.
    double late;
    bool answersNil;
    bool sent;
    // Clock time of the answer, counted from 0 in a fresh world.
    double answerAt;
    size_t deliveries;
  };
  // The 5 s fallback is the dividing line. A block due at 8 s finds the answer already given at 5
  // s and must add nothing; one at 2 s answers then, and the fallback must not send again at 5 s.
  // A nil is an answer too: it ends the send with NO at 0 s, and the fallback does not step in.
  const Case cases[] = {
      {"at once", HostCallbackMode::Immediate, 0, false, true, 0, 1},
      {"from a host thread", HostCallbackMode::OtherThread, 0, false, true, 0, 1},
      {"twice", HostCallbackMode::Twice, 0, false, true, 0, 1},
      {"never: the fallback sends at 5 s", HostCallbackMode::Never, 0, false, true, 5, 1},
      {"after the fallback: ignored", HostCallbackMode::Late, 8, false, true, 5, 1},
      {"before the fallback", HostCallbackMode::Late, 2, false, true, 2, 1},
      {"with nil", HostCallbackMode::Immediate, 0, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendWorld& w = fresh();
    w.host.mediaSend().setControllerCallback(c.mode, c.late);
    w.host.mediaSend().setControllerCallbackAnswersNil(c.answersNil);
    // Without this the sandbox strategy would send the image and the controller's block would not
    // be exercised.
    w.blockSendFolder();
    w.send(w.config);
    // Thirty seconds pass both the 5 s fallback and the 8 s block, so a second answer or delivery
    // would have appeared by the time of the checks.
    w.clock().advanceBy(30);

    EXPECT_EQ(w.answers, std::vector<bool>{c.sent});
    ASSERT_EQ(w.answerTimes.size(), 1u);
    EXPECT_DOUBLE_EQ(w.answerTimes[0], c.answerAt);
    EXPECT_EQ(w.answersOnMain, std::vector<bool>{true});
    std::vector<simhost::MediaDelivery> deliveries = w.host.mediaSend().deliveries();
    EXPECT_EQ(deliveries.size(), c.deliveries);
    for (const simhost::MediaDelivery& d : deliveries) EXPECT_TRUE(d.onMainThread);
  }
}

// With both block forms gone there is no callback to wait for: the NO comes at 0 s rather than
// after the 5 s fallback, and the 30 s that follow show that nothing is sent later.
TEST_F(ImageSenderTest, ControllerWithoutTheBlockFormAnswersNo) {
  w().blockSendFolder();
  // The two selectors differ only in their last keyword.
  for (const char* form : {"inputModifyBlock:", "attachmentObjectBlock:"}) {
    w().host.removeMethod(
        "AWEIMSendAttachmentController",
        std::string("sendAssets:toConversationID:checkText:fromGallery:originMD5:publishType:"
                    "extraInfo:trackParams:") +
            form);
  }
  w().send(w().config);
  w().clock().advanceBy(30);
  EXPECT_EQ(w().answers, std::vector<bool>{false});
  EXPECT_DOUBLE_EQ(w().answerTimes.at(0), 0);
  EXPECT_TRUE(media().deliveries().empty());
}

TEST_F(ImageSenderTest, AttachmentObjectFormSendsWhatTheControllerHandsBack) {
  w().blockSendFolder();
  // Only this form is removed, which leaves the one ending in attachmentObjectBlock:. An answer at
  // 0 s with a single delivery after 30 s shows that the object was sent at once and that the
  // fallback did not send it again.
  w().host.removeMethod("AWEIMSendAttachmentController",
                        "sendAssets:toConversationID:checkText:fromGallery:originMD5:publishType:extraInfo:"
                        "trackParams:inputModifyBlock:");
  w().send(w().config);
  w().clock().advanceBy(30);
  EXPECT_EQ(w().answers, std::vector<bool>{true});
  EXPECT_DOUBLE_EQ(w().answerTimes.at(0), 0);
  EXPECT_EQ(media().deliveries().size(), 1u);
}

// The retains start at 0 s and 30 s and so end at 60 s and 90 s, giving counts of 2, 1 and 0 at
// 30, 60 and 90 s. If the second call merely pushed back a shared deadline, the count at 60 s
// would still be 2.
TEST_F(ImageSenderTest, KeepAliveHoldsEachRetainForItsOwnSixtySeconds) {
  Value object = objc::createInstance(objc::getClass("AWEIMLocalAsset"));
  TLKeepAliveFor(object, ImageSender::kKeepAliveSeconds);
  w().clock().advanceBy(30);
  TLKeepAliveFor(object, ImageSender::kKeepAliveSeconds);
  EXPECT_EQ(TLKeepAliveCount(object), 2u);
  w().clock().advanceBy(30);
  EXPECT_EQ(TLKeepAliveCount(object), 1u);
  w().clock().advanceBy(30);
  EXPECT_EQ(TLKeepAliveCount(object), 0u);
}

}  // namespace
