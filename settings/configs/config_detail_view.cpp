#include "settings/configs/config_detail_view.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "engine/config_images.h"
#include "engine/message_templates.h"
#include "engine/talvo_manager.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/associated.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/layout.h"
#include "platform/uikit/pickers.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "settings/configs/test_send_config.h"
#include "ui/glass_ui.h"
#include "ui/kit_controls.h"
#include "ui/picker_delegates.h"
#include "ui/toast.h"
#include "ui/weak_action.h"

using objc::Value;

namespace {

// What a chip or preset button carries, and the image picker's delegate held by the picker.
const char kCarriedTextKey = 0;
const char kImagePickerDelegateKey = 0;

constexpr const char* kTitle = "好友发送配置";
constexpr std::string_view kPreviewPrefix = "今日预览：";
constexpr const char* kPreviewEmpty = "今日预览：（请填写文字内容）";
constexpr const char* kNoImage = "尚未选择图片，点击下方「从相册选择」";
constexpr const char* kNoImageSymbol = "photo.on.rectangle.angled";
constexpr const char* kHelpText =
    "点击上方按钮插入占位符；{datetime} 格式见下方；{format:yyyy年MM月dd日} 可写在正文里。\n"
    "每日随机：用行首 1. 2. 3. 区分候选，每条内可换行；同一天固定选中一条。\n"
    "例：\n"
    "1. 早安{n}\n"
    "2. 你好\n"
    "   第二行\n"
    "3. 晚安";

uikit::StackViewRef stack(uikit::LayoutAxis axis, double spacing) {
  uikit::StackViewRef s = TLLaidOut(uikit::make<uikit::UIStackView>());
  s->axis = axis;
  s->spacing = spacing;
  return s;
}

uikit::TextFieldRef formField(const std::string& placeholder) {
  uikit::TextFieldRef field = TLLaidOut(uikit::make<uikit::UITextField>());
  field->borderStyle = uikit::TextBorderStyle::None;
  field->placeholder = placeholder;
  TalvoGlassUI::styleGlassTextField(field);
  return field;
}

void setHeight(const uikit::ViewRef& view, double height) {
  uikit::NSLayoutConstraint::activate({view->heightAnchor().equalToConstant(height)});
}

// A field's text trimmed of white space and line breaks; nothing when that leaves it empty.
std::optional<std::string> trimmedOrNil(const std::string& text) {
  std::string trimmed = foundation::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The sequence field's integer value, held to the range a sequence start may take.
int64_t sequenceStartFrom(const std::string& text) {
  return TalvoHeldSequenceStart(foundation::integerValue(text));
}

// The text mode a text-mode segment index stands for: daily random, else the whole text (never the index of
// no segment).
int64_t textModeFromSegment(long index) {
  return index == TalvoTextModeDailyLine ? TalvoTextModeDailyLine : TalvoTextModeWhole;
}

std::string format(const char* pattern, auto... values) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

TalvoManager& engine() {
  return TalvoManager::shared();
}

// The top of the presented chain from the key window's root.
uikit::ViewControllerRef topPresentedController() {
  uikit::WindowRef window = TalvoGlassUI::keyWindow();
  uikit::ViewControllerRef top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

}  // namespace

void registerConfigDetailViewClass() {
  uikit::ensureInstalled();
  if (objc::getClass(TalvoConfigDetailView::kClassName)) return;
  objc::ClassBuilder(TalvoConfigDetailView::kClassName, "UIView")
      .instanceType<TalvoConfigDetailView>()
      .build();
}

const std::vector<std::vector<TalvoConfigDetailView::TokenChip>>& TalvoConfigDetailView::tokenChipRows() {
  static const std::vector<std::vector<TokenChip>> kRows = {
      {{"序号{n}", "{n}"},
       {"天数{d}", "{d}"},
       {"备注", "{备注}"},
       {"日期", "{datetime}"},
       {"星期", "{星期}"}},
      {{"年", "{yyyy}"}, {"月", "{MM}"}, {"日", "{dd}"}, {"时", "{HH}"}, {"分", "{mm}"}, {"秒", "{ss}"}},
      {{"{年}", "{年}"},
       {"{月}", "{月}"},
       {"{日}", "{日}"},
       {"{时}", "{时}"},
       {"{分}", "{分}"},
       {"换行", "\n"}},
  };
  return kRows;
}

const std::vector<TalvoConfigDetailView::TokenChip>& TalvoConfigDetailView::formatPresets() {
  static const std::vector<TokenChip> kPresets = {{"年月日", "yyyy-MM-dd"},
                                                  {"时分秒", "HH:mm:ss"},
                                                  {"完整", "yyyy-MM-dd HH:mm:ss"},
                                                  {"中文", "yyyy年MM月dd日 HH时mm分ss秒"}};
  return kPresets;
}

// --- Opening and closing

std::shared_ptr<TalvoConfigDetailView> TalvoConfigDetailView::showWithConfig(const TalvoConfigRef& config,
                                                                             UpdatedBlock onUpdated) {
  dispatch::checkMainQueue("TalvoConfigDetailView::showWithConfig");
  uikit::WindowRef window = TalvoGlassUI::keyWindow();
  if (!window || !config) return nullptr;
  registerConfigDetailViewClass();
  auto view = uikit::make<TalvoConfigDetailView>(kClassName);
  if (!view) return nullptr;
  view->setFrame(window->bounds());
  view->config = config;
  view->editedConfig = config->copy();
  view->onUpdated = std::move(onUpdated);
  view->setupUI();
  view->reloadFromConfig();
  view->present();
  return view;
}

void TalvoConfigDetailView::present() {
  uikit::WindowRef window = TalvoGlassUI::keyWindow();
  if (!window) return;
  window->addSubview(sharedSelf());
  window->bringSubviewToFront(sharedSelf());
  dialog_ = uikit::announceDialogShown(
      {kClassName, kTitle, editedConfig->userId().value_or(""), {"✕", "测试发送", "保存"}});
  alpha = 0;
  cardView->transform = uikit::AffineTransform::scale(kCardScale, kCardScale);
  auto self = std::static_pointer_cast<TalvoConfigDetailView>(sharedSelf());
  uikit::animate(kPresentDuration, [self] {
    self->alpha = 1;
    self->cardView->transform = uikit::AffineTransform::identity();
  });
}

void TalvoConfigDetailView::dismiss() {
  if (closing_) return;
  closing_ = true;
  textObserver_.reset();
  endEditing(true);
  auto self = std::static_pointer_cast<TalvoConfigDetailView>(sharedSelf());
  uikit::animate(
      kDismissDuration,
      [self] {
        self->alpha = 0;
        self->cardView->transform = uikit::AffineTransform::scale(kCardScale, kCardScale);
      },
      [self](bool) {
        self->removeFromSuperview();
        uikit::announceDialogDismissed(self->dialog_);
      });
}

void TalvoConfigDetailView::dismissKeyboard() {
  endEditing(true);
}

// --- Building

uikit::LabelRef TalvoConfigDetailView::sectionLabel(const std::string& title) {
  uikit::LabelRef label = TLLaidOut(uikit::make<uikit::UILabel>());
  label->text = title;
  TalvoGlassUI::styleSectionHeaderLabel(label);
  return label;
}

uikit::ButtonRef TalvoConfigDetailView::tokenChipButton(const std::string& title, const std::string& token) {
  uikit::ButtonRef chip = TLSystemButton(title);
  chip->titleLabel()->font = uikit::UIFont::systemFont(12, uikit::kFontWeightMedium);
  chip->titleLabel()->adjustsFontSizeToFitWidth = true;
  chip->titleLabel()->minimumScaleFactor = 0.75;
  TalvoGlassUI::styleGlassChipButton(chip);
  chip->contentEdgeInsets = {4, 8, 4, 8};
  setHeight(chip, 28);
  carry(chip, token, &TalvoConfigDetailView::tokenChipTapped);
  return chip;
}

uikit::StackViewRef TalvoConfigDetailView::tokenChipRow(const std::vector<TokenChip>& chips) {
  uikit::StackViewRef row = stack(uikit::LayoutAxis::Horizontal, 6);
  row->alignment = uikit::StackAlignment::Fill;
  row->distribution = uikit::StackDistribution::FillProportionally;
  for (const TokenChip& chip : chips) row->addArrangedSubview(tokenChipButton(chip.title, chip.token));
  row->addArrangedSubview(TLLaidOut(uikit::make<uikit::UIView>()));  // takes the spare width
  return row;
}

uikit::ButtonRef TalvoConfigDetailView::formatPresetButton(const std::string& title,
                                                           const std::string& format) {
  uikit::ButtonRef preset = TLSystemButton(title);
  preset->titleLabel()->font = uikit::UIFont::systemFont(13, uikit::kFontWeightMedium);
  TalvoGlassUI::styleGlassChipButton(preset);
  preset->contentEdgeInsets = {6, 4, 6, 4};
  setHeight(preset, 34);
  carry(preset, format, &TalvoConfigDetailView::formatPresetTapped);
  return preset;
}

void TalvoConfigDetailView::carry(const uikit::ButtonRef& button, const std::string& text,
                                  void (TalvoConfigDetailView::*tapped)(const uikit::ButtonRef&)) {
  objc::setAssociatedObject(uikit::toValue(button), &kCarriedTextKey, Value(text));
  button->addAction(uikit::kControlEventTouchUpInside, weakAction(sharedSelf(), tapped, button));
}

std::string TalvoConfigDetailView::carriedText(const uikit::ButtonRef& button) {
  if (!button) return {};
  Value carried = objc::getAssociatedObject(uikit::toValue(button), &kCarriedTextKey);
  return carried.asString() ? *carried.asString() : std::string();
}

uikit::ViewRef TalvoConfigDetailView::buildImageBox() {
  uikit::ViewRef box = TLLaidOut(uikit::make<uikit::UIView>());
  box->backgroundColor = TalvoGlassUI::fieldFillColor();
  box->layer()->cornerRadius = 12;
  box->layer()->borderWidth = 0.6;
  box->layer()->borderColor = TalvoGlassUI::separatorColor();
  setHeight(box, 200);

  previewView = TLLaidOut(uikit::make<uikit::UIImageView>());
  previewView->contentMode = uikit::ContentMode::ScaleAspectFit;
  previewView->setClipsToBounds(true);
  previewView->layer()->cornerRadius = 8;
  imageMetaLabel = TLLaidOut(uikit::make<uikit::UILabel>());
  imageMetaLabel->font = uikit::UIFont::systemFont(12);
  TalvoGlassUI::styleBodyLabel(imageMetaLabel);
  imageMetaLabel->numberOfLines = 0;
  imageMetaLabel->textAlignment = uikit::TextAlignment::Center;
  box->addSubview(previewView);
  box->addSubview(imageMetaLabel);
  uikit::NSLayoutConstraint::activate({
      previewView->topAnchor().equalTo(box->topAnchor(), 12),
      previewView->leadingAnchor().equalTo(box->leadingAnchor(), 12),
      previewView->trailingAnchor().equalTo(box->trailingAnchor(), -12),
      previewView->bottomAnchor().equalTo(imageMetaLabel->topAnchor(), -8),
      imageMetaLabel->leadingAnchor().equalTo(box->leadingAnchor(), 12),
      imageMetaLabel->trailingAnchor().equalTo(box->trailingAnchor(), -12),
      imageMetaLabel->bottomAnchor().equalTo(box->bottomAnchor(), -10),
  });
  return box;
}

void TalvoConfigDetailView::setupUI() {
  backgroundColor = uikit::UIColor::clear();
  TalvoGlassUI::applyModalBackdropToView(sharedSelf());

  cardView = TLLaidOut(uikit::make<uikit::UIView>());
  TalvoGlassUI::installGlassBackgroundInContainer(cardView, 26);
  addSubview(cardView);

  titleLabel = TLLaidOut(uikit::make<uikit::UILabel>());
  titleLabel->text = kTitle;
  titleLabel->font = uikit::UIFont::boldSystemFont(18);
  TalvoGlassUI::styleTitleLabel(titleLabel);
  cardView->addSubview(titleLabel);

  closeButton = TLSystemButton("✕");
  closeButton->titleLabel()->font = uikit::UIFont::systemFont(22, uikit::kFontWeightMedium);
  closeButton->tintColor = TalvoGlassUI::secondaryTextColor();
  closeButton->addAction(uikit::kControlEventTouchUpInside,
                         weakAction(sharedSelf(), &TalvoConfigDetailView::dismiss));
  cardView->addSubview(closeButton);

  scrollView = TLLaidOut(uikit::make<uikit::UIScrollView>());
  scrollView->alwaysBounceVertical = true;
  cardView->addSubview(scrollView);
  stackView = stack(uikit::LayoutAxis::Vertical, 14);
  scrollView->addSubview(stackView);

  // The form, top to bottom.
  stackView->addArrangedSubview(sectionLabel("用户 ID"));
  userIdLabel = TLLaidOut(uikit::make<uikit::UILabel>());
  userIdLabel->font = uikit::UIFont::monospacedSystemFont(13);
  TalvoGlassUI::styleBodyLabel(userIdLabel);
  userIdLabel->numberOfLines = 0;
  stackView->addArrangedSubview(userIdLabel);

  stackView->addArrangedSubview(sectionLabel("显示名称"));
  usernameField = formField("备注/昵称（可用于 {name}/{备注}）");
  usernameField->addAction(uikit::kControlEventEditingChanged,
                           weakAction(sharedSelf(), &TalvoConfigDetailView::templateMetaChanged));
  stackView->addArrangedSubview(usernameField);

  stackView->addArrangedSubview(sectionLabel("发送方式"));
  modeControl = TLLaidOut(uikit::UISegmentedControl::withItems({"仅文字", "文字+图", "仅图片"}));
  modeControl->setSelectedSegmentIndex(0);
  modeControl->addAction(uikit::kControlEventValueChanged,
                         weakAction(sharedSelf(), &TalvoConfigDetailView::modeChanged));
  stackView->addArrangedSubview(modeControl);

  textSectionStack = stack(uikit::LayoutAxis::Vertical, 14);
  textSectionStack->addArrangedSubview(sectionLabel("文字内容"));
  textModeControl = TLLaidOut(uikit::UISegmentedControl::withItems({"固定", "每日随机"}));
  textModeControl->setSelectedSegmentIndex(0);
  textModeControl->addAction(uikit::kControlEventValueChanged,
                             weakAction(sharedSelf(), &TalvoConfigDetailView::textModeChanged));
  textSectionStack->addArrangedSubview(textModeControl);
  messageView = TLLaidOut(uikit::make<uikit::UITextView>());
  messageView->font = uikit::UIFont::systemFont(16);
  TalvoGlassUI::styleGlassTextView(messageView);
  setHeight(messageView, 120);
  textSectionStack->addArrangedSubview(messageView);
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  textObserver_ = {
      center,
      center.addObserver(uikit::kTextViewTextDidChangeNotification, uikit::toValue(messageView), nullptr,
                         weakAction(sharedSelf(), &TalvoConfigDetailView::messageTextChanged))};

  textSectionStack->addArrangedSubview(sectionLabel("快速插入参数"));
  uikit::StackViewRef chips = stack(uikit::LayoutAxis::Vertical, 6);
  for (const std::vector<TokenChip>& row : tokenChipRows()) chips->addArrangedSubview(tokenChipRow(row));
  textSectionStack->addArrangedSubview(chips);
  templateHelpLabel = TLLaidOut(uikit::make<uikit::UILabel>());
  templateHelpLabel->font = uikit::UIFont::systemFont(12);
  TalvoGlassUI::styleBodyLabel(templateHelpLabel);
  templateHelpLabel->numberOfLines = 0;
  templateHelpLabel->text = kHelpText;
  textSectionStack->addArrangedSubview(templateHelpLabel);

  textSectionStack->addArrangedSubview(sectionLabel("日期时间格式 {datetime}"));
  dateTimeFormatField = formField("默认 yyyy-MM-dd HH:mm:ss");
  dateTimeFormatField->addAction(uikit::kControlEventEditingChanged,
                                 weakAction(sharedSelf(), &TalvoConfigDetailView::templateMetaChanged));
  textSectionStack->addArrangedSubview(dateTimeFormatField);
  uikit::StackViewRef presets = stack(uikit::LayoutAxis::Horizontal, 8);
  presets->distribution = uikit::StackDistribution::FillEqually;
  for (const TokenChip& preset : formatPresets())
    presets->addArrangedSubview(formatPresetButton(preset.title, preset.token));
  textSectionStack->addArrangedSubview(presets);

  textSectionStack->addArrangedSubview(sectionLabel("序号起始 {n}"));
  sequenceStartField = formField("默认 1");
  sequenceStartField->keyboardType = uikit::KeyboardType::NumberPad;
  sequenceStartField->addAction(uikit::kControlEventEditingChanged,
                                weakAction(sharedSelf(), &TalvoConfigDetailView::templateMetaChanged));
  textSectionStack->addArrangedSubview(sequenceStartField);

  textSectionStack->addArrangedSubview(sectionLabel("日期计数起始 {d}"));
  dateAnchorField = formField("yyyy-MM-dd，默认 2025-01-01");
  dateAnchorField->addAction(uikit::kControlEventEditingChanged,
                             weakAction(sharedSelf(), &TalvoConfigDetailView::templateMetaChanged));
  textSectionStack->addArrangedSubview(dateAnchorField);

  previewLabel = TLLaidOut(uikit::make<uikit::UILabel>());
  previewLabel->font = uikit::UIFont::systemFont(13);
  TalvoGlassUI::styleTitleLabel(previewLabel);
  previewLabel->numberOfLines = 0;
  textSectionStack->addArrangedSubview(previewLabel);
  stackView->addArrangedSubview(textSectionStack);

  imageSectionStack = stack(uikit::LayoutAxis::Vertical, 14);
  imageSectionStack->addArrangedSubview(sectionLabel("图片（本地）"));
  imageSectionStack->addArrangedSubview(buildImageBox());
  uikit::StackViewRef imageButtons = stack(uikit::LayoutAxis::Horizontal, 10);
  imageButtons->distribution = uikit::StackDistribution::FillEqually;
  uikit::ButtonRef pick = TLSystemButton("从相册选择");
  TalvoGlassUI::stylePrimaryButton(pick);
  pick->addAction(uikit::kControlEventTouchUpInside,
                  weakAction(sharedSelf(), &TalvoConfigDetailView::pickImage));
  uikit::ButtonRef clear = TLSystemButton("清除图片");
  TalvoGlassUI::styleSecondaryButton(clear);
  clear->addAction(uikit::kControlEventTouchUpInside,
                   weakAction(sharedSelf(), &TalvoConfigDetailView::clearImage));
  for (const uikit::ButtonRef& b : {pick, clear}) {
    setHeight(b, 40);
    imageButtons->addArrangedSubview(b);
  }
  imageSectionStack->addArrangedSubview(imageButtons);
  stackView->addArrangedSubview(imageSectionStack);

  // The actions.
  uikit::StackViewRef actions = stack(uikit::LayoutAxis::Horizontal, 10);
  actions->distribution = uikit::StackDistribution::FillEqually;
  testSendButton = TLSystemButton("测试发送");
  TalvoGlassUI::styleAccentButton(testSendButton, uikit::UIColor::system("systemOrange"));
  testSendButton->addAction(uikit::kControlEventTouchUpInside,
                            weakAction(sharedSelf(), &TalvoConfigDetailView::testSend));
  saveButton = TLSystemButton("保存");
  TalvoGlassUI::styleAccentButton(saveButton, uikit::UIColor::systemGreen());
  saveButton->addAction(uikit::kControlEventTouchUpInside,
                        weakAction(sharedSelf(), &TalvoConfigDetailView::saveConfig));
  for (const uikit::ButtonRef& b : {testSendButton, saveButton}) {
    setHeight(b, 44);
    actions->addArrangedSubview(b);
  }
  cardView->addSubview(actions);

  // Taps outside the fields end editing; they still reach what was tapped.
  for (const uikit::ViewRef& v : {sharedSelf(), uikit::ViewRef(scrollView)}) {
    auto tap = uikit::make<uikit::UITapGestureRecognizer>();
    tap->cancelsTouchesInView = false;
    tap->addAction(weakAction(sharedSelf(), &TalvoConfigDetailView::dismissKeyboard));
    v->addGestureRecognizer(tap);
  }

  uikit::Rect screen = uikit::UIScreen::mainScreen()->bounds;
  uikit::UIView& card = *cardView;
  uikit::NSLayoutConstraint::activate({
      card.centerXAnchor().equalTo(centerXAnchor()),
      card.centerYAnchor().equalTo(centerYAnchor()),
      card.widthAnchor().equalToConstant(std::min(screen.size.width - 32, 380.0)),
      card.heightAnchor().equalToConstant(std::min(screen.size.height - 32, 820.0)),
      titleLabel->topAnchor().equalTo(card.topAnchor(), 16),
      titleLabel->leadingAnchor().equalTo(card.leadingAnchor(), 18),
      closeButton->centerYAnchor().equalTo(titleLabel->centerYAnchor()),
      closeButton->trailingAnchor().equalTo(card.trailingAnchor(), -14),
      closeButton->widthAnchor().equalToConstant(36),
      scrollView->topAnchor().equalTo(titleLabel->bottomAnchor(), 12),
      scrollView->leadingAnchor().equalTo(card.leadingAnchor(), 16),
      scrollView->trailingAnchor().equalTo(card.trailingAnchor(), -16),
      scrollView->bottomAnchor().equalTo(actions->topAnchor(), -12),
      stackView->topAnchor().equalTo(scrollView->topAnchor()),
      stackView->leadingAnchor().equalTo(scrollView->leadingAnchor()),
      stackView->trailingAnchor().equalTo(scrollView->trailingAnchor()),
      stackView->bottomAnchor().equalTo(scrollView->bottomAnchor(), -8),
      stackView->widthAnchor().equalTo(scrollView->widthAnchor()),
      actions->leadingAnchor().equalTo(card.leadingAnchor(), 16),
      actions->trailingAnchor().equalTo(card.trailingAnchor(), -16),
      actions->bottomAnchor().equalTo(card.bottomAnchor(), -16),
  });
}

// --- Loading and the live parts

void TalvoConfigDetailView::reloadFromConfig() {
  TalvoConfigFields f = editedConfig->fields();
  userIdLabel->text = f.userId.value_or("");
  usernameField->text = f.username.value_or("");
  messageView->text = f.message.value_or("");
  // Any text mode but daily random sends the whole text, and shows so.
  textModeControl->setSelectedSegmentIndex(f.textMode == TalvoTextModeDailyLine ? 1 : 0);
  sequenceStartField->text = std::to_string(TalvoHeldSequenceStart(f.sequenceStart));
  dateAnchorField->text = f.dateCounterAnchor.value_or("");
  dateTimeFormatField->text = f.dateTimeFormat.value_or("");
  modeControl->setSelectedSegmentIndex(static_cast<long>(f.payloadMode));
  pendingImage = nullptr;
  imageDirty = false;
  refreshPreview();
  updateModeUI();
  updateTextPreview();
}

void TalvoConfigDetailView::modeChanged() {
  // Only a chosen segment is a payload mode.
  if (long index = modeControl->selectedSegmentIndex(); index >= 0) editedConfig->setPayloadMode(index);
  updateModeUI();
}

void TalvoConfigDetailView::updateModeUI() {
  int64_t mode = editedConfig->payloadMode();
  textSectionStack->hidden = mode == TalvoPayloadModeImage;
  imageSectionStack->hidden = mode == TalvoPayloadModeText;
}

void TalvoConfigDetailView::textModeChanged() {
  editedConfig->setTextMode(textModeFromSegment(textModeControl->selectedSegmentIndex()));
  updateTextPreview();
}

void TalvoConfigDetailView::templateMetaChanged() {
  updateTextPreview();
}

void TalvoConfigDetailView::messageTextChanged() {
  updateTextPreview();
}

void TalvoConfigDetailView::updateTextPreview() {
  std::optional<std::string> userId = editedConfig->userId();
  std::string name = usernameField->text.empty() ? userId.value_or("") : usernameField->text;
  TalvoConfigRef scratch = TalvoConfig::configWithUserId(userId, name, messageView->text, false);
  scratch->setTextMode(textModeFromSegment(textModeControl->selectedSegmentIndex()));
  scratch->setSequenceStart(sequenceStartFrom(sequenceStartField->text));
  scratch->setDateCounterAnchor(trimmedOrNil(dateAnchorField->text));
  scratch->setDateTimeFormat(trimmedOrNil(dateTimeFormatField->text));
  std::string today = engine().templates().resolvedMessageForConfig(*scratch);
  // Today's text whole, however long.
  previewLabel->text = today.empty() ? std::string(kPreviewEmpty) : std::string(kPreviewPrefix) + today;
}

void TalvoConfigDetailView::refreshPreview() {
  uikit::ImageRef image = pendingImage;
  if (!image && !editedConfig->imageRelativePath().value_or("").empty()) {
    std::optional<std::filesystem::path> path = ConfigImages::absoluteImagePathForConfig(*editedConfig);
    if (path && !path->empty()) {
      foundation::Result<objc::Data> bytes = foundation::readFile(*path);
      if (bytes) image = uikit::UIImage::imageWithData(*bytes);
    }
  }
  if (!image) {
    previewView->image = uikit::UIImage::systemImageNamed(kNoImageSymbol);
    previewView->tintColor = uikit::UIColor::system("tertiaryLabel");
    imageMetaLabel->text = kNoImage;
    return;
  }
  previewView->image = image;
  previewView->tintColor = nullptr;
  std::optional<objc::Data> jpeg =
      uikit::UIImageJPEGRepresentation(*image, ConfigImages::kJpegCompressionQuality);
  double kilobytes = static_cast<double>(jpeg ? jpeg->size() : 0) / 1024;
  imageMetaLabel->text = format("%.0f × %.0f px · %.1f KB", image->size().width * image->scale(),
                                image->size().height * image->scale(), kilobytes);
}

// --- Text helpers

void TalvoConfigDetailView::tokenChipTapped(const uikit::ButtonRef& chip) {
  insertTokenIntoMessageView(carriedText(chip));
}

void TalvoConfigDetailView::formatPresetTapped(const uikit::ButtonRef& preset) {
  std::string chosen = carriedText(preset);
  if (chosen.empty()) return;
  dateTimeFormatField->text = chosen;
  templateMetaChanged();
}

void TalvoConfigDetailView::insertTokenIntoMessageView(const std::string& token) {
  if (token.empty()) return;
  const std::string text = messageView->text;
  const size_t length = foundation::length(text);
  foundation::Range range = messageView->selectedRange;
  if (!range.found() || range.location > length) range = {length, 0};
  range.length = std::min(range.length, length - range.location);
  messageView->text = foundation::substringTo(text, range.location) + token +
                      foundation::substringFrom(text, range.location + range.length);
  messageView->selectedRange = {range.location + foundation::length(token), 0};
  messageView->becomeFirstResponder();
  updateTextPreview();
}

// --- The image

void TalvoConfigDetailView::pickImage() {
  using Picker = uikit::UIImagePickerController;
  if (!Picker::isSourceTypeAvailable(Picker::SourceType::PhotoLibrary)) {
    TalvoToast::showErrorToastWithMessage("无法访问相册");
    return;
  }
  uikit::ViewControllerRef presenter = topPresentedController();
  if (!presenter) return;
  auto delegate = TalvoImagePickerDelegate::make();
  std::weak_ptr<UIView> weak = sharedSelf();
  delegate->completionBlock = [weak](const uikit::ImageRef& image) {
    auto self = std::dynamic_pointer_cast<TalvoConfigDetailView>(weak.lock());
    if (!self || !image) return;
    self->pendingImage = image;
    self->imageDirty = true;
    self->refreshPreview();
    if (self->editedConfig->payloadMode() == TalvoPayloadModeText) {
      self->editedConfig->setPayloadMode(TalvoPayloadModeTextThenImage);
      self->modeControl->setSelectedSegmentIndex(TalvoPayloadModeTextThenImage);
      self->updateModeUI();
    }
  };
  auto picker = uikit::make<Picker>();
  picker->sourceType = Picker::SourceType::PhotoLibrary;
  picker->allowsEditing = false;
  picker->setDelegate(delegate);
  objc::setAssociatedObject(uikit::toValue(picker), &kImagePickerDelegateKey, uikit::toValue(delegate));
  presenter->presentViewController(picker, true, {});
}

void TalvoConfigDetailView::clearImage() {
  // Only the edit forgets the image; the stored file goes when the edit is saved.
  pendingImage = nullptr;
  imageDirty = true;
  editedConfig->setImageRelativePath(std::nullopt);
  if (editedConfig->payloadMode() != TalvoPayloadModeText) {
    editedConfig->setPayloadMode(TalvoPayloadModeText);
    modeControl->setSelectedSegmentIndex(TalvoPayloadModeText);
  }
  refreshPreview();
  updateModeUI();
}

// --- Checking and storing

void TalvoConfigDetailView::applyTemplateFieldsToConfig() {
  editedConfig->setTextMode(textModeFromSegment(textModeControl->selectedSegmentIndex()));
  editedConfig->setSequenceStart(sequenceStartFrom(sequenceStartField->text));
  editedConfig->setDateCounterAnchor(trimmedOrNil(dateAnchorField->text));
  editedConfig->setDateTimeFormat(trimmedOrNil(dateTimeFormatField->text));
}

bool TalvoConfigDetailView::applyFieldsToConfig() {
  editedConfig->setUsername(usernameField->text.empty() ? editedConfig->userId() : usernameField->text);
  editedConfig->setMessage(messageView->text);
  applyTemplateFieldsToConfig();

  const int64_t mode = editedConfig->payloadMode();
  bool needsText = mode == TalvoPayloadModeText || mode == TalvoPayloadModeTextThenImage;
  bool needsImage = mode == TalvoPayloadModeTextThenImage || mode == TalvoPayloadModeImage;
  if (needsText && !editedConfig->hasValidTextTemplate()) {
    TalvoToast::showErrorToastWithMessage("请填写文字内容");
    return false;
  }
  if (needsImage && !pendingImage && !editedConfig->hasConfiguredImage()) {
    TalvoToast::showErrorToastWithMessage("请选择图片");
    return false;
  }
  return true;
}

bool TalvoConfigDetailView::commitEdit() {
  if (!applyFieldsToConfig()) return false;
  std::string userId = editedConfig->userId().value_or("");
  if (imageDirty && pendingImage) {
    std::string name;
    // The file is written whole or not at all: a failed write leaves the stored image as it was.
    if (!engine().images().saveImage(*pendingImage, userId, &name)) {
      TalvoToast::showErrorToastWithMessage("图片保存失败");
      return false;
    }
    editedConfig->setImageRelativePath(name);
  } else if (imageDirty) {
    engine().images().deleteImageForConfigUserId(userId);
  }
  pendingImage = nullptr;
  imageDirty = false;

  // The edit goes whole into the caller's object (which the list holds); only what the editor never edits,
  // the id and the switch (the list's), keeps the caller's value.
  TalvoConfigFields edit = editedConfig->fields();
  const TalvoConfigFields stored = config->fields();
  edit.userId = stored.userId;
  edit.enabled = stored.enabled;
  config->setFields(edit);
  engine().configs().addTalvoConfig(config);
  return true;
}

void TalvoConfigDetailView::saveConfig() {
  if (!commitEdit()) return;
  engine().sentMarks().clearTodayCacheForUserId(config->userId());
  if (onUpdated) onUpdated();
  TalvoToast::showSuccessToastWithMessage("配置已保存");
  dismiss();
}

void TalvoConfigDetailView::testSend() {
  if (!commitEdit()) return;
  engine().sendMessageToUser(TLMakeTestSendConfig(*config, engine().templates()));
  TalvoToast::showSuccessToastWithMessage("已触发测试发送");
}
