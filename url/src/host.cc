// Host parsing of the URL Standard: https://url.spec.whatwg.org/#host-parsing
#include "host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "tolve/text.h"

namespace tolve::url::detail {
namespace {

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The argument must already have passed is_ascii_hex. `| 0x20` folds 'A' to 'F' onto 'a' to 'f',
// so 'B' and 'b' both give 11.
int hex_value(unsigned char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
bool parse_ipv6(std::string_view in, std::array<std::uint16_t, 8>& address) {
  // The output is zeroed first because pieces covered by "::" are never written, and the IPv4
  // branch builds on the old value of its piece. On failure the array may hold a partial address.
  address.fill(0);
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  // Reads past the end give -1, which equals no character, so the lookahead below needs no
  // separate bounds checks.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  // 3. A leading "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece_index;
    // "::" takes up one piece itself, so it stands for at least one zero piece, and compress is
    // the index just after it. A second "::" is refused because the split of zeros between the two
    // would be ambiguous.
    compress = piece_index;
  }
  // 4. Each piece.
  while (at(p) != -1) {
    if (piece_index == 8) return false;
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return false;
      // The digits before the first dot were read as hex, so step back and read them again as
      // decimal. Two free pieces are needed, hence the limit of 6.
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return false;
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        // Two decimal numbers share one 16-bit piece: 192.168 becomes 192 * 0x100 + 168 = 0xc0a8.
        // The index therefore moves on only after the second and the fourth number.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return false;
      // The inner loop has consumed the rest of the input and stored its pieces, so the hex store
      // at the bottom of the outer loop must be skipped.
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", is an error. A trailing "::" passes, since its second
      // colon is handled at the top of the loop.
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 5. Move the pieces after "::" to the end.
  if (compress != -1) {
    // For "1::2" the pieces 1 and 2 sit at indexes 0 and 2, with compress 2 and piece_index 3. One
    // swap moves the 2 to index 7 and leaves zeros between. Swapping from the back keeps the order
    // of the pieces that follow "::".
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return false;
  }
  return true;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const std::array<std::uint16_t, 8>& a, std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // Since best starts at 1, a lone zero piece is never shortened, and the strict comparison
    // keeps the earlier of two equally long runs.
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '[';
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // After an earlier piece its own ':' is already written, so one more completes the "::". At
      // index 0 both colons are needed.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[4];
    int len = 0;
    std::uint16_t v = a[i];
    // Digits come out lowest first and are reversed below. The body runs at least once, so a zero
    // piece outside the shortened run prints as "0".
    do {
      buf[len++] = kHex[v & 0xf];
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    while (len > 0) out += buf[--len];
    if (i != 7) out += ':';
  }
  out += ']';
}

// https://url.spec.whatwg.org/#ipv4-number-parser. Values past 2^32 saturate, which every
// caller rejects anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" has no digits left after its prefix and counts as zero, whereas an empty part was
  // refused above.
  if (in.empty()) return 0;
  std::uint64_t value = 0;
  for (unsigned char c : in) {
    unsigned d;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      d = static_cast<unsigned>(hex_value(c));
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      d = c - '0';
      if (d >= radix) return std::nullopt;
    }
    value = value * radix + d;
    // Clamping at each digit keeps the next step from wrapping, as 2^33 * 16 + 15 fits easily in
    // 64 bits. The clamped value still exceeds 2^32, the largest bound parse_ipv4 tests against.
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
  }
  if (s.empty()) return false;
  std::size_t dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (unsigned char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser. Returns nullptr or a failure description.
const char* parse_ipv4(std::string_view s, std::uint32_t& result) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    // Checked before the store, so a fifth part cannot write past the array.
    if (count == 4) return "IPv4 address has too many parts";
    auto n = parse_ipv4_number(part);
    if (!n) return "invalid IPv4 address part";
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return "IPv4 address part out of range";
  std::uint64_t last = numbers[count - 1];
  // The last part fills all the bytes the earlier parts leave over: below 2^32 when it stands
  // alone, below 2^24 after one part, below 2^8 after three. "127.1" thus becomes 127 << 24 plus
  // 1, which is 127.0.0.1.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return "IPv4 address out of range";
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  result = static_cast<std::uint32_t>(ipv4);
  return nullptr;
}

void serialize_ipv4(std::uint32_t v, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((v >> (8 * i)) & 0xff);
    if (i != 0) out += '.';
  }
}

// UTS #46 ToASCII with the options of the URL Standard's "domain to ASCII" (beStrict false):
// CheckHyphens false, CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false,
// Transitional_Processing false, VerifyDnsLength false. Appends to `out`.
const char* uts46_to_ascii_uncached(std::string_view domain, std::string& out) {
  // Opened once, on first use, and shared by all threads for the life of the process. If opening
  // fails, the null is kept and later calls report the error.
  static UIDNA* const idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  if (idna == nullptr) return "international domain names are unavailable";
  // Keeps the input length and the doubled buffer size within the int32_t that ICU takes.
  if (domain.size() > (1u << 24)) return "host too long";
  // Errors that only the options above switch off: hyphen placement and DNS lengths.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string buf(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                       buf.data(), static_cast<int32_t>(buf.size()), &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      // On overflow ICU returns the length it needs, so the second attempt has room for the result
      // and its terminator.
      buf.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    // ICU reports call failures through err but invalid names through info.errors, so both must be
    // tested.
    if (U_FAILURE(err) || (static_cast<std::uint32_t>(info.errors) & ~kIgnored) != 0)
      return "invalid international domain name";
    out.append(buf.data(), static_cast<std::size_t>(n));
    return nullptr;
  }
  return "invalid international domain name";
}

