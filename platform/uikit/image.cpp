/*
 * Builds images from a colour, a size, a symbol name or JPEG data, and encodes pixels back to
 * JPEG. Images with pixels get them through assignPixels, which keeps pixel size, scale and point
 * size in step; symbols and empty images have zero pixel dimensions, which pixelAt and the encoder
 * check first. Both JPEG directions install the same error handlers and a setjmp point before the
 * first libjpeg call that can fail, so a library error ends in an empty result.
 */
#include "platform/uikit/image.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/system_log.h"
#include "platform/objc/class_builder.h"
#include "platform/uikit/uikit.h"

namespace uikit {
namespace {

// libjpeg reports errors through error_exit, which must not return: jump back to the caller instead of
// letting the library exit the process.
struct ErrorManager {
  // Must stay the first member: libjpeg only knows a pointer to this base, and onJpegError casts
  // it back to the whole struct.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void onJpegError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

// Replaces libjpeg's default emit_message, which would print warnings about damaged data to
// stderr.
void silence(j_common_ptr, int) {}

// Rounds, then clamps: 0.5 gives 127.5 and so 128, and 1.2 gives 306, held to 255.
uint8_t channel(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L));
}

}  // namespace

// rgba must hold width * height * 4 bytes, since pixelAt indexes it from the dimensions alone. The
// size in points is pixels over scale: 200 pixels at scale 2 are 100 points. A scale of zero or
// less counts as 1.
void UIImage::assignPixels(int width, int height, double scale, std::vector<uint8_t> rgba) {
  pixelWidth_ = width;
  pixelHeight_ = height;
  scale_ = scale > 0 ? scale : 1;
  size_ = {width / scale_, height / scale_};
  pixels_ = std::move(rgba);
}

ImageRef UIImage::empty() {
  return make<UIImage>();
}

ImageRef UIImage::blank(objc::Size size, double scale) {
  auto image = make<UIImage>();
  int w = std::max(0, static_cast<int>(std::lround(size.width * scale)));
  int h = std::max(0, static_cast<int>(std::lround(size.height * scale)));
  image->assignPixels(w, h, scale, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0));
  // Puts back the size asked for, which rounding to whole pixels may have moved: 10.3 points at
  // scale 2 become 21 pixels, which assignPixels turns into 10.5 points.
  image->size_ = size;
  return image;
}

ImageRef UIImage::filled(int width, int height, const UIColor& color) {
  auto image = make<UIImage>();
  // Negative dimensions are raised to 0 before the conversion to size_t, where they would become
  // huge.
  std::vector<uint8_t> rgba(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = channel(color.red());
    rgba[i + 1] = channel(color.green());
    rgba[i + 2] = channel(color.blue());
    rgba[i + 3] = channel(color.alpha());
  }
  image->assignPixels(width, height, 1, std::move(rgba));
  return image;
}

ImageRef UIImage::systemImageNamed(std::string_view name) {
  auto image = make<UIImage>();
  image->symbol_ = std::string(name);
  image->size_ = {24, 24};
  return image;
}

std::array<uint8_t, 4> UIImage::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return {0, 0, 0, 0};
  // In an image 10 pixels wide, (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
  size_t at = (static_cast<size_t>(y) * pixelWidth_ + x) * 4;
  return {pixels_[at], pixels_[at + 1], pixels_[at + 2], pixels_[at + 3]};
}

std::string UIImage::description() const {
  if (!symbol_.empty()) return "symbol " + symbol_;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "image %gx%g", size_.width, size_.height);
  return buffer;
}

ImageRef UIImage::imageWithData(const objc::Data& data) {
  if (data.size() < 4) return nullptr;
  // Zeroed so that jpeg_destroy_decompress finds no memory manager to release if creation itself
  // fails.
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onJpegError;
  errors.base.emit_message = silence;
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> row;
  int width = 0, height = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // Checked before jpeg_start_decompress and the pixel vector take memory for the image. 8000 x
  // 6000 is 48 million and passes; 10000 x 6000 is 60 million and is refused.
  if (uint64_t(info.image_width) * info.image_height > kMaxDecodedPixels) {
    foundation::SystemLog::current().log("[UIImage] refused a JPEG of " + std::to_string(info.image_width) +
                                         "x" + std::to_string(info.image_height) +
                                         " pixels: over the decoding budget");
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // Has to follow the header read, which sets a default, and precede the start. The copy loop
  // relies on three bytes per pixel; a colour space libjpeg cannot convert to RGB ends in
  // onJpegError.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  // Filled with 255 because JPEG has no alpha and the loop writes only the three colour bytes,
  // which leaves each pixel opaque.
  rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  row.assign(static_cast<size_t>(width) * 3, 0);
  while (info.output_scanline < info.output_height) {
    // Read before jpeg_read_scanlines, which advances output_scanline.
    size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) rgba[(y * width + x) * 4 + c] = row[static_cast<size_t>(x) * 3 + c];
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  auto image = make<UIImage>();
  image->assignPixels(width, height, 1, std::move(rgba));
  return image;
}

std::optional<objc::Data> UIImageJPEGRepresentation(const UIImage& image, double quality) {
  int width = image.pixelWidth(), height = image.pixelHeight();
  if (width <= 0 || height <= 0) return std::nullopt;
  const std::vector<uint8_t>& rgba = image.pixels();
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    unsigned alpha = rgba[i * 4 + 3];
    // Compositing over black is a plain scaling by alpha: 200 at alpha 128 gives 25600 / 255 =
    // 100, and alpha 0 gives black.
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>(rgba[i * 4 + c] * alpha / 255);
  }
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onJpegError;
  errors.base.emit_message = silence;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&info);
  // With a null buffer libjpeg allocates the output itself and grows it as needed; the caller must
  // release it with free.
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space set already, and would overwrite the quality tables if it came after
  // jpeg_set_quality.
  jpeg_set_defaults(&info);
  // Maps 0-1 to libjpeg's percent scale: 0.85 becomes 85 and 1.7 becomes 100. TRUE keeps the
  // tables within baseline JPEG limits.
  jpeg_set_quality(&info, static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {rgb.data() + static_cast<size_t>(info.next_scanline) * width * 3};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // buffer and length are final only after jpeg_finish_compress; the bytes are copied out before
  // the buffer is freed.
  objc::Data out(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

void registerImageClass() {
  objc::ClassBuilder(UIImage::kClassName, "NSObject")
      .instanceType<UIImage>()
      .classMethod("systemImageNamed:", "@@:@",
                   [](const objc::Value&, objc::Sel, objc::Args& a) {
                     return toValue(UIImage::systemImageNamed(a.at(0).stringOr()));
                   })
      .classMethod("imageWithData:", "@@:@",
                   [](const objc::Value&, objc::Sel, objc::Args& a) -> objc::Value {
                     // A missing argument or one that is not data gives nil without reaching the
                     // decoder.
                     const objc::Data* data = a.empty() ? nullptr : a[0].asData();
                     return data ? toValue(UIImage::imageWithData(*data)) : objc::Value();
                   })
      .method<UIImage>("size", "{CGSize=dd}@:", [](UIImage& self, objc::Args&) { return self.size(); })
      .build();
}

}  // namespace uikit
