/*
 * Turns the bytes of an icon file or a PNG stream into top-down RGBA pixels. A caller first lists
 * the images with the directory reader, then hands one entry to the image decoder, which looks at
 * the entry's first bytes and takes the PNG or the bitmap path. Entries only view the file's
 * bytes, so that buffer has to stay alive until decoding is done. Problems in the data come back
 * as error values.
 */
#include "ico.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <zlib.h>

namespace config_gen {

namespace {

// Icon and bitmap fields are little-endian: the bytes 0x10 0x01 give 0x0110, or 272. The caller
// makes sure that the bytes are there.
std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
// PNG stores lengths, sizes and checksums with the most significant byte first, so 00 00 01 00
// reads as 256.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool is_png(std::span<const std::uint8_t> data) {
  return data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
}

// PNG's Paeth predictor picks whichever of left (a), above (b) and upper left (c) lies nearest to
// a + b - c. With 10, 20 and 15 the estimate is 15, so c wins. Ties go to a, then to b; another
// order would decode different pixels.
int paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

tolve::Result<RgbaImage> decode_dib(std::span<const std::uint8_t> data, std::uint32_t width,
                                    std::uint32_t height) {
  if (data.size() < 40) return tolve::error("icon bitmap: truncated header");
  const std::uint8_t* p = data.data();
  std::uint32_t header_size = le32(p);
  auto w = static_cast<std::int32_t>(le32(p + 4));
  auto h2 = static_cast<std::int32_t>(le32(p + 8));
  std::uint32_t bits = le16(p + 14);
  std::uint32_t compression = le32(p + 16);
  // The header may be longer than 40 bytes, and the pixels start after the length it states, so
  // that length is held within the data.
  if (header_size < 40 || header_size > data.size()) return tolve::error("icon bitmap: bad header");
  // Inside an icon the bitmap header counts colour rows and mask rows together: a 16 x 16 image
  // says 32 for its height.
  if (w <= 0 || std::uint32_t(w) != width || h2 != static_cast<std::int32_t>(height * 2)) {
    return tolve::error("icon bitmap: size differs from the directory");
  }
  if (compression != 0) return tolve::error("icon bitmap: compressed bitmaps are not supported");
  if (bits != 32 && bits != 24) {
    return tolve::error("icon bitmap: " + std::to_string(bits) + "-bit images are not supported");
  }
  // Rows are padded to four bytes. A row of 17 pixels at 24 bits has 51 bytes: (408 + 31) / 32 =
  // 13 words, so 52 bytes. Its one-bit mask row takes 4.
  std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
  std::size_t mask_stride = ((std::size_t(width) + 31) / 32) * 4;
  std::size_t need = header_size + stride * height + mask_stride * height;
  if (data.size() < need) return tolve::error("icon bitmap: truncated pixel data");
  const std::uint8_t* pixels = p + header_size;
  const std::uint8_t* mask = pixels + stride * height;

  RgbaImage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Bitmap rows run bottom-up.
    const std::uint8_t* row = pixels + stride * (height - 1 - y);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* px = row + x * (bits / 8);
      std::uint8_t* out = &img.rgba[(std::size_t(y) * width + x) * 4];
      // Bitmap pixels are stored blue, green, red; the output starts with red.
      out[0] = px[2];
      out[1] = px[1];
      out[2] = px[0];
      out[3] = bits == 32 ? px[3] : 0xff;
      any_alpha = any_alpha || (bits == 32 && px[3] != 0);
    }
  }
  // Without an alpha channel (24-bit, or a 32-bit image whose alpha is all zero) the AND mask
  // says which pixels are transparent.
  if (bits == 24 || !any_alpha) {
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = mask + mask_stride * (height - 1 - y);
      for (std::uint32_t x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit of its byte: x = 10 tests byte 1 with 0x80 >> 2 =
        // 0x20.
        bool transparent = row[x / 8] & (0x80 >> (x % 8));
        img.rgba[(std::size_t(y) * width + x) * 4 + 3] = transparent ? 0 : 0xff;
      }
    }
  }
  return img;
}

}  // namespace

