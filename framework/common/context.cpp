/*
 * Keeps the program's web assets and works out how to serve them. Assets are stored by path as
 * Brotli bytes: a reader looks a path up with find, unpacks the span with decompress_asset and
 * takes the content type from mime_type_for, which goes by the path alone. The table holds spans,
 * not copies, so the storage behind them must outlive its use. Context gathers the configuration,
 * the asset table and the other start-up data into one object.
 */
#include "framework/context.h"

#include <brotli/decode.h>

#include <memory>

namespace tolve::framework {

void AssetTable::add(std::string path, std::span<const std::uint8_t> brotli_bytes) {
  // A path added twice keeps the later bytes.
  assets_[std::move(path)] = brotli_bytes;
}

const std::span<const std::uint8_t>* AssetTable::find(std::string_view path) const {
  auto it = assets_.find(path);
  return it == assets_.end() ? nullptr : &it->second;
}

tolve::Result<std::string> decompress_asset(std::span<const std::uint8_t> in,
                                            std::size_t max_size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return tolve::error("out of memory");
  std::string out;
  const std::uint8_t* next_in = in.data();
  std::size_t avail_in = in.size();
  std::uint8_t buf[16384];
  // Each round unpacks at most 16384 bytes and tests the total before appending, so `out` never
  // grows past max_size. With max_size 20000, an asset of 30000 bytes passes the first round at
  // 16384 and fails in the second.
  for (;;) {
    std::uint8_t* next_out = buf;
    std::size_t avail_out = sizeof buf;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    std::size_t produced = sizeof buf - avail_out;
    if (out.size() + produced > max_size) return tolve::error("asset too large");
    out.append(reinterpret_cast<const char*>(buf), produced);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The decoder had the whole input from the first round, so wanting more means the data ends
      // early.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return tolve::error("truncated Brotli data");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return tolve::error(std::string("invalid Brotli data: ") +
                            BrotliDecoderErrorString(BrotliDecoderGetErrorCode(dec.get())));
    }
  }
}

std::string_view mime_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext;
  for (char c : path.substr(dot + 1)) ext += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"wasm", "application/wasm"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"txt", "text/plain"},
      {"map", "application/json"},
  };
  for (const auto& [e, t] : kTypes)
    if (e == ext) return t;
  return "application/octet-stream";
}

Context::Context(Config config, AssetTable assets, Icon icon, CapabilityTable capabilities,
                 std::vector<std::string> global_scripts)
    : config_(std::move(config)),
      assets_(std::move(assets)),
      icon_(icon),
      capabilities_(std::move(capabilities)),
      global_scripts_(std::move(global_scripts)) {}

}  // namespace tolve::framework
