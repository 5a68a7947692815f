// Reading images out of Windows icon files: the ICO directory, and each image stored either as
// a device-independent bitmap (32-bit, or 24-bit with the AND mask for transparency) or as a
// PNG stream (8-bit RGBA or RGB, not interlaced).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "tolve/result.h"

namespace config_gen {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top-down, straight alpha
};

struct IcoEntry {
  std::uint32_t width = 0;   // 256 when the directory says 0
  std::uint32_t height = 0;
  std::uint16_t bit_count = 0;
  std::span<const std::uint8_t> data;  // the image's bytes inside the file
};

tolve::Result<std::vector<IcoEntry>> read_ico_directory(std::span<const std::uint8_t> file);
// Decodes one image; its own header must agree with the directory's size.
tolve::Result<RgbaImage> decode_ico_image(const IcoEntry& entry);
tolve::Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

}  // namespace config_gen
