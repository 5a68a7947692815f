// The basic URL parser and the URL serializer of the URL Standard:
// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// The parser fills a scratch record (one per thread, so its buffers are reused from one parse
// to the next), then writes the serialization once into the Url's string and records where
// each component lies in it.
#include "url/url.h"

#include <array>
#include <charconv>
#include <limits>
#include <new>

#include "host.h"
#include "tolve/text.h"

namespace tolve::url {
namespace {

// Bytes are read as 0 to 255, so -1 cannot collide with a real one, not even 0xFF.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// Percent-encode sets: https://url.spec.whatwg.org/#percent-encoded-bytes
enum EncodeSet : std::uint8_t {
  kC0Control = 1,
  kFragment = 2,
  kQuery = 4,
  kSpecialQuery = 8,
  kPath = 16,
  kUserinfo = 32,
};

// Built at compile time. '%' is in none of the sets, so escapes already present in the input pass
// through unchanged and are not encoded twice.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t f = 0;
    // DEL and every byte of a multi-byte UTF-8 sequence fall in this range, so non-ASCII text is
    // escaped byte by byte in all sets.
    bool c0 = c < 0x20 || c > 0x7e;
    if (c0) f = kC0Control | kFragment | kQuery | kSpecialQuery | kPath | kUserinfo;
    auto any = [c](const char* set) {
      for (const char* p = set; *p; ++p)
        if (static_cast<unsigned char>(*p) == c) return true;
      return false;
    };
    if (any(" \"<>`")) f |= kFragment;
    if (any(" \"#<>")) f |= kQuery | kSpecialQuery | kPath | kUserinfo;
    if (c == '\'') f |= kSpecialQuery;
    if (any("?^`{}")) f |= kPath | kUserinfo;
    if (any("/:;=@[\\]|")) f |= kUserinfo;
    t[static_cast<std::size_t>(c)] = f;
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kEncode = make_encode_table();

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The two hex digits are the high and low four bits: a space, 0x20, becomes "%20" and the byte
  // 0xC3 becomes "%C3".
  if (kEncode[c] & set) {
    char buf[3] = {'%', kHex[c >> 4], kHex[c & 0xf]};
    out.append(buf, 3);
  } else {
    out += static_cast<char>(c);
  }
}

// Special schemes and their default ports: -1 for file (no default port), -2 for a scheme
// that is not special.
int special_scheme_port(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return 80;
      break;
    case 3:
      if (s == "ftp") return 21;
      if (s == "wss") return 443;
      break;
    case 4:
      if (s == "http") return 80;
      if (s == "file") return -1;
      break;
    case 5:
      if (s == "https") return 443;
      break;
    default:
      break;
  }
  return -2;
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // The letter pair must be the whole first segment: "C:" and "C|/x" qualify, while "C:x" is an
  // ordinary name.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  // Setting bit 0x20 folds 'E' to 'e', so "%2e" and "%2E" both count as a dot.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
// Accepts two dots, each written plainly or escaped. For "%2E." the index goes from 0 to 3 to 4,
// which is the length, so it matches; a third dot would leave characters over.
bool is_double_dot(std::string_view s) {
  auto dot_at = [&](std::size_t& i) {
    if (i < s.size() && s[i] == '.') {
      i += 1;
      return true;
    }
    if (i + 3 <= s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
      i += 3;
      return true;
    }
    return false;
  };
  std::size_t i = 0;
  return dot_at(i) && dot_at(i) && i == s.size();
}

// The URL record while it is being parsed. The path is kept in its serialized form: every
// segment is preceded by "/", so removing the last segment cuts at the last "/".
struct Record {
  std::string scheme, username, password, host, path, query, fragment;
  std::optional<std::uint16_t> port;
  bool has_host = false, opaque_path = false, has_query = false, has_fragment = false;

