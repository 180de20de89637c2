/*
 * Decodes one UTF-8 sequence at a time. The lead byte sets the payload bits, the number of
 * continuation bytes and the smallest value that number may spell. Continuation bytes are then
 * folded in six bits each, and validity is judged only once every announced byte has arrived.
 */
#include "platform/system/utf8.h"

namespace platform::system {

Utf8Sequence ReadUtf8(const unsigned char *bytes, std::size_t size)
{
    Utf8Sequence s;
    const unsigned lead = bytes[0];
    std::size_t extra;
    uint32_t least;  // the smallest value that needs this many bytes
    if (lead < 0x80) {
        s.code = lead;
        s.complete = s.valid = true;
        return s;
    } else if ((lead & 0xE0) == 0xC0) {
        s.code = lead & 0x1F;
        extra = 1;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        s.code = lead & 0x0F;
        extra = 2;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        s.code = lead & 0x07;
        extra = 3;
        least = 0x10000;
    } else {
        return s;
    }
    // `length` starts at 1, so bytes 1 to `extra` are read. For E2 82 AC the code goes 0x2, then
    // 0x82, then 0x20AC, and `length` ends at 3.
    for (; s.length <= extra; ++s.length) {
        if (s.length >= size || (bytes[s.length] & 0xC0) != 0x80)
            return s;
        s.code = s.code << 6 | (bytes[s.length] & 0x3F);
    }
    s.complete = true;
    // C0 80 is complete but spells 0, which is below `least` (0x80), so it is not valid.
    s.valid = s.code >= least && !(s.code >= 0xD800 && s.code <= 0xDFFF) && s.code <= 0x10FFFF;
    return s;
}

}  // namespace platform::system