tolve::Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  if (!is_png(png)) return tolve::error("png: bad signature");
  std::size_t pos = 8;
  std::uint32_t width = 0, height = 0;
  unsigned channels = 0;
  bool seen_header = false, seen_end = false;
  std::vector<std::uint8_t> compressed;
  // A chunk has 12 bytes besides its body: length, type and checksum. This condition keeps the
  // subtraction in the length check from wrapping.
  while (pos + 12 <= png.size() && !seen_end) {
    std::uint32_t length = be32(&png[pos]);
    if (length > png.size() - pos - 12) return tolve::error("png: truncated chunk");
    std::string type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    const std::uint8_t* body = &png[pos + 8];
    std::uint32_t crc = be32(body + length);
    // The checksum covers the type and the body but not the length field, hence length + 4 bytes
    // from pos + 4.
    if (crc != ::crc32(0, &png[pos + 4], length + 4)) {
      return tolve::error("png: bad checksum in " + type);
    }
    if (type == "IHDR") {
      if (length != 13) return tolve::error("png: bad header");
      width = be32(body);
      height = be32(body + 4);
      std::uint8_t depth = body[8], colour = body[9], interlace = body[12];
      if (depth != 8 || (colour != 6 && colour != 2) || body[10] != 0 || body[11] != 0 ||
          interlace != 0) {
        return tolve::error("png: only 8-bit RGBA or RGB without interlacing is supported");
      }
      channels = colour == 6 ? 4 : 3;
      seen_header = true;
    } else if (type == "IDAT") {
      // The image data is one zlib stream that may be cut into chunks at any byte, so it is joined
      // before unpacking.
      compressed.insert(compressed.end(), body, body + length);
    } else if (type == "IEND") {
      seen_end = true;
    } else if (!(type[0] & 0x20)) {
      // A clear 0x20 bit, a capital first letter, marks a chunk that a decoder has to understand.
      // Other unknown chunks are skipped.
      return tolve::error("png: unknown critical chunk " + type);
    }
    pos += 12 + length;
  }
  if (!seen_header || !seen_end) return tolve::error("png: missing header or end");
  // The limit also bounds the buffers below: at most 4096 rows of 16385 bytes before the filters
  // are undone.
  if (width == 0 || height == 0 || width > 4096 || height > 4096) {
    return tolve::error("png: unsupported size");
  }

  std::size_t stride = std::size_t(width) * channels;
  // Each row carries one filter byte in front of its pixels. The unpacked data has to fill this
  // buffer exactly; a shorter or longer stream is refused.
  std::vector<std::uint8_t> raw((stride + 1) * height);
  uLongf raw_size = raw.size();
  if (::uncompress(raw.data(), &raw_size, compressed.data(), compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    return tolve::error("png: bad image data");
  }

  // The filters treat the row above the first one as zeros.
  std::vector<std::uint8_t> prev(stride, 0), cur(stride);
  RgbaImage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* line = &raw[y * (stride + 1)];
    std::uint8_t filter = line[0];
    for (std::size_t i = 0; i < stride; ++i) {
      // "Left" is the same channel one pixel back, so the distance is `channels` bytes and the
      // first pixel of a row sees 0.
      int a = i >= channels ? cur[i - channels] : 0;
      int b = prev[i];
      int c = i >= channels ? prev[i - channels] : 0;
      int x = line[1 + i];
      switch (filter) {
        case 0: break;
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: x += paeth(a, b, c); break;
        default: return tolve::error("png: bad row filter");
      }
      // Filter sums wrap modulo 256: 200 + 100 = 300 is stored as 44.
      cur[i] = static_cast<std::uint8_t>(x);
    }
    for (std::uint32_t px = 0; px < width; ++px) {
      std::uint8_t* out = &img.rgba[(std::size_t(y) * width + px) * 4];
      const std::uint8_t* in = &cur[px * channels];
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = channels == 4 ? in[3] : 0xff;
    }
    std::swap(prev, cur);
  }
  return img;
}

tolve::Result<std::vector<IcoEntry>> read_ico_directory(std::span<const std::uint8_t> file) {
  if (file.size() < 6 || le16(&file[0]) != 0 || le16(&file[2]) != 1) {
    return tolve::error("icon file: not an ICO file");
  }
  std::uint32_t count = le16(&file[4]);
  if (count == 0) return tolve::error("icon file: no images");
  if (file.size() < 6 + std::size_t(16) * count) return tolve::error("icon file: truncated directory");
  std::vector<IcoEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = &file[6 + 16 * i];
    std::uint32_t size = le32(e + 8), offset = le32(e + 12);
    // Testing the offset first keeps the subtraction from wrapping; adding offset and size in 32
    // bits could overflow and pass.
    if (offset > file.size() || size > file.size() - offset) {
      return tolve::error("icon file: image " + std::to_string(i) + " lies outside the file");
    }
    entries.push_back(IcoEntry{e[0] ? e[0] : 256u, e[1] ? e[1] : 256u,
                               static_cast<std::uint16_t>(le16(e + 6)), file.subspan(offset, size)});
  }
  return entries;
}

tolve::Result<RgbaImage> decode_ico_image(const IcoEntry& entry) {
  if (is_png(entry.data)) {
    auto img = decode_png(entry.data);
    if (img && (img->width != entry.width || img->height != entry.height)) {
      return tolve::error("icon file: PNG image size differs from the directory");
    }
    return img;
  }
  return decode_dib(entry.data, entry.width, entry.height);
}

}  // namespace config_gen
