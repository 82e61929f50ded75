#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::support {

// Raw 32-byte SHA-256 digest.
std::string sha256(std::string_view data);
std::string to_hex(std::string_view bytes);  // lower case
// n bytes from the operating system's secure random source.
std::string random_bytes(size_t n);
// Base64url without padding (RFC 4648 section 5).
std::string base64url(std::string_view bytes);
// The bytes of a base64url text, padded or not; nullopt when it is not one.
std::optional<std::string> base64url_decode(std::string_view text);
// A random (version 4) UUID as 32 lower-case hexadecimal digits.
std::string uuid4_hex();

}  // namespace quorvel::support
