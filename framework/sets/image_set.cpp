// The "image" and "resources" command sets and the per-web-view resource table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "app_core.h"
#include "framework/runtime.h"
#include "framework/sets.h"
#include "native.h"
#include "set_util.h"

namespace tolve::framework {

// ---- the resource table

tolve::Result<std::uint64_t> ResourceTable::add(std::uint64_t webview,
                                                std::shared_ptr<const Image> image) {
  // Workers add images while other threads may look them up or close them, so both limits are
  // checked and the slot is changed under one lock.
  std::lock_guard<std::mutex> l(m_);
  // The first add for a web view creates its empty slot here, and the slot stays even when a limit
  // below refuses the image.
  Slot& slot = views_[webview];
  if (slot.items.size() >= kMaxResourcesPerWebView)
    return tolve::error("this page holds " + std::to_string(kMaxResourcesPerWebView) +
                        " resources already; close some first");
  // The limit counts decoded pixels, not the encoded file: a 100 x 50 image costs 100 * 50 * 4 =
  // 20000 bytes however small its PNG was. A total exactly at the limit is still accepted.
  if (slot.bytes + image->rgba.size() > kMaxImageBytesPerWebView)
    return tolve::error("this page's images would pass " +
                        std::to_string(kMaxImageBytesPerWebView) + " bytes; close some first");
  // One counter serves all web views, so two pages do not get the same id, and closing an image
  // does not give its id back.
  std::uint64_t rid = next_++;
  // The size must be added before the next line, which moves the pointer away and leaves `image`
  // null.
  slot.bytes += image->rgba.size();
  slot.items.emplace(rid, std::move(image));
  return rid;
}

// Looks only in the given web view's slot, so an id that belongs to another page gives null. The
// shared pointer returned keeps the pixels alive even if the id is closed or the view dropped
// while they are in use.
std::shared_ptr<const Image> ResourceTable::image(std::uint64_t webview, std::uint64_t rid) const {
  std::lock_guard<std::mutex> l(m_);
  auto v = views_.find(webview);
  if (v == views_.end()) return nullptr;
  auto it = v->second.items.find(rid);
  return it == v->second.items.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint64_t webview, std::uint64_t rid) {
  std::lock_guard<std::mutex> l(m_);
  auto v = views_.find(webview);
  if (v == views_.end()) return false;
  auto it = v->second.items.find(rid);
  if (it == v->second.items.end()) return false;
  // The byte total has to shrink before the erase, because the iterator and perhaps the image
  // itself are gone afterwards. This mirrors the addition in add() and keeps the total equal to
  // the sum of the images held.
  v->second.bytes -= it->second->rgba.size();
  v->second.items.erase(it);
  return true;
}

// Forgets the view's images and also its watched mark, so first_use() would report true again for
// the same id and a new window handler would be set up.
void ResourceTable::drop(std::uint64_t webview) {
  std::lock_guard<std::mutex> l(m_);
  views_.erase(webview);
  watched_.erase(webview);
}

std::size_t ResourceTable::count(std::uint64_t webview) const {
  std::lock_guard<std::mutex> l(m_);
  auto v = views_.find(webview);
  return v == views_.end() ? 0 : v->second.items.size();
}

// True for the first call with a given id and false after that, until drop() clears the mark. Test
// and insert happen in one locked step, so of two threads asking at once just one gets true.
bool ResourceTable::first_use(std::uint64_t webview) {
  std::lock_guard<std::mutex> l(m_);
  return watched_.insert(webview).second;
}

// ---- formats and sizes

namespace {

// The length is compared first, so data shorter than the magic gives false and memcmp does not
// read past the end.
bool starts_with(std::span<const std::uint8_t> b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

// These four readers do no bounds check: the caller must have made sure that the two or four bytes
// from `at` exist. Bytes 01 02 read as 258 here and as 513 in le16().
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t(b[at]) << 8) | b[at + 1];
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  // The upper half comes first: 00 01 00 02 gives (1 << 16) | 2 = 65538.
  return (be16(b, at) << 16) | be16(b, at + 2);
}
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t(b[at + 1]) << 8) | b[at];
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return (le16(b, at + 2) << 16) | le16(b, at);
}

