// obfuscated_font.cpp - embedded fonts of a package restored from their
// obfuscation.
#include "obfuscated_font.h"

#include <cstdint>

#include "platform/system/hex_digit.h"

using platform::system::HexDigitValue;

namespace rendak {

namespace {

bool is_font_signature(const std::string &d)
{
    if (d.size() < 12)
        return false;
    uint32_t tag = (static_cast<uint32_t>(static_cast<unsigned char>(d[0])) << 24) |
        (static_cast<uint32_t>(static_cast<unsigned char>(d[1])) << 16) |
        (static_cast<uint32_t>(static_cast<unsigned char>(d[2])) << 8) |
        static_cast<uint32_t>(static_cast<unsigned char>(d[3]));
    return tag == 0x00010000u || tag == 0x4F54544Fu /* OTTO */ || tag == 0x74727565u /* true */ ||
        tag == 0x74746366u /* ttcf */;
}

// The 16 bytes of a GUID written at the start of `s`, as 8-4-4-4-12 hex
// digits (`dashed`) or as 32 hex digits.
bool guid_key(const std::string &s, bool dashed, unsigned char key[16])
{
    int digits = 0;
    for (size_t i = 0; digits < 32; ++i) {
        if (i >= s.size())
            return false;
        if (dashed && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (s[i] != '-')
                return false;
            continue;
        }
        int v = HexDigitValue(s[i]);
        if (v < 0)
            return false;
        if (digits % 2 == 0)
            key[digits / 2] = static_cast<unsigned char>(v << 4);
        else
            key[digits / 2] = static_cast<unsigned char>(key[digits / 2] | v);
        ++digits;
    }
    return true;
}

}  // namespace

bool looks_like_font(const std::string &data) { return is_font_signature(data); }

bool xor_font_key(const std::string &part_name, std::string &data)
{
    if (data.size() < 32)
        return false;
    // The key: the 32 hex digits of the GUID that names the part (its last
    // segment, the GUID alone or first, braces allowed), in the order
    // written, applied back to front.
    size_t slash = part_name.rfind('/');
    std::string leaf = slash == std::string::npos ? part_name : part_name.substr(slash + 1);
    if (!leaf.empty() && leaf[0] == '{')
        leaf.erase(0, 1);
    unsigned char key[16];
    if (!guid_key(leaf, true, key) && !guid_key(leaf, false, key))
        return false;
    for (int i = 0; i < 16; ++i) {
        data[i] = static_cast<char>(data[i] ^ key[15 - i]);
        data[i + 16] = static_cast<char>(data[i + 16] ^ key[15 - i]);
    }
    return true;
}

bool deobfuscate_font(const std::string &part_name, std::string &data)
{
    if (data.size() < 32 || is_font_signature(data))
        return false;
    std::string head = data.substr(0, 44);
    if (!xor_font_key(part_name, head) || !is_font_signature(head))
        return false;
    data.replace(0, 32, head, 0, 32);
    return true;
}

}  // namespace rendak
