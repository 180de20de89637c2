// Per-user protection of secret setting values (the passwords of the PDF
// settings), standing in for the Windows per-user data protection.
//
// A random 256-bit key is kept in a key file that only its owner can read
// (mode 0600, created on first use, never written into the settings file).
// Each value is sealed with XChaCha20-Poly1305 (libsodium's
// crypto_aead_xchacha20poly1305_ietf) under that key, with a fresh random
// nonce, and with the value's "context" as associated data. The context names
// where the value is stored (the settings layer uses "<section>/<key>" in
// lower case), so a sealed value moved to another key no longer opens.
//
// Stored form:  "fvp1:" + base64( nonce[24] || ciphertext || tag[16] )
//               (standard base64 alphabet with padding)
// Associated data:  "Folivane profile value v1" NUL <context>
//
// A stored value without the prefix is an old plain value and is returned as
// it stands; a prefixed value that cannot be decoded, authenticated or
// decrypted (wrong key, tampering, key file missing) is "unreadable".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::profile {

enum class SecretStatus {
    Plain,  // stored without protection (an older file); value as stored
    Decrypted,  // protected and opened; value is the secret
    Unreadable,  // protected but could not be opened; value is empty
};

struct SecretValue {
    SecretStatus status = SecretStatus::Plain;
    std::string value;
};

class DataProtector {
public:
    static constexpr std::string_view kPrefix = "fvp1:";

    explicit DataProtector(std::filesystem::path keyFile);

    // The stored form of `secret`; an empty secret gives an empty string.
    // Creates the key file (and its folders, mode 0700) when missing.
    // nullopt when no key can be had; the caller must then store nothing.
    std::optional<std::string> Protect(std::string_view secret, std::string_view context) const;

    // Opens a stored value. Never creates the key file.
    SecretValue Unprotect(std::string_view stored, std::string_view context) const;

    static bool IsProtected(std::string_view stored);

    const std::filesystem::path &KeyFile() const { return keyFile_; }

private:
    std::filesystem::path keyFile_;
};

}  // namespace platform::profile