tolve::Error truncated() { return tolve::error("the image's header is cut short"); }

// The frame size of a JPEG: the first start-of-frame marker's height and width.
tolve::Result<std::pair<std::uint64_t, std::uint64_t>> jpeg_size(std::span<const std::uint8_t> b) {
  // Starts behind the two-byte start-of-image marker, which sniff_image_format() has already
  // matched.
  std::size_t i = 2;
  // Each round needs four bytes, the marker and its length field, so be16 at i + 2 stays inside
  // the data.
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return tolve::error("the JPEG data is malformed");
    std::uint8_t marker = b[i + 1];
    if (marker == 0xFF) { ++i; continue; }  // fill byte
    // These markers stand alone, with no length field, so the walk steps over just their two
    // bytes.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { i += 2; continue; }
    if (marker == 0xD9 || marker == 0xDA) break;  // end of image, start of scan: no frame yet
    std::uint32_t len = be16(b, i + 2);
    // The length counts its own two bytes, so a smaller value cannot be right.
    if (len < 2) return tolve::error("the JPEG data is malformed");
    // C0 to CF are frame headers except for C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions), which share the range but carry no size.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      // Behind the marker and length come one byte of sample precision, the height at i + 5 and
      // the width at i + 7, so nine bytes from i are needed. The pair is returned as width,
      // height, the reverse of the order in the data.
      if (i + 9 > b.size()) return truncated();
      return std::make_pair(std::uint64_t(be16(b, i + 7)), std::uint64_t(be16(b, i + 5)));
    }
    // The length leaves out the two marker bytes. A segment at 2 with length 16 puts the next
    // marker at 2 + 2 + 16 = 20.
    i += 2 + len;
  }
  return tolve::error("the JPEG data has no frame header");
}

// The logical screen of a GIF, after checking every frame's own size: a frame may be larger
// than the screen it is drawn on, and the decoder keeps frames of their own size.
tolve::Result<std::pair<std::uint64_t, std::uint64_t>> gif_size(std::span<const std::uint8_t> b) {
  // Six bytes of signature and seven of screen descriptor are read without further checks below.
  if (b.size() < 13) return truncated();
  std::uint64_t width = le16(b, 6), height = le16(b, 8);
  auto table = [](std::uint8_t flags) -> std::size_t {
    // The top bit says that a colour table follows and the low three bits give its size. Flags
    // 0xF7 give 3 << 8 = 768 bytes, which is 256 colours of three bytes.
    return (flags & 0x80) ? std::size_t{3} << ((flags & 0x07) + 1) : 0;
  };
  std::size_t i = 13 + table(b[10]);
  std::uint64_t frame_pixels = 0;
  // Skips a run of data sub-blocks (length byte, data), ending with an empty one.
  auto skip_blocks = [&]() -> bool {
    while (i < b.size()) {
      std::uint8_t len = b[i++];
      if (len == 0) return true;
      // This may move i past the end of the data; the loop condition then fails and the run counts
      // as cut short.
      i += len;
    }
    return false;
  };
  while (i < b.size()) {
    std::uint8_t kind = b[i++];
    // Data that ends early leaves the loop in the same way as the trailer: the screen size is
    // still returned, and the frames seen up to there have been checked.
    if (kind == 0x3B) break;  // trailer
    if (kind == 0x21) {       // extension: label, then sub-blocks
      if (i >= b.size()) break;
      ++i;
      if (!skip_blocks()) break;
      continue;
    }
    if (kind != 0x2C) return tolve::error("the GIF data is malformed");
    // Nine descriptor bytes follow the 0x2C: left, top, width and height at two bytes each, then
    // the flags at i + 8 that size the local colour table.
    if (i + 9 > b.size()) break;
    std::uint64_t fw = le16(b, i + 4), fh = le16(b, i + 6);
    // Each frame must pass on its own before it is added, which bounds how much a single step can
    // add to frame_pixels.
    if (auto ok = check_image_size(fw, fh); !ok.ok()) return tolve::error("a GIF frame: " + ok.error());
    frame_pixels += fw * fh;
    // Many frames that are each within the limit can still add up to a huge decode, so their sum
    // is limited too. A sum of exactly four times kMaxImagePixels passes.
    if (frame_pixels > 4 * kMaxImagePixels)
      return tolve::error("the GIF's frames hold more than " + std::to_string(4 * kMaxImagePixels) +
                          " pixels");
    i += 9 + table(b[i + 8]) + 1;  // descriptor, local colour table, LZW code size
    if (!skip_blocks()) break;
  }
  return std::make_pair(width, height);
}

}  // namespace

