// obfuscated_font.h - embedded fonts of a package restored from their
// obfuscation.
#pragma once

#include <string>

namespace rendak {

// Embedded fonts may be obfuscated: the first 32 bytes XORed with a key taken
// from the GUID in the part's name.  When `data` is such a font (it does not
// start as a font file does, and does after the XOR), restores it in place
// and returns true.
bool deobfuscate_font(const std::string &part_name, std::string &data);

// Applies the obfuscation key named by `part_name` to the first 32 bytes of
// `data` whatever they hold (the key undoes itself).  False when the name
// holds no key or the data is shorter.
bool xor_font_key(const std::string &part_name, std::string &data);

// True when `data` starts as a TrueType or OpenType font (or collection).
bool looks_like_font(const std::string &data);

}  // namespace rendak
