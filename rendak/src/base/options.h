// Parsing of the interpreter's Ghostscript-style switches.
#ifndef RENDAK_OPTIONS_H
#define RENDAK_OPTIONS_H

#include <cstdint>
#include <string>

namespace rendak {

enum class Device { None, PdfWrite, Bmp16m };

struct Options {
    Device device = Device::None;
    std::string output;  // -sOutputFile= (a name pattern for bmp16m)
    int xdpi = 72;  // -r
    int ydpi = 72;
    std::string owner_password;  // -sOwnerPassword=
    std::string user_password;  // -sUserPassword=
    int encryption_r = 0;  // -dEncryptionR= (only 3 is accepted)
    int key_length = 0;  // -dKeyLength= (40 or 128; 0 = not given)
    bool permissions_given = false;
    uint32_t permissions = 0;  // -dPermissions= as given
    std::string input;

    // True when the PDF is to be encrypted: a password or permissions given.
    bool wants_encryption() const;
    // Key length in bits that the PDF is encrypted with.
    int effective_key_length() const;
};

// Largest resolution accepted by -r, in dots per inch.
constexpr int kMaxDpi = 9600;

// Fills `out` from argv[1..argc-1].  On a bad vector returns false with a
// message in `error` (never containing a password).
bool parse_options(int argc, const char *const *argv, Options &out, std::string &error);

// The P value written into the encryption dictionary: the reserved bits set,
// the given rights, their companions (full-quality printing with printing,
// document assembly with changing, form filling with annotations) and
// accessibility extraction, which is always granted.
int32_t permission_value(uint32_t given);

}  // namespace rendak

#endif
