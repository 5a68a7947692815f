// Origin patterns ("scheme://host-pattern") and label globs.
#include "url/origin_pattern.h"

#include "host.h"
#include "tolve/text.h"

namespace tolve::url {
namespace {


// `*` matches any run of characters (the empty run included). Greedy with one backtrack
// point, so the cost is at most |pattern| * |text| steps, never exponential.
template <typename Eq>
bool glob(std::string_view pattern, std::string_view text, Eq eq) {
  // Offsets of the next unmatched character in each string. With "a*c" and "abcc", the star first
  // takes "b", then "bc", and the last "c" matches at the end of both.
  std::size_t p = 0, t = 0;
  // `star` is the latest `*` seen and `mark` is where the text it has not yet taken begins. An
  // earlier star never needs revisiting, because a later one can absorb whatever it would have
  // given up.
  std::size_t star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && eq(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and the pattern restarts just after
      // it. `mark` only grows, which bounds the number of retries.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return glob(pattern, text, [](char a, char b) { return a == b; });
}

tolve::Result<OriginPattern> OriginPattern::compile(std::string_view text) {
  auto bad = [&](const char* why) {
    return tolve::Error{"invalid origin pattern \"" + std::string(text) + "\": " + why};
  };
  if (!tolve::utf8::is_valid(text)) return bad("not valid UTF-8");
  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return bad("expected scheme://host");

  std::string scheme;
  std::string_view raw_scheme = text.substr(0, sep);
  if (raw_scheme.empty()) return bad("empty scheme");
  for (std::size_t i = 0; i < raw_scheme.size(); ++i) {
    char c = raw_scheme[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Digits, '+', '-' and '.' are accepted from the second character on, so "h2" passes and "2h"
    // fails.
    bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return bad("invalid scheme");
    scheme += tolve::ascii::lower(c);
  }

  std::string_view rest = text.substr(sep + 3);
  if (rest.find_first_of("?#") != std::string_view::npos) return bad("a query or fragment is not allowed");
  std::string_view host = rest;
  std::size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    if (rest.substr(slash) != "/") return bad("a path other than \"/\" is not allowed");
    host = rest.substr(0, slash);
  }
  if (host.empty()) return bad("empty host");
  if (host.find('@') != std::string_view::npos) return bad("credentials are not allowed");
  if (host.find('\\') != std::string_view::npos) return bad("invalid host");
  // Colons inside brackets belong to the address, so just text after the ']' counts as a port
  // here: "[::1]" passes this test and "[::1]:80" does not.
  if (host[0] == '[') {
    std::size_t close = host.find(']');
    if (close != std::string_view::npos && close + 1 < host.size()) return bad("a port is not allowed");
  } else if (host.find(':') != std::string_view::npos) {
    return bad("a port is not allowed");
  }

  OriginPattern out;
  out.text_ = std::string(text);
  out.scheme_ = scheme;
  if (host.find('*') == std::string_view::npos) {
    // Without a wildcard the whole host takes the same route as a URL's host, so both sides are
    // compared in one serialized form.
    if (const char* e = detail::parse_host(host, !is_special_scheme(scheme), out.host_)) return bad(e);
  } else {
    // Labels with a wildcard must be ASCII; the others are normalised like any host.
    std::size_t start = 0;
    while (true) {
      std::size_t dot = host.find('.', start);
      std::string_view label =
          host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
      if (label.find('*') != std::string_view::npos) {
        for (char c : label) {
          auto u = static_cast<unsigned char>(c);
          if (u >= 0x80) return bad("a label with * must be ASCII");
          if (detail::is_forbidden_domain_code_point(u)) return bad("forbidden code point in host");
          out.host_ += tolve::ascii::lower(c);
        }
      } else if (!label.empty()) {
        // Empty labels are skipped here, but their dots are still written below, so a trailing dot
        // survives.
        if (const char* e = detail::domain_to_ascii(label, out.host_)) return bad(e);
      }
      if (dot == std::string_view::npos) break;
      out.host_ += '.';
      start = dot + 1;
    }
  }
  return out;
}

bool OriginPattern::matches(const Url& u) const {
  // The port plays no part in the match. Both schemes are already lower case, so plain equality is
  // enough.
  if (u.scheme() != scheme_ || !u.has_host()) return false;
  // A star also crosses dots: "*.a.com" matches "x.y.a.com" but not "a.com", whose text lacks the
  // leading dot.
  return glob(host_, u.hostname(),
              [](char a, char b) { return tolve::ascii::lower(a) == tolve::ascii::lower(b); });
}

}  // namespace tolve::url