// Judges by the first bytes alone, so a file's extension plays no part. A match promises no more
// than the signature: declared_image_size() still has to check that the header is long enough.
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return ImageFormat::kPng;
  if (starts_with(b, "\xFF\xD8\xFF")) return ImageFormat::kJpeg;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return ImageFormat::kGif;
  if (starts_with(b, "BM")) return ImageFormat::kBmp;
  return std::nullopt;
}

// Reads the size from the header without decoding any pixels. The result is what the data claims,
// possibly zero or huge, so callers pass it to check_image_size(). `format` must be the one
// sniffed from the same bytes.
tolve::Result<std::pair<std::uint64_t, std::uint64_t>> declared_image_size(
    ImageFormat format, std::span<const std::uint8_t> b) {
  switch (format) {
    case ImageFormat::kPng:
      // Eight signature bytes and a four-byte chunk length put the chunk type at 12, the width at
      // 16 and the height at 20, so 24 bytes cover them.
      if (b.size() < 24) return truncated();
      if (!starts_with(b.subspan(12), "IHDR")) return tolve::error("the PNG data has no header chunk");
      return std::make_pair(std::uint64_t(be32(b, 16)), std::uint64_t(be32(b, 20)));
    case ImageFormat::kGif:
      return gif_size(b);
    case ImageFormat::kBmp: {
      if (b.size() < 26) return truncated();
      std::uint32_t header = le32(b, 14);
      // The old 12-byte core header holds 16-bit sizes at 18 and 20; other headers are read as
      // 32-bit signed sizes at 18 and 22.
      if (header == 12) return std::make_pair(std::uint64_t(le16(b, 18)), std::uint64_t(le16(b, 20)));
      auto w = std::int32_t(le32(b, 18)), h = std::int32_t(le32(b, 22));
      // A negative height means rows from the top; either way the magnitude counts.
      auto mag = [](std::int32_t v) { return v < 0 ? std::uint64_t(-std::int64_t(v)) : std::uint64_t(v); };
      return std::make_pair(mag(w), mag(h));
    }
    case ImageFormat::kJpeg:
      return jpeg_size(b);
  }
  return tolve::error("unknown image format");
}

// Serves declared sizes, GIF frames, decoder output and the sizes a page gives, so one set of
// limits holds for every way an image comes in.
tolve::Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return tolve::error("an image must be at least 1 x 1 pixels");
  // The sides are checked before the area, so the product below is at most kMaxImageSide squared.
  if (width > kMaxImageSide || height > kMaxImageSide)
    return tolve::error("an image may be at most " + std::to_string(kMaxImageSide) +
                        " pixels wide and high (this one is " + std::to_string(width) + " x " +
                        std::to_string(height) + ")");
  if (width * height > kMaxImagePixels)
    return tolve::error("an image may have at most " + std::to_string(kMaxImagePixels) +
                        " pixels (this one is " + std::to_string(width) + " x " +
                        std::to_string(height) + ")");
  return tolve::success();
}

// ---- reading image files

