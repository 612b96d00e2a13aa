// Player secrets: drawn from the system's random source, kept only as a SHA-256 hash,
// compared in constant time (OpenSSL provides all three).
#pragma once
#include <string>

namespace vantrel_server {

// 32 random bytes (256 bits) as 64 lower-case hex digits. Throws when the random source fails.
std::string new_secret();
// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(const std::string &bytes);
// Equal without an early exit on the first differing byte.
bool same_secret_hash(const std::string &a, const std::string &b);

}  // namespace vantrel_server