// The same few international host names come back again and again (the panel's own host
// above all), so the last results are kept per thread.
const char* uts46_to_ascii(std::string_view domain, std::string& out) {
  struct Entry {
    std::string domain, ascii;
    const char* error = nullptr;
    bool used = false;
  };
  thread_local std::array<Entry, 32> cache;
  if (domain.size() > 256) return uts46_to_ascii_uncached(domain, out);
  // Each domain maps to a single slot, and a different domain with the same slot replaces the old
  // entry. The full name is compared as well, since equal hashes don't prove equal names.
  Entry& e = cache[std::hash<std::string_view>{}(domain) % cache.size()];
  if (!e.used || e.domain != domain) {
    e.domain.assign(domain);
    e.ascii.clear();
    // Failures are cached too. The messages are string literals, so the stored pointer stays
    // valid.
    e.error = uts46_to_ascii_uncached(domain, e.ascii);
    e.used = true;
  }
  if (e.error == nullptr) out += e.ascii;
  return e.error;
}

}  // namespace

// '%' is absent here, so an opaque host may carry percent escapes. Domains are decoded before
// their check, and is_forbidden_domain_code_point adds '%' for them.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false.
const char* domain_to_ascii(std::string_view domain, std::string& out) {
  const std::size_t start = out.size();
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;

  bool needs_uts46 = !ascii;
  if (ascii) {
    // For ASCII input without "xn--" labels UTS #46 processing is ASCII lower-casing.
    out.resize(start + domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i)
      out[start + i] = tolve::ascii::lower(domain[i]);
    std::string_view lowered(out.data() + start, out.size() - start);
    for (std::size_t label = 0; label <= lowered.size() && !needs_uts46;) {
      // Labels starting with "xn--" hold Punycode that must be validated, so one of them sends the
      // whole domain through UTS #46.
      needs_uts46 = starts_with_xn(lowered.substr(label));
      std::size_t dot = lowered.find('.', label);
      if (dot == std::string_view::npos) break;
      label = dot + 1;
    }
    // Drops the lower-cased copy, because uts46_to_ascii appends and would otherwise leave the
    // host in `out` twice.
    if (needs_uts46) out.resize(start);
  }
  if (needs_uts46) {
    if (const char* e = uts46_to_ascii(domain, out)) return e;
  }

  std::string_view result(out.data() + start, out.size() - start);
  // Mapping can remove characters, so input that was not empty may still end up empty here, for
  // example a lone soft hyphen.
  if (result.empty()) return "empty host";
  for (unsigned char c : result)
    if (is_forbidden_domain_code_point(c)) return "forbidden code point in host";
  return nullptr;
}

const char* parse_host(std::string_view input, bool is_opaque, std::string& out) {
  // 1. IPv6 address.
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return "unclosed IPv6 address";
    std::array<std::uint16_t, 8> address;
    if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return "invalid IPv6 address";
    serialize_ipv6(address, out);
    return nullptr;
  }
  // 2. Opaque host: https://url.spec.whatwg.org/#concept-opaque-host-parser
  if (is_opaque) {
    // The whole input is checked before anything is appended, so a refused host leaves `out` as it
    // was.
    for (unsigned char c : input) {
      if (is_forbidden_host_code_point(c)) return "forbidden code point in host";
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : input) {
      if (c < 0x20 || c >= 0x7f) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
      } else {
        out += static_cast<char>(c);
      }
    }
    return nullptr;
  }
  // 4. Percent-decode, then UTF-8 decode (bytes that are not UTF-8 decode to U+FFFD, which
  // UTS #46 refuses).
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(input[i]);
      // Decoding is a single pass, and a '%' without two hex digits is copied as it is. "%2541"
      // becomes "%41", whose '%' domain_to_ascii then refuses.
      if (c == '%' && i + 2 < input.size() && is_ascii_hex(static_cast<unsigned char>(input[i + 1])) &&
          is_ascii_hex(static_cast<unsigned char>(input[i + 2]))) {
        decoded += static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(input[i + 2])));
        i += 2;
      } else {
        decoded += static_cast<char>(c);
      }
    }
    if (!tolve::utf8::is_valid(decoded)) return "host is not valid UTF-8 after percent-decoding";
    domain = decoded;
  }
  // 5. Domain to ASCII.
  const std::size_t start = out.size();
  if (const char* e = domain_to_ascii(domain, out)) {
    // domain_to_ascii can fail after it has appended text, so `out` is cut back to what the caller
    // passed in.
    out.resize(start);
    return e;
  }
  // 6. A domain that ends in a number is an IPv4 address.
  std::string_view ascii(out.data() + start, out.size() - start);
  if (ends_in_a_number(ascii)) {
    std::uint32_t v = 0;
    const char* e = parse_ipv4(ascii, v);
    out.resize(start);
    if (e) return e;
    serialize_ipv4(v, out);
  }
  return nullptr;
}

}  // namespace tolve::url::detail
