// utf8.h - one UTF-8 sequence at a time.
//
// A sequence is read as its lead byte announces it; what it holds is then
// told apart from the Unicode rules, so that each caller chooses how strict
// to be with overlong forms, surrogates and values beyond U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::system {

struct Utf8Sequence {
    // The value the bytes spell; meaningful only when `complete`.
    uint32_t code = 0;
    // Bytes the sequence takes, at least 1: on a fault, the lead byte and
    // the continuation bytes that did follow it, never the byte that broke it.
    std::size_t length = 1;
    // A lead byte of 0x00-0x7F or 0xC0-0xF7 followed by all the continuation
    // bytes it announces.
    bool complete = false;
    // Complete, shortest form, no surrogate, at most U+10FFFF.
    bool valid = false;
};

// Reads the sequence at the start of `bytes` (`size` > 0 bytes there).
Utf8Sequence ReadUtf8(const unsigned char *bytes, std::size_t size);

}  // namespace platform::system