  void reset() {
    scheme.clear();
    username.clear();
    password.clear();
    host.clear();
    path.clear();
    query.clear();
    fragment.clear();
    port.reset();
    has_host = opaque_path = has_query = has_fragment = false;
  }
  bool path_empty() const { return path.empty(); }
  // https://url.spec.whatwg.org/#shorten-a-urls-path
  void shorten_path() {
    // A file path that is just a drive, such as "/C:", is kept, so ".." cannot climb above the
    // drive.
    if (scheme == "file" && path.size() == 3 && path[0] == '/' &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
      return;
    // "/a/b" becomes "/a" and "/a" becomes the empty path. An already empty path has no slash and
    // stays as it is.
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash);
  }
  std::string_view first_segment() const {
    if (path.empty()) return {};
    // The search starts at 1 to pass the leading slash: in "/C:/x" the next slash is at 3, so two
    // characters, "C:", are returned.
    std::size_t next = path.find('/', 1);
    return std::string_view(path).substr(1, next == std::string::npos ? path.npos : next - 1);
  }
};

// In each turn of the loop in `Parser::run` one state handles the character at `p`. A state that
// steps `p` back hands the same character to the next state.
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

tolve::Error fail(const char* what) { return tolve::Error{what}; }

}  // namespace

// The load functions copy components out of a base's serialization. That text is already encoded,
// so it goes into the record directly and must not pass through the encoder again.
class Parser {
 public:
  static tolve::Result<Url> run(std::string_view input, const Url* base);
  static void load_credentials(Record& r, const Url& base) {
    r.username.assign(base.username_view());
    r.password.assign(base.password_view());
  }
  static void load_host(Record& r, const Url& base) {
    r.has_host = base.has_host_;
    // For a base without a host, `build` left both offsets equal, so this copies an empty string.
    r.host.assign(base.slice(base.host_start_, base.host_end_));
    r.port = base.port_;
  }
  static void load_path(Record& r, const Url& base) {
    r.path.assign(base.slice(base.path_start_, base.path_end()));
    r.opaque_path = base.has_opaque_path_;
  }
  static void load_query(Record& r, const Url& base) {
    // The offset, not the text, decides presence, so a base ending in a bare '?' passes on an
    // empty query rather than none.
    r.has_query = base.query_start_ != Url::kNone;
    if (r.has_query) r.query.assign(base.query_view());
    else r.query.clear();
  }
  static tolve::Result<Url> build(const Record& r);
};

// Writes the components in their final order and notes the offsets on the way. The accessors
// depend on these exact positions, so a change in what is written here needs a matching change
// there.
tolve::Result<Url> Parser::build(const Record& r) {
  Url u;
  std::string& h = u.href_;
  // An upper bound: the extra bytes cover the colon, a possible "/." before the path, the "//",
  // the ':' and '@' of the credentials, and a colon with five port digits.
  std::size_t total = r.scheme.size() + 1 + r.path.size() + 2;
  if (r.has_host) total += 2 + r.username.size() + r.password.size() + 2 + r.host.size() + 6;
  if (r.has_query) total += 1 + r.query.size();
  if (r.has_fragment) total += 1 + r.fragment.size();
  // Offsets are stored in 32 bits, so this must come before the narrowing casts below.
  if (total >= std::numeric_limits<std::uint32_t>::max() - 16) return fail("URL too long");
  h.reserve(total);

  h += r.scheme;
  u.scheme_end_ = static_cast<std::uint32_t>(h.size());
  h += ':';
  if (r.has_host) {
    h += "//";
    h += r.username;
    // Taken before the optional ':', so `password_view` can tell from the character at this offset
    // whether a password follows.
    u.username_end_ = static_cast<std::uint32_t>(h.size());
    if (!r.password.empty()) {
      h += ':';
      h += r.password;
    }
    if (!r.username.empty() || !r.password.empty()) h += '@';
    u.host_start_ = static_cast<std::uint32_t>(h.size());
    h += r.host;
    u.host_end_ = static_cast<std::uint32_t>(h.size());
    if (r.port) {
      char buf[8];
      auto res = std::to_chars(buf, buf + sizeof buf, *r.port);
      h += ':';
      h.append(buf, res.ptr);
    }
  } else {
    u.username_end_ = u.host_start_ = u.host_end_ = static_cast<std::uint32_t>(h.size());
    // A path that would read as an authority is kept apart from the scheme by "/.".
    if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') h += "/.";
  }
  u.path_start_ = static_cast<std::uint32_t>(h.size());
  h += r.path;
  if (r.has_query) {
    u.query_start_ = static_cast<std::uint32_t>(h.size());
    h += '?';
    h += r.query;
  }
  if (r.has_fragment) {
    u.fragment_start_ = static_cast<std::uint32_t>(h.size());
    h += '#';
    h += r.fragment;
  }
  u.port_ = r.port;
  u.has_host_ = r.has_host;
  u.has_opaque_path_ = r.opaque_path;
  u.special_ = special_scheme_port(r.scheme) != -2;
  return u;
}

