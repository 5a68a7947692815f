// Host parsing and serialization of the URL Standard (https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tolve::url::detail {

// The host parser: parses `input` and appends the serialized host to `out`. With
// `is_opaque` (a non-special scheme) a non-bracketed host is an opaque host. Returns
// nullptr on success, else a short description of the failure.
const char* parse_host(std::string_view input, bool is_opaque, std::string& out);

// The standard's "domain to ASCII" with beStrict false; appends to `out`.
const char* domain_to_ascii(std::string_view domain, std::string& out);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace tolve::url::detail
