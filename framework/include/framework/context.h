// The application context: everything the shell hands to App::run, fixed when it is built.
//
//   tolve::framework::Config config{.product_name = "...", .identifier = "io.example.app", .version = "1.0.0"};
//   tolve::framework::CapabilityTable table;
//   auto ok = table.allow("my_command", {tolve::framework::PageContext::local(), {"main"}, {}});
//   tolve::framework::Context ctx(std::move(config), std::move(assets), icon, std::move(table), {});
//
// Nothing in a context changes after construction; the framework reads it from any thread.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.h"
#include "tolve/result.h"

namespace tolve::framework {

// A server certificate that the web views accept for the named hosts besides the system's
// trust store (e.g. a private server with a certificate of its own). The engine takes no extra
// certificate authority, so this is the server's own certificate, not its issuer's.
struct TrustedCertificate {
  std::string pem;                 // one certificate, PEM
  std::vector<std::string> hosts;  // host names or IP literals, e.g. "app.example.test", "::1"
};

// Configuration settings that the framework and the shell read.
struct Config {
  std::string product_name;
  std::optional<std::string> publisher;  // absent unless configured
  std::string identifier;                // reverse-DNS, e.g. "io.example.desktop.app"; also
                                         // names the folders of the web views' data
  std::string version;
  // Whether pages get the global page object `window.__SHELL__` (and with it the IPC channel).
  bool global_page_object = true;
  // The largest IPC body read from a page; a larger one is answered with
  // "IPC body larger than N bytes" and reaches no handler.
  std::size_t max_ipc_body = std::size_t{256} << 20;
  // Certificates accepted for some hosts besides the system's trust store; empty: none.
  std::vector<TrustedCertificate> trusted_certificates;
};

// The local web assets: path ("/index.html") -> Brotli-compressed bytes. The bytes are
// referenced, not copied: they must outlive the application (static data in practice).
class AssetTable {
 public:
  AssetTable() = default;
  // Adds (or replaces) one asset. `path` begins with "/".
  void add(std::string path, std::span<const std::uint8_t> brotli_bytes);
  // The compressed bytes of `path`, or nullptr when the table has no such asset.
  const std::span<const std::uint8_t>* find(std::string_view path) const;
  std::size_t size() const { return assets_.size(); }

 private:
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> assets_;
};

// Decompresses one asset (Brotli, RFC 7932). Output above `max_size` bytes is an error.
tolve::Result<std::string> decompress_asset(std::span<const std::uint8_t> brotli_bytes,
                                            std::size_t max_size = std::size_t{256} << 20);

// The MIME type for an asset path, by its ending ("text/html" for ".html", ...);
// "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

// The default window icon: raw 8-bit RGBA pixels, row by row, width * height * 4 bytes.
// The pixels are referenced, not copied. An empty span means no icon.
struct Icon {
  int width = 16;
  int height = 16;
  std::span<const std::uint8_t> rgba;
};

class Context {
 public:
  // `global_scripts` are injected at document start into the top frame of every page, after
  // the framework's own bridge script, in the order given.
  Context(Config config, AssetTable assets, Icon icon, CapabilityTable capabilities,
          std::vector<std::string> global_scripts);

  const Config& config() const { return config_; }
  const std::string& product_name() const { return config_.product_name; }
  const std::optional<std::string>& publisher() const { return config_.publisher; }
  const std::string& identifier() const { return config_.identifier; }
  const std::string& version() const { return config_.version; }
  const AssetTable& assets() const { return assets_; }
  const Icon& icon() const { return icon_; }
  const CapabilityTable& capabilities() const { return capabilities_; }
  const std::vector<std::string>& global_scripts() const { return global_scripts_; }

 private:
  Config config_;
  AssetTable assets_;
  Icon icon_;
  CapabilityTable capabilities_;
  std::vector<std::string> global_scripts_;
};

}  // namespace tolve::framework