// Runs the state machine over the cleaned input and fills the record; `build` is reached if no
// state fails. `base` may be null and is read during the parse.
tolve::Result<Url> Parser::run(std::string_view raw, const Url* base) {
  // Encoding can turn one byte into three, so the input is capped early. `build` still checks the
  // final length, which may include parts of the base.
  if (raw.size() > (std::size_t{1} << 30)) return fail("URL too long");
  if (!tolve::utf8::is_valid(raw)) return fail("invalid UTF-8");

  // Remove leading and trailing C0 controls and spaces, then every tab and newline.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string_view in = raw.substr(b, e - b);
  // When it is used, `in` views this string, so it must not change until the parse is over. Input
  // without tabs or newlines is parsed in place.
  thread_local std::string cleaned;
  bool has_tab_or_newline = false;
  for (char c : in) {
    if (static_cast<unsigned char>(c) <= '\r' && (c == '\t' || c == '\n' || c == '\r')) {
      has_tab_or_newline = true;
      break;
    }
  }
  if (has_tab_or_newline) {
    cleaned.clear();
    for (char c : in)
      if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    in = cleaned;
  }

  // A failed parse returns with the record half filled, so the clearing is done at the start of
  // each parse and not at its end.
  thread_local Record r;
  thread_local std::string buffer;  // the path segment being read
  r.reset();
  buffer.clear();

  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(in.size());
  // Signed, because stepping back from the first character gives -1, which the increment at the
  // end of the loop turns into 0 again.
  std::ptrdiff_t p = 0;
  auto at = [&](std::ptrdiff_t i) -> int {
    return (i >= 0 && i < n) ? static_cast<unsigned char>(in[static_cast<std::size_t>(i)]) : kEof;
  };
  auto remaining_starts_with = [&](char ch) { return at(p + 1) == ch; };
  auto rest = [&]() { return in.substr(static_cast<std::size_t>(p)); };

  State state = State::kSchemeStart;
  bool special = false;
  int default_port = -2;
  bool at_sign_seen = false, password_token_seen = false, inside_brackets = false;
  // The characters of such a buffer are adjacent in the cleaned input, so a start and a length
  // describe it without a copy. `buf_len` must be zeroed before the next buffer begins.
  std::ptrdiff_t buf_start = 0;  // the authority, host, port and file-host buffers lie in `in`
  std::ptrdiff_t buf_len = 0;
  // `special` and `default_port` derive from the scheme, so they are set together with it.
  auto set_scheme = [&](std::string_view s) {
    r.scheme.assign(s);
    default_port = special_scheme_port(r.scheme);
    special = default_port != -2;
  };
  auto begin_buffer_if_empty = [&]() {
    if (buf_len == 0) buf_start = p;
  };

  // The end of input is handled as a character of its own, so the loop runs once more at `p == n`.
  // A state that steps back there gives its successor the end of input too.
  for (;;) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          // The scheme is in[0, p); lower-cased when it is taken.
          while (p + 1 < n) {
            int x = static_cast<unsigned char>(in[static_cast<std::size_t>(p + 1)]);
            if (!(is_ascii_alnum(x) || x == '+' || x == '-' || x == '.')) break;
            ++p;
          }
        } else if (c == ':') {
          r.scheme.clear();
          for (std::ptrdiff_t i = 0; i < p; ++i) r.scheme += tolve::ascii::lower(in[static_cast<std::size_t>(i)]);
          default_port = special_scheme_port(r.scheme);
          special = default_port != -2;
          if (r.scheme == "file") {
            state = State::kFile;
          } else if (special && base && base->scheme() == r.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            // Skips the slash after the colon. If no second slash follows, nothing is lost, since
            // the path state writes a "/" before each segment: "a:/b" gets the path "/b".
            ++p;
          } else {
            r.opaque_path = true;
            r.path.clear();
            state = State::kOpaquePath;
          }
        } else {
          state = State::kNoScheme;
          // No colon ended the scheme, so the text was not one. The increment brings `p` to 0 and
          // the whole input is read again as a relative reference.
          p = -1;
        }
        break;

      case State::kNoScheme:
        // An opaque path has no segments to resolve against, so such a base accepts nothing but a
        // fragment.
        if (!base || (base->has_opaque_path_ && c != '#')) {
          return fail(base ? "relative URL against a base with an opaque path"
                           : "relative URL without a base");
        } else if (base->has_opaque_path_ && c == '#') {
          set_scheme(base->scheme());
          load_path(r, *base);
          load_query(r, *base);
          r.has_fragment = true;
          r.fragment.clear();
          state = State::kFragment;
        } else if (base->scheme() != "file") {
          state = State::kRelative;
          // The character is not consumed, since the next state chooses its action by it.
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
          buf_len = 0;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme(base->scheme());
        if (c == '/') {
          state = State::kRelativeSlash;
        } else if (special && c == '\\') {
          state = State::kRelativeSlash;
        } else {
          load_credentials(r, *base);
          load_host(r, *base);
          load_path(r, *base);
          load_query(r, *base);
          if (c == '?') {
            r.has_query = true;
            r.query.clear();
            state = State::kQuery;
          } else if (c == '#') {
            r.has_fragment = true;
            r.fragment.clear();
            state = State::kFragment;
          } else if (c != kEof) {
            r.has_query = false;
            r.query.clear();
            // Removes the base's last segment, so "c" against "/a/b" starts from "/a" and ends as
            // "/a/c".
            r.shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        // Two slashes start a new authority, so nothing but the scheme is taken from the base. A
        // backslash counts as a slash for special schemes alone.
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
          buf_len = 0;
        } else {
          // One slash keeps the base's credentials, host and port, but the path starts afresh.
          load_credentials(r, *base);
          load_host(r, *base);
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        // Any number of slashes is passed over. The end of input also leaves this state, and the
        // host state then reports the missing host.
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          buf_len = 0;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // Another '@' shows that the previous one belonged to the credentials. In "a@b@h" the
          // username becomes "a%40b" and the host is "h".
          if (at_sign_seen) (password_token_seen ? r.password : r.username) += "%40";
          at_sign_seen = true;
          for (std::ptrdiff_t i = buf_start; i < buf_start + buf_len; ++i) {
            unsigned char ch = static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
            // The first colon splits name from password and is dropped. Later ones are data and
            // get encoded: "u:p:q@h" has the password "p%3Aq".
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? r.password : r.username, ch, kUserinfo);
          }
          buf_len = 0;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buf_len == 0) return fail("missing host after credentials");
          p -= buf_len + 1;
          buf_len = 0;
          state = State::kHost;
        } else {
          begin_buffer_if_empty();
          std::ptrdiff_t q = p + 1;
          while (q < n) {
            char x = in[static_cast<std::size_t>(q)];
            // A backslash stops the run for every scheme. If the scheme is not special, the next
            // turn takes it as an ordinary character and extends the same buffer.
            if (x == '@' || x == '/' || x == '?' || x == '#' || x == '\\') break;
            ++q;
          }
          buf_len += q - p;
          p = q - 1;
        }
        break;

      case State::kHost:
        // A colon within brackets is part of an IPv6 address and does not start the port.
        if (c == ':' && !inside_brackets) {
          if (buf_len == 0) return fail("missing host");
          // `parse_host` appends, so the old text has to go first.
          r.host.clear();
          if (const char* err = detail::parse_host(in.substr(static_cast<std::size_t>(buf_start),
                                                             static_cast<std::size_t>(buf_len)),
                                                   !special, r.host))
            return fail(err);
          r.has_host = true;
          buf_len = 0;
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // The delimiter is left for the path start state, which needs it to tell a path from a
          // query or fragment.
          --p;
          if (special && buf_len == 0) return fail("missing host");
          r.host.clear();
          if (const char* err = detail::parse_host(in.substr(static_cast<std::size_t>(buf_start),
                                                             static_cast<std::size_t>(buf_len)),
                                                   !special, r.host))
            return fail(err);
          r.has_host = true;
          buf_len = 0;
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          begin_buffer_if_empty();
          std::ptrdiff_t q = p + 1;
          while (q < n) {
            char x = in[static_cast<std::size_t>(q)];
            // The run also stops at brackets, so that each one is seen as `c` and updates the flag
            // before the next colon is judged.
            if (x == ':' || x == '/' || x == '?' || x == '#' || x == '\\' || x == '[' || x == ']') break;
            ++q;
          }
          buf_len += q - p;
          p = q - 1;
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          begin_buffer_if_empty();
          ++buf_len;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (buf_len != 0) {
            std::uint32_t port = 0;
            for (std::ptrdiff_t i = buf_start; i < buf_start + buf_len; ++i) {
              port = port * 10 + static_cast<std::uint32_t>(in[static_cast<std::size_t>(i)] - '0');
              // Checked after each digit, so the value before the next multiplication is at most
              // 65535 and a long digit string cannot overflow.
              if (port > 65535) return fail("port out of range");
            }
            if (static_cast<int>(port) == default_port) r.port.reset();
            else r.port = static_cast<std::uint16_t>(port);
            buf_len = 0;
          }
          state = State::kPathStart;
          --p;
        } else {
          return fail("invalid port");
        }
        break;

      case State::kFile:
        set_scheme("file");
        r.has_host = true;
        r.host.clear();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme() == "file") {
          load_host(r, *base);
          load_path(r, *base);
          load_query(r, *base);
          if (c == '?') {
            r.has_query = true;
            r.query.clear();
            state = State::kQuery;
          } else if (c == '#') {
            r.has_fragment = true;
            r.fragment.clear();
            state = State::kFragment;
          } else if (c != kEof) {
            r.has_query = false;
            r.query.clear();
            // A drive letter in the input replaces the base's whole path; otherwise only the last
            // segment is removed.
            if (!starts_with_windows_drive_letter(rest())) r.shorten_path();
            else r.path.clear();
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
          buf_len = 0;
        } else {
          if (base && base->scheme() == "file") {
            load_host(r, *base);
            if (!starts_with_windows_drive_letter(rest())) {
              // A separate record is used because just the first segment is wanted, not the whole
              // base path. `first` views into it, so it is copied out before the record goes.
              Record tmp;
              load_path(tmp, *base);
              std::string_view first = tmp.first_segment();
              if (is_normalized_windows_drive_letter(first)) {
                r.path += '/';
                r.path += first;
              }
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          std::string_view buf =
              in.substr(static_cast<std::size_t>(buf_start), static_cast<std::size_t>(buf_len));
          if (buf_len != 0 && is_windows_drive_letter(buf)) {
            // The drive letter is the first path segment, not a host.
            buffer.assign(buf);
            buf_len = 0;
            state = State::kPath;
          } else if (buf_len == 0) {
            r.has_host = true;
            r.host.clear();
            state = State::kPathStart;
          } else {
            r.host.clear();
            if (const char* err = detail::parse_host(buf, false, r.host)) return fail(err);
            if (r.host == "localhost") r.host.clear();
            r.has_host = true;
            buf_len = 0;
            state = State::kPathStart;
          }
        } else {
          begin_buffer_if_empty();
          ++buf_len;
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          r.has_query = true;
          r.query.clear();
          state = State::kQuery;
        } else if (c == '#') {
          r.has_fragment = true;
          r.fragment.clear();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          // A slash is consumed here because the path state writes its own. Without a path, query
          // or fragment, a non-special URL keeps an empty path.
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(buffer)) {
            r.shorten_path();
            // Dot segments at the end leave a trailing slash: "/a/b/.." becomes "/a/". When a
            // slash follows, the next segment brings its own.
            if (!slash) r.path += '/';
          } else if (is_single_dot(buffer)) {
            if (!slash) r.path += '/';
          } else {
            // A drive letter is rewritten only as the first segment of a file path, so "C|"
            // becomes "C:" there and stays untouched elsewhere.
            if (r.path_empty() && is_windows_drive_letter(buffer) && r.scheme == "file") buffer[1] = ':';
            r.path += '/';
            r.path += buffer;
          }
          buffer.clear();
          if (c == '?') {
            r.has_query = true;
            r.query.clear();
            state = State::kQuery;
          } else if (c == '#') {
            r.has_fragment = true;
            r.fragment.clear();
            state = State::kFragment;
          }
        } else {
          // Copy the run of bytes that need no encoding at once.
          std::ptrdiff_t q = p;
          while (q < n) {
            unsigned char x = static_cast<unsigned char>(in[static_cast<std::size_t>(q)]);
            if ((kEncode[x] & kPath) || x == '/' || (special && x == '\\')) break;
            ++q;
          }
          if (q > p) {
            buffer.append(in.data() + p, static_cast<std::size_t>(q - p));
            p = q - 1;
          } else {
            // Delimiters were handled above, so an empty run means that `c` itself needs encoding.
            append_encoded(buffer, static_cast<unsigned char>(c), kPath);
          }
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          r.has_query = true;
          r.query.clear();
          state = State::kQuery;
        } else if (c == '#') {
          r.has_fragment = true;
          r.fragment.clear();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space just before the query or fragment is encoded, so the path does not end
          // in a space that a later change of the query or fragment would strip.
          if (remaining_starts_with('?') || remaining_starts_with('#')) r.path += "%20";
          else r.path += ' ';
        } else if (c != kEof) {
          // Little is encoded in an opaque path: control characters and bytes above 0x7E. Quotes
          // and angle brackets stay as they are.
          append_encoded(r.path, static_cast<unsigned char>(c), kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          r.has_fragment = true;
          r.fragment.clear();
          state = State::kFragment;
        } else if (c != kEof) {
          // The sets differ in the single quote, which becomes "%27" for special schemes and is
          // kept for others.
          const EncodeSet set = special ? kSpecialQuery : kQuery;
          std::ptrdiff_t q = p;
          while (q < n) {
            unsigned char x = static_cast<unsigned char>(in[static_cast<std::size_t>(q)]);
            if ((kEncode[x] & set) || x == '#') break;
            ++q;
          }
          if (q > p) {
            r.query.append(in.data() + p, static_cast<std::size_t>(q - p));
            p = q - 1;
          } else {
            append_encoded(r.query, static_cast<unsigned char>(c), set);
          }
        }
        break;

      case State::kFragment:
        // Nothing ends a fragment but the end of input, so a further '#' is plain text: "#a#b" has
        // the fragment "a#b".
        if (c != kEof) {
          std::ptrdiff_t q = p;
          while (q < n && !(kEncode[static_cast<unsigned char>(in[static_cast<std::size_t>(q)])] & kFragment)) ++q;
          if (q > p) {
            r.fragment.append(in.data() + p, static_cast<std::size_t>(q - p));
            p = q - 1;
          } else {
            append_encoded(r.fragment, static_cast<unsigned char>(c), kFragment);
          }
        }
        break;
    }
    // Tested after the state has run, so that the end of input has been handled. A state that
    // stepped back is below `n` and gets another turn.
    if (p >= n) break;
    ++p;
  }
  return build(r);
}

