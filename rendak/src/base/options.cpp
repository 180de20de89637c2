// options.cpp - parsing of the interpreter's Ghostscript-style switches.
#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace rendak {

namespace {

// On a match `rest` points just past the prefix; on a miss it is left untouched.
bool starts_with(const char *s, const char *prefix, const char **rest)
{
    size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0)
        return false;
    *rest = s + n;
    return true;
}

// Whole-string decimal integer in [lo, hi].
bool parse_int(const char *s, long long lo, long long hi, long long &out)
{
    // A digit is required after the optional sign because strtoll would otherwise skip leading
    // spaces; the end check refuses trailing text such as "12abc", and errno catches values
    // strtoll cannot hold.
    if (*s == '\0')
        return false;
    const char *p = s;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool parse_resolution(const char *s, int &x, int &y)
{
    // A single number sets both axes ("300" gives 300 by 300); otherwise the text is split at the
    // first 'x' ("300x150"), and a second 'x' makes the second part fail to parse.
    const char *sep = std::strchr(s, 'x');
    long long vx = 0, vy = 0;
    if (sep == nullptr) {
        if (!parse_int(s, 1, kMaxDpi, vx))
            return false;
        vy = vx;
    } else {
        std::string first(s, static_cast<size_t>(sep - s));
        if (!parse_int(first.c_str(), 1, kMaxDpi, vx) || !parse_int(sep + 1, 1, kMaxDpi, vy))
            return false;
    }
    x = static_cast<int>(vx);
    y = static_cast<int>(vy);
    return true;
}

}  // namespace

bool Options::wants_encryption() const
{
    // Permissions alone ask for encryption, even with both passwords empty.
    return !owner_password.empty() || !user_password.empty() || permissions_given;
}

int Options::effective_key_length() const { return key_length == 0 ? 128 : key_length; }

bool parse_options(int argc, const char *const *argv, Options &out, std::string &error)
{
    // Cleared first so that nothing from an earlier call or a failed parse survives.
    out = Options();
    if (argc < 1 || argv == nullptr) {
        error = "no arguments";
        return false;
    }
    bool have_input = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (a == nullptr) {
            error = "null argument";
            return false;
        }
        const char *rest = nullptr;
        // The one argument not starting with '-' is the input; it must be last, since any switch
        // after it is refused.
        if (a[0] != '-') {
            if (have_input) {
                error = "more than one input file";
                return false;
            }
            if (a[0] == '\0') {
                error = "empty input file name";
                return false;
            }
            out.input = a;
            have_input = true;
            continue;
        }
        if (have_input) {
            error = "switch after the input file";
            return false;
        }
        if (std::strcmp(a, "-dNOPAUSE") == 0 || std::strcmp(a, "-dBATCH") == 0 || std::strcmp(a, "-dSAFER") == 0) {
            continue;
        }
        // Each switch is matched by prefix in this order, so any switch beginning with "-r" is
        // read as a resolution; a repeated switch overrides the earlier one.
        if (starts_with(a, "-sDEVICE=", &rest)) {
            if (std::strcmp(rest, "pdfwrite") == 0)
                out.device = Device::PdfWrite;
            else if (std::strcmp(rest, "bmp16m") == 0)
                out.device = Device::Bmp16m;
            else {
                error = std::string("unsupported device: ") + rest;
                return false;
            }
        } else if (starts_with(a, "-sOutputFile=", &rest)) {
            // An empty name is kept here and refused after the loop.
            out.output = rest;
        } else if (starts_with(a, "-r", &rest)) {
            if (!parse_resolution(rest, out.xdpi, out.ydpi)) {
                error = std::string("bad resolution switch: ") + a;
                return false;
            }
        } else if (starts_with(a, "-sOwnerPassword=", &rest)) {
            out.owner_password = rest;
        } else if (starts_with(a, "-sUserPassword=", &rest)) {
            out.user_password = rest;
        } else if (starts_with(a, "-dEncryptionR=", &rest)) {
            long long v = 0;
            if (!parse_int(rest, 3, 3, v)) {
                error = "only security revision 3 is supported (-dEncryptionR=3)";
                return false;
            }
            out.encryption_r = 3;
        } else if (starts_with(a, "-dKeyLength=", &rest)) {
            long long v = 0;
            // The range only bounds the parse; just 40 and 128 pass, so 0 can never be set from
            // the command line.
            if (!parse_int(rest, 0, 1024, v) || (v != 40 && v != 128)) {
                error = "key length must be 40 or 128";
                return false;
            }
            out.key_length = static_cast<int>(v);
        } else if (starts_with(a, "-dPermissions=", &rest)) {
            long long v = 0;
            // Signed values are accepted and wrap through the cast: -4 becomes 0xFFFFFFFC.
            if (!parse_int(rest, INT32_MIN, UINT32_MAX, v)) {
                error = "bad permission value";
                return false;
            }
            out.permissions = static_cast<uint32_t>(v);
            out.permissions_given = true;
        } else {
            // Never echo the switch: it may carry a mistyped password.
            error = "unknown switch";
            return false;
        }
    }
    // The three required parts are checked in this order, and only the first missing one is
    // reported.
    if (out.device == Device::None) {
        error = "no device given (-sDEVICE=pdfwrite or -sDEVICE=bmp16m)";
        return false;
    }
    if (out.output.empty()) {
        error = "no output file given (-sOutputFile=)";
        return false;
    }
    if (!have_input) {
        error = "no input file given";
        return false;
    }
    return true;
}

// Traced for given = 0x4 (printing): 0xFFFFF0C4, then 0x800 added for printing and 0x200 for
// accessibility gives 0xFFFFFAC4, returned as -1340.
int32_t permission_value(uint32_t given)
{
    uint32_t p = 0xFFFFF0C0u | given;
    p &= ~0x3u;  // bits 1 and 2 are always clear
    if (p & 0x4u)
        p |= 0x800u;  // printing: also full-quality printing
    if (p & 0x8u)
        p |= 0x400u;  // changing: also document assembly
    if (p & 0x20u)
        p |= 0x100u;  // annotations: also form filling
    p |= 0x200u;  // accessibility extraction
    return static_cast<int32_t>(p);
}

}  // namespace rendak
