// protect.cpp - per-user protection of secret setting values: the key file and
// the sealing and opening of values with it.
#include "platform/profile/protect.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <sys/types.h>
#  include <unistd.h>
#else
#  include <fstream>
#endif

#include "platform/system/replace_file.h"
#include "platform/system/special_folders.h"

namespace fs = std::filesystem;

namespace platform::profile {

namespace {

constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::string_view kDomain = "Folivane profile value v1";
// Upper bound on a stored value that we try to open (a password is short).
constexpr std::size_t kMaxStoredChars = 64 * 1024;

// Holds key bytes and wipes them when done.
struct Key {
    std::array<unsigned char, kKeyBytes> bytes {};
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string AssociatedData(std::string_view context)
{
    std::string ad(kDomain);
    ad.push_back('\0');
    ad.append(context);
    return ad;
}

#ifndef _WIN32

// Reads an existing key file: a regular file of exactly kKeyBytes bytes,
// owned by the current user. Symbolic links are not followed.
bool LoadKey(const fs::path &file, Key &key)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st { };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_size == static_cast<off_t>(kKeyBytes);
    std::size_t done = 0;
    while (ok && done < kKeyBytes) {
        ssize_t n = ::read(fd, key.bytes.data() + done, kKeyBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

// Creates a new key file. The key is written to a private temporary file and
// then linked into place, so that another process never sees a partly
// written key, and two processes racing agree on the one that won.
bool CreateKey(const fs::path &file, Key &key)
{
    if (!platform::system::CreateFolders(file.parent_path(), 0700))
        return false;
    crypto_aead_xchacha20poly1305_ietf_keygen(key.bytes.data());
    platform::system::WholeFileOptions options;
    options.mode = S_IRUSR | S_IWUSR;
    options.placement = platform::system::Placement::KeepExisting;
    // Read back what is now in place: ours, or the key of a process that
    // linked its own first (then the write fails and theirs is used).
    (void)platform::system::WriteFileWhole(
        file.string(), std::string_view(reinterpret_cast<const char *>(key.bytes.data()), kKeyBytes), options);
    return LoadKey(file, key);
}

#else

bool LoadKey(const fs::path &file, Key &key)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != kKeyBytes)
        return false;
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char *>(key.bytes.data()), kKeyBytes);
    return static_cast<std::size_t>(in.gcount()) == kKeyBytes;
}

bool CreateKey(const fs::path &file, Key &key)
{
    if (!platform::system::CreateFolders(file.parent_path(), 0700))
        return false;
    if (LoadKey(file, key))
        return true;
    crypto_aead_xchacha20poly1305_ietf_keygen(key.bytes.data());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(key.bytes.data()), kKeyBytes);
        if (!out)
            return false;
    }
    return LoadKey(file, key);
}

#endif

}  // namespace

DataProtector::DataProtector(fs::path keyFile) : keyFile_(std::move(keyFile)) { }

bool DataProtector::IsProtected(std::string_view stored) { return stored.substr(0, kPrefix.size()) == kPrefix; }

std::optional<std::string> DataProtector::Protect(std::string_view secret, std::string_view context) const
{
    if (secret.empty())
        return std::string();
    if (!SodiumReady() || keyFile_.empty())
        return std::nullopt;
    Key key;
    if (!LoadKey(keyFile_, key) && !CreateKey(keyFile_, key))
        return std::nullopt;

    const std::string ad = AssociatedData(context);
    std::vector<unsigned char> sealed(kNonceBytes + secret.size() + kTagBytes);
    randombytes_buf(sealed.data(), kNonceBytes);
    unsigned long long cipherLen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data() + kNonceBytes, &cipherLen,
                                                   reinterpret_cast<const unsigned char *>(secret.data()),
                                                   secret.size(), reinterpret_cast<const unsigned char *>(ad.data()),
                                                   ad.size(), nullptr, sealed.data(), key.bytes.data()) != 0) {
        return std::nullopt;
    }
    sealed.resize(kNonceBytes + static_cast<std::size_t>(cipherLen));

    std::string encoded(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::strlen(encoded.c_str()));
    return std::string(kPrefix) + encoded;
}

SecretValue DataProtector::Unprotect(std::string_view stored, std::string_view context) const
{
    if (!IsProtected(stored))
        return {SecretStatus::Plain, std::string(stored)};
    const SecretValue unreadable {SecretStatus::Unreadable, std::string()};
    std::string_view b64 = stored.substr(kPrefix.size());
    if (b64.empty() || b64.size() > kMaxStoredChars || !SodiumReady())
        return unreadable;

    std::vector<unsigned char> sealed(b64.size());  // decoded is never longer
    std::size_t sealedLen = 0;
    const char *end = nullptr;
    if (sodium_base642bin(sealed.data(), sealed.size(), b64.data(), b64.size(), nullptr, &sealedLen, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != b64.data() + b64.size() || sealedLen < kNonceBytes + kTagBytes) {
        return unreadable;
    }

    Key key;
    if (!LoadKey(keyFile_, key))
        return unreadable;
    const std::string ad = AssociatedData(context);
    std::string plain(sealedLen - kNonceBytes - kTagBytes, '\0');
    unsigned long long plainLen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(plain.data()), &plainLen, nullptr,
                                                   sealed.data() + kNonceBytes, sealedLen - kNonceBytes,
                                                   reinterpret_cast<const unsigned char *>(ad.data()), ad.size(),
                                                   sealed.data(), key.bytes.data()) != 0) {
        return unreadable;
    }
    plain.resize(static_cast<std::size_t>(plainLen));
    return {SecretStatus::Decrypted, std::move(plain)};
}

}  // namespace platform::profile