// ---- Url accessors ----

std::uint32_t Url::path_end() const {
  // The path ends where the next component present begins, and the order is path, query, fragment.
  if (query_start_ != kNone) return query_start_;
  if (fragment_start_ != kNone) return fragment_start_;
  return static_cast<std::uint32_t>(href_.size());
}

std::string_view Url::scheme() const { return slice(0, scheme_end_); }
std::string Url::protocol() const { return std::string(slice(0, scheme_end_ + 1)); }

std::string_view Url::username_view() const {
  if (!has_host_) return {};
  // The username starts after "://", three characters past the end of the scheme.
  return slice(scheme_end_ + 3, username_end_);
}
std::string_view Url::password_view() const {
  // Equal offsets mean there are no credentials, and the character there would be the host's
  // first. With a username alone, that character is '@', not ':'.
  if (!has_host_ || username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return slice(username_end_ + 1, host_start_ - 1);
}
std::string_view Url::query_view() const {
  if (query_start_ == kNone) return {};
  // Leaves out the '?'. An absent and an empty query look the same here, so `load_query` checks
  // the offset instead.
  return slice(query_start_ + 1, fragment_start_ != kNone ? fragment_start_
                                                          : static_cast<std::uint32_t>(href_.size()));
}

std::string Url::username() const { return std::string(username_view()); }
std::string Url::password() const { return std::string(password_view()); }
std::string Url::hostname() const { return std::string(slice(host_start_, host_end_)); }
std::string Url::host() const {
  std::string h(slice(host_start_, host_end_));
  // A port equal to the scheme's default was dropped during parsing, so it does not appear here.
  if (port_) {
    h += ':';
    h += std::to_string(*port_);
  }
  return h;
}
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
std::string Url::pathname() const { return std::string(slice(path_start_, path_end())); }
std::string Url::search() const {
  std::string_view q = query_view();
  // A bare '?' gives an empty string, although the full serialization keeps it.
  if (q.empty()) return {};
  return "?" + std::string(q);
}
std::string Url::hash() const {
  // The second test catches a lone '#' at the end, which also yields an empty string.
  if (fragment_start_ == kNone || fragment_start_ + 1 == href_.size()) return {};
  return std::string(slice(fragment_start_, static_cast<std::uint32_t>(href_.size())));
}
bool Url::has_host() const { return has_host_; }
bool Url::is_special() const { return special_; }
std::optional<std::uint16_t> Url::port_number() const { return port_; }

// https://url.spec.whatwg.org/#concept-url-origin
std::string Url::origin() const {
  std::string_view s = scheme();
  if (s == "blob") {
    auto inner = parse(slice(path_start_, path_end()));
    if (inner.ok() && (inner->scheme() == "http" || inner->scheme() == "https"))
      return inner->origin();
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    return std::string(s) + "://" + host();
  }
  // File URLs and all remaining schemes have an opaque origin, serialized as "null".
  return "null";
}

tolve::Result<Url> parse(std::string_view input, const Url* base) {
  // Running out of memory while parsing is reported as a failed result instead of an exception.
  try {
    return Parser::run(input, base);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

tolve::Result<Url> parse(std::string_view input, std::string_view base) {
  // The base is parsed first, so a bad base fails the call even when the input is absolute. `b`
  // stays alive until the second parse has finished reading it.
  auto b = parse(base, nullptr);
  if (!b.ok()) return tolve::Error{"invalid base URL: " + b.error()};
  return parse(input, &b.value());
}

}  // namespace tolve::url
