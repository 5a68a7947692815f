// Reading icon images: ICO directories with bitmap and PNG entries, PNG row filters, and the
// committed artwork files.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ico.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first, the order of the ICO directory and the bitmap header: 0x0102 is stored as 02
// 01.
void put16(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put32(Bytes& b, std::uint32_t v) {
  b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}
// Highest byte first, as PNG stores its lengths, sizes and checksums.
void put32be(Bytes& b, std::uint32_t v) {
  b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A test picture: every pixel differs, alpha included, and one pixel is fully transparent.
Bytes picture(unsigned w, unsigned h) {
  Bytes rgba;
  // At 16 x 16 the alpha values run from 41 to 100 apart from the 0 in the corner, so no pixel is
  // fully opaque. Alpha taken from the file and alpha made from the mask, which is 0 or 255,
  // therefore differ at each visible pixel.
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x)
      rgba.insert(rgba.end(), {std::uint8_t(x * 13 + y), std::uint8_t(y * 7 + 3), std::uint8_t(x ^ y * 5),
                               std::uint8_t(x == 0 && y == 0 ? 0 : 40 + x + y * 3)});
  return rgba;
}

// A bitmap entry; with `bits` 24 the alpha goes into the AND mask only.
Bytes dib(unsigned w, unsigned h, const Bytes& rgba, unsigned bits, bool zero_alpha = false) {
  Bytes b;
  put32(b, 40);
  put32(b, w);
  // The height in an icon's bitmap header counts the colour rows and the mask rows together, hence
  // twice the picture's height.
  put32(b, h * 2);
  put16(b, 1);
  put16(b, bits);
  // Six zero fields of 4 bytes bring the 16 bytes written so far to the 40 that the header
  // announces.
  for (int i = 0; i < 6; ++i) put32(b, 0);
  // Rows are padded to a multiple of 4 bytes. At 24 bits, 3 pixels take 9 bytes: (72 + 31) / 32 is
  // 3, which gives 12.
  std::size_t stride = ((w * bits + 31) / 32) * 4;
  // Counts from h - 1 down to 0, since bitmap rows are stored from the bottom. Testing before the
  // decrement keeps the unsigned counter from wrapping inside the body.
  for (unsigned y = h; y-- > 0;) {
    Bytes row;
    for (unsigned x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[(y * w + x) * 4];
      row.insert(row.end(), {p[2], p[1], p[0]});
      // With zero_alpha the colour data has no usable alpha, while the mask below is still made
      // from the true one. That is the form in which a reader has to turn to the mask.
      if (bits == 32) row.push_back(zero_alpha ? 0 : p[3]);
    }
    row.resize(stride, 0);
    b.insert(b.end(), row.begin(), row.end());
  }
  // The mask takes one bit a pixel and is padded to 4 bytes as well: 16 pixels fill 2 bytes and 2
  // more are padding.
  std::size_t mask_stride = ((w + 31) / 32) * 4;
  for (unsigned y = h; y-- > 0;) {
    Bytes row(mask_stride, 0);
    // A set bit means transparent, and the leftmost pixel is the highest bit of its byte. In the
    // test picture just the first pixel sets one, as 0x80 in the last stored mask row.
    for (unsigned x = 0; x < w; ++x)
      if (rgba[(y * w + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> (x % 8);
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// Picks the neighbour closest to a + b - c, and on a tie prefers a, then b. For a = 10, b = 20, c
// = 15 the estimate is 15, the distances are 5, 5 and 0, and c is taken.
int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An RGBA PNG whose rows use the five filter types in turn, so decoding must undo each one.
Bytes png(unsigned w, unsigned h, const Bytes& rgba) {
  Bytes raw;
  std::size_t stride = w * 4;
  for (unsigned y = 0; y < h; ++y) {
    int filter = y % 5;
    // Each row starts with the number of its filter. Sixteen rows are enough to use every type at
    // least three times.
    raw.push_back(std::uint8_t(filter));
    for (std::size_t i = 0; i < stride; ++i) {
      int x = rgba[y * stride + i];
      // The neighbours are the unfiltered bytes of the same channel: a to the left, b above, c
      // above and to the left. Outside the picture they count as 0.
      int a = i >= 4 ? rgba[y * stride + i - 4] : 0;
      int b = y ? rgba[(y - 1) * stride + i] : 0;
      int c = i >= 4 && y ? rgba[(y - 1) * stride + i - 4] : 0;
      int pred = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
      // The difference is kept modulo 256, so 5 - 10 is stored as 251 and the reader's addition
      // wraps back to 5.
      raw.push_back(std::uint8_t(x - pred));
    }
  }
  // compressBound gives the largest size the result can have. compress() then puts the real size
  // into `size`, and the buffer is cut to it.
  uLongf size = compressBound(raw.size());
  Bytes z(size);
  EXPECT_EQ(compress(z.data(), &size, raw.data(), raw.size()), Z_OK);
  z.resize(size);
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    // The length counts the data alone, but the checksum at the end covers the four letters of the
    // type as well.
    put32be(out, data.size());
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32be(out, crc32(0, body.data(), body.size()));
  };
  Bytes ihdr;
  put32be(ihdr, w);
  put32be(ihdr, h);
  // 8 bits a channel, colour type 6 (RGBA), the standard compression and filter methods, and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

using Images = std::vector<std::pair<unsigned, Bytes>>;

Bytes ico(const Images& images) {
  Bytes b;
  put16(b, 0);
  put16(b, 1);
  put16(b, images.size());
  // The images follow the 6-byte header and the 16-byte entries. With two images the first one
  // starts at byte 38.
  std::uint32_t offset = 6 + 16 * images.size();
  for (const auto& [size, data] : images) {
    // Width and height are single bytes, so 256 is written as 0. The pictures are square, which is
    // why one number serves both.
    b.insert(b.end(), {std::uint8_t(size >= 256 ? 0 : size), std::uint8_t(size >= 256 ? 0 : size), 0, 0});
    put16(b, 1);
    put16(b, 32);
    put32(b, data.size());
    put32(b, offset);
    // Has to follow the order in which the loop below appends the data, or the entries would point
    // at the wrong image.
    offset += data.size();
  }
  for (const auto& image : images) b.insert(b.end(), image.second.begin(), image.second.end());
  return b;
}

// What a reader must give when the mask is its one source of alpha: 255 for each visible pixel and
// 0 for the transparent one.
Bytes opaque_where_visible(Bytes rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = rgba[i] ? 255 : 0;
  return rgba;
}

TEST(IcoReader, FirstImageInEveryStorageForm) {
  const unsigned n = 16;
  const Bytes pic = picture(n, n);
  struct Case {
    const char* name;
    Bytes first;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"32-bit bitmap", dib(n, n, pic, 32), pic},
      {"32-bit bitmap without alpha uses the mask", dib(n, n, pic, 32, true), opaque_where_visible(pic)},
      {"24-bit bitmap uses the mask", dib(n, n, pic, 24), opaque_where_visible(pic)},
      {"PNG", png(n, n, pic), pic},
  };
  for (const auto& c : cases) {
    // A second, larger image behind the first must not matter.
    Bytes file = ico(Images{std::make_pair(n, c.first), std::make_pair(256u, png(256, 256, picture(256, 256)))});
    auto entries = config_gen::read_ico_directory(file);
    ASSERT_TRUE(entries) << c.name << ": " << entries.error();
    ASSERT_EQ(entries->size(), 2u);
    // The entry holds 0 in its size byte, and the reader has to report that as 256.
    EXPECT_EQ((*entries)[1].width, 256u) << c.name;
    // The entries refer to the bytes of `file`, which lives until the end of the loop body.
    auto img = config_gen::decode_ico_image(entries->front());
    ASSERT_TRUE(img) << c.name << ": " << img.error();
    EXPECT_EQ(img->width, n);
    EXPECT_EQ(img->height, n);
    EXPECT_EQ(img->rgba, c.expected) << c.name;
  }
}

TEST(IcoReader, RefusesDamagedFiles) {
  const Bytes pic = picture(16, 16);
  Bytes good = ico(Images{{16u, dib(16, 16, pic, 32)}});
  // The directory is still whole, but its entry announces 1128 bytes from byte 22, and the
  // shortened file ends at byte 1050.
  Bytes truncated(good.begin(), good.end() - 100);
  // The directory says 32 while the bitmap inside is 16 wide. Reading the directory has to
  // succeed, and decoding the image has to notice.
  Bytes wrong_size = ico(Images{{32u, dib(16, 16, pic, 32)}});
  Bytes bad_png = ico(Images{{16u, png(16, 16, pic)}});
  // The last 16 bytes are the checksum of the IDAT chunk and the empty IEND chunk, so this changes
  // a byte of the compressed data, 14 from its end.
  bad_png[bad_png.size() - 30] ^= 0xff;  // inside the image data: the checksum no longer holds

  auto dir_fails = config_gen::read_ico_directory(truncated);
  EXPECT_FALSE(dir_fails) << "image past the end of the file";
  for (const auto& [name, file] : std::vector<std::pair<const char*, Bytes>>{{"size differs", wrong_size},
                                                                             {"damaged png", bad_png}}) {
    auto entries = config_gen::read_ico_directory(file);
    ASSERT_TRUE(entries) << name;
    EXPECT_FALSE(config_gen::decode_ico_image(entries->front())) << name;
  }
  EXPECT_FALSE(config_gen::read_ico_directory(Bytes{0, 0, 2, 0, 1, 0})) << "a cursor file";
}

Bytes read(const std::string& name) {
  std::ifstream in(TOLVE_SOURCE_DIR "/desktop-icons/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// The name 128x128@2x stands for twice the size, so that picture has to measure 256.
TEST(Artwork, FilesHaveTheirSizes) {
  for (const auto& [name, size] : std::vector<std::pair<std::string, unsigned>>{
           {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}}) {
    auto img = config_gen::decode_png(read(name));
    ASSERT_TRUE(img) << name << ": " << img.error();
    EXPECT_EQ(img->width, size) << name;
    EXPECT_EQ(img->height, size) << name;
  }
  const Bytes ico_file = read("icon.ico");  // the entries point into it
  auto entries = config_gen::read_ico_directory(ico_file);
  ASSERT_TRUE(entries) << entries.error();
  std::vector<unsigned> sizes;
  for (const auto& e : *entries) {
    sizes.push_back(e.width);
    EXPECT_EQ(e.bit_count, 32) << e.width;
    auto img = config_gen::decode_ico_image(e);
    ASSERT_TRUE(img) << e.width << ": " << img.error();
    EXPECT_EQ(img->width, e.width);
    EXPECT_EQ(img->height, e.width);
  }
  // Compared in file order. The first entry matters most, because the window icon is made from it.
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