namespace {

// Compares whole path components, not text: under root /a, /a/b gives "b" and is inside, while /ab
// gives "../ab" and is not. The root itself gives "." and does not count. Both paths should be
// canonical, since the comparison does not look at links.
bool inside(const std::filesystem::path& p, const std::filesystem::path& root) {
  auto rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

}  // namespace

tolve::Result<std::vector<std::uint8_t>> read_image_file(
    const std::string& path, const std::vector<std::filesystem::path>& roots) {
  namespace fs = std::filesystem;
  // The system calls take C strings and would stop at the NUL, opening another path than the one
  // given.
  if (path.find('\0') != std::string::npos) return tolve::error("the path holds a NUL character");
  if (!paths::is_absolute(path)) return tolve::error("the path must be absolute: " + path);
  std::error_code ec;
  // Resolves links and ".." first, so the folder check sees where the path really leads. It also
  // fails for a file that does not exist.
  fs::path canon = fs::canonical(path, ec);
  if (ec) return tolve::error("cannot read " + path + ": " + ec.message());
  std::vector<fs::path> canon_roots;
  for (const auto& r : roots) {
    std::error_code rec;
    fs::path c = fs::canonical(r, rec);
    // A root that cannot be resolved, for example a configuration folder not yet created, is left
    // out. With no roots left, every path is refused.
    if (!rec) canon_roots.push_back(std::move(c));
  }
  auto allowed = [&](const fs::path& p) {
    for (const auto& r : canon_roots)
      if (inside(p, r)) return true;
    return false;
  };
  const std::string outside = path + " is outside the folders that images may be read from";
  if (!allowed(canon)) return tolve::error(outside);

  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOFOLLOW refuses a
  // link in the last component. Directories and devices that open anyway are turned away by the
  // S_ISREG test.
  int fd = ::open(canon.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return tolve::error("cannot read " + path + ": " + std::strerror(errno));
  // Closes the descriptor on each return below, the errors included.
  struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};
  // What was opened is judged again through the descriptor: a link swapped in after the check
  // above leads nowhere else.
  std::array<char, PATH_MAX> link{};
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(proc.c_str(), link.data(), link.size() - 1);
  if (n <= 0 || !allowed(fs::path(std::string(link.data(), std::size_t(n)))))
    return tolve::error(outside);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return tolve::error("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return tolve::error(path + " is not a regular file");
  if (std::uint64_t(st.st_size) > kMaxEncodedImage)
    return tolve::error(path + " is larger than " + std::to_string(kMaxEncodedImage) + " bytes");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t(st.st_size));
  std::array<std::uint8_t, 65536> buf{};
  for (;;) {
    ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return tolve::error("cannot read " + path + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    // The file can grow after fstat, so the limit is applied again to what is actually read,
    // before the bytes are stored.
    if (bytes.size() + std::size_t(got) > kMaxEncodedImage)
      return tolve::error(path + " is larger than " + std::to_string(kMaxEncodedImage) + " bytes");
    bytes.insert(bytes.end(), buf.begin(), buf.begin() + got);
  }
  return bytes;
}

// The folders that "from_path" may read: the application's configuration folder and the folder of
// the program file. One that base_directory() cannot name is skipped without an error.
std::vector<std::filesystem::path> image_path_roots(const std::string& identifier) {
  std::vector<std::filesystem::path> roots;
  for (std::string_view dir : {"app_config", "resource"})
    if (auto d = base_directory(dir, identifier); d.ok()) roots.emplace_back(d.value());
  return roots;
}

// ---- the sets

namespace {

// Null when no back-end has installed its answers; decode() turns that into an error.
std::shared_ptr<detail::NativeSets> natives(const Invoke& call) {
  auto slot = call.app().state<detail::NativeSetsSlot>();
  return slot ? slot->impl : nullptr;
}

// Decodes an encoded image (any thread).
tolve::Result<Image> decode(detail::NativeSets* n, std::span<const std::uint8_t> bytes) {
  auto format = sniff_image_format(bytes);
  if (!format) return tolve::error("not an image of a supported format (PNG, JPEG, GIF, BMP)");
  auto declared = declared_image_size(*format, bytes);
  if (!declared.ok()) return tolve::error(declared.error());
  auto [w, h] = declared.value();
  // The declared size is checked before the decoder runs, so a small file that claims enormous
  // dimensions is refused before its pixels are allocated.
  if (auto ok = check_image_size(w, h); !ok.ok()) return tolve::error(ok.error());
  if (!n) return tolve::error("no image decoder is available");
  auto img = n->decode(*format, bytes);
  if (!img.ok()) return img;
  const Image& i = img.value();
  // The header was only a claim, so the decoder's own result is held to the same limits and must
  // have four bytes per pixel. ResourceTable counts bytes by that buffer.
  if (auto ok = check_image_size(i.width, i.height); !ok.ok()) return tolve::error(ok.error());
  if (i.rgba.size() != std::size_t(i.width) * i.height * 4)
    return tolve::error("the decoder gave pixels of the wrong size");
  return img;
}

// Runs `work` on a worker and answers the call with the id of the image it makes.
template <class Work>
void add_image_later(Invoke call, std::shared_ptr<ResourceTable> table, Work work) {
  // The id is taken here because `call` is moved into the worker below.
  std::uint64_t webview = call.webview().id();
  if (table->first_use(webview)) {
    // The web view's resources go with its window.
    if (auto w = call.window(); w.ok())
      (void)w.value().on_event([table, webview](const WindowEvent& e) {
        if (e.kind == WindowEvent::Kind::kDestroyed) table->drop(webview);
      });
  }
  // The worker owns the call, so `work` can read the payload in place through the reference. It
  // must report failure through its result and not answer the call itself: the reject or resolve
  // is done here.
  runtime().spawn([call = std::move(call), table, webview, work = std::move(work)]() mutable {
    tolve::Result<Image> img = work(call);
    if (!img.ok()) return call.reject(call.command() + ": " + img.error());
    auto rid = table->add(webview, std::make_shared<const Image>(std::move(img.value())));
    if (!rid.ok()) return call.reject(call.command() + ": " + rid.error());
    call.resolve(rid.value());
  });
}

// The value of the required key `key` of a JSON payload, looked at in place (an image's bytes
// can be large); nullptr after rejecting the call with the argument error.
const Json* keyed(Invoke& call, std::string_view key) {
  const Payload& p = call.payload();
  if (!p.is_bytes() && p.json().is_object()) {
    auto it = p.json().find(key);
    if (it != p.json().end()) return &*it;
  }
  auto missing = call.arg<std::uint64_t>(key);  // gives the framework's own argument error
  call.reject(missing.ok() ? "invalid args" : missing.error());
  return nullptr;
}

tolve::Result<std::shared_ptr<const Image>> find_image(const Invoke& call,
                                                       const ResourceTable& table) {
  auto rid = call.arg<std::uint64_t>("rid");
  if (!rid.ok()) return tolve::error(rid.error());
  auto img = table.image(call.webview().id(), rid.value());
  if (!img) return tolve::error(call.command() + ": resource id " + std::to_string(rid.value()) +
                                " is not valid");
  return img;
}

}  // namespace

CommandSet image_command_set(std::shared_ptr<ResourceTable> table) {
  return [table](Invoke call) -> bool {
    auto cmd = sets::command_of(call, "image");
    if (!cmd) return false;
    if (*cmd == "new") {
      auto w = call.arg<std::uint64_t>("width");
      if (!w.ok()) return sets::fail(call, w);
      auto h = call.arg<std::uint64_t>("height");
      if (!h.ok()) return sets::fail(call, h);
      const Json* rgba = keyed(call, "rgba");
      if (!rgba) return true;
      // The size limits come before the multiplication, which keeps `want` at no more than four
      // times kMaxImagePixels.
      if (auto ok = check_image_size(w.value(), h.value()); !ok.ok())
        return call.reject(call.command() + ": " + ok.error()), true;
      std::uint64_t want = w.value() * h.value() * 4;
      // Counting the elements is cheap enough to do before a worker is started; the elements
      // themselves are converted there. A 2 x 3 image needs 2 * 3 * 4 = 24 of them.
      if (!rgba->is_array() || rgba->size() != want)
        return call.reject(call.command() + ": rgba must hold width * height * 4 = " +
                           std::to_string(want) + " bytes" +
                           (rgba->is_array() ? " (it holds " + std::to_string(rgba->size()) + ")"
                                             : "")),
               true;
      add_image_later(std::move(call), table,
                      [w = w.value(), h = h.value(), want](Invoke& c) -> tolve::Result<Image> {
                        // Looks the list up again by key, since the earlier pointer went with the
                        // moved call. keyed() has shown that the key exists, so at() finds it.
                        auto bytes = sets::byte_list(c.command(), "rgba", c.payload().json().at("rgba"), want);
                        if (!bytes.ok()) return tolve::error(bytes.error());
                        return Image{std::uint32_t(w), std::uint32_t(h), std::move(bytes.value())};
                      });
      return true;
    }
    if (*cmd == "from_bytes") {
      // The image arrives either as a raw byte body or as a JSON list under "bytes"; keyed() is
      // asked only in the second case and has rejected the call if it gives null.
      if (!call.payload().is_bytes() && !keyed(call, "bytes")) return true;
      add_image_later(std::move(call), table, [](Invoke& c) -> tolve::Result<Image> {
        auto n = natives(c);
        if (c.payload().is_bytes()) {
          if (c.payload().bytes().size() > kMaxEncodedImage)
            return tolve::error("more than " + std::to_string(kMaxEncodedImage) + " bytes");
          return decode(n.get(), c.payload().bytes());
        }
        auto bytes = sets::byte_list(c.command(), "bytes", c.payload().json().at("bytes"), kMaxEncodedImage);
        if (!bytes.ok()) return tolve::error(bytes.error());
        return decode(n.get(), bytes.value());
      });
      return true;
    }
    if (*cmd == "from_path") {
      auto path = call.arg<std::string>("path");
      if (!path.ok()) return sets::fail(call, path);
      // The roots are worked out before the call is moved, and the worker gets its own copy.
      auto roots = image_path_roots(call.app().context().identifier());
      add_image_later(std::move(call), table,
                      [path = path.value(), roots](Invoke& c) -> tolve::Result<Image> {
                        auto bytes = read_image_file(path, roots);
                        if (!bytes.ok()) return tolve::error(bytes.error());
                        return decode(natives(c).get(), bytes.value());
                      });
      return true;
    }
    if (*cmd == "size") {
      auto img = find_image(call, *table);
      if (!img.ok()) return sets::fail(call, img);
      call.resolve(sets::size(img.value()->width, img.value()->height));
      return true;
    }
    if (*cmd == "rgba") {
      auto img = find_image(call, *table);
      if (!img.ok()) return sets::fail(call, img);
      // The answer has one JSON number per byte, so it is built on a worker. The captured pointer
      // keeps the pixels valid even if the page closes the image meanwhile.
      runtime().spawn([call = std::move(call), img = img.value()]() mutable {
        Json out = Json::array();
        out.get_ref<Json::array_t&>().reserve(img->rgba.size());
        for (auto b : img->rgba) out.push_back(b);
        call.resolve(std::move(out));
      });
      return true;
    }
    return false;
  };
}

CommandSet resources_command_set(std::shared_ptr<ResourceTable> table) {
  return [table](Invoke call) -> bool {
    auto cmd = sets::command_of(call, "resources");
    // Any other "resources" command is left unanswered with false.
    if (!cmd || *cmd != "close") return false;
    auto rid = call.arg<std::uint64_t>("rid");
    if (!rid.ok()) return sets::fail(call, rid);
    if (!table->close(call.webview().id(), rid.value()))
      return call.reject(call.command() + ": resource id " + std::to_string(rid.value()) +
                         " is not valid"), true;
    call.resolve(nullptr);
    return true;
  };
}

void add_default_command_sets(AppBuilder& builder) {
  // Both sets must share this one table: ids handed out by "image" are the ones that "resources"
  // closes.
  auto table = std::make_shared<ResourceTable>();
  builder.command_set("app", app_command_set());
  builder.command_set("path", path_command_set());
  builder.command_set("window", window_command_set());
  builder.command_set("webview", webview_command_set());
  builder.command_set("image", image_command_set(table));
  builder.command_set("resources", resources_command_set(table));
}

}  // namespace tolve::framework
