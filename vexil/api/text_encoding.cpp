// text_encoding.cpp - caller text, PDF text strings and WinAnsi bytes.
#include "api/text_encoding.h"

#include <PDFDocEncoding.h>

#include <cstring>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace vexil {

namespace {

// Stands in for a character that a byte, code unit or sequence does not give, and for a character
// that a UTF-16BE string cannot hold.
const char32_t kReplacement = 0xFFFD;

// Windows code page 1252 (WinAnsiEncoding) at 0x80..0x9F; 0 where the code
// page has no character.  0xA0..0xFF equal Latin-1.
const char32_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Bytes below 0x80 and from 0xA0 up map to the code point of the same number; 0x80..0x9F go
// through the table, and its gaps give kReplacement.
char32_t winAnsiToUnicode(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0)
        return kWinAnsiHigh[b - 0x80] ? kWinAnsiHigh[b - 0x80] : kReplacement;
    return b;
}

// The WinAnsi byte of a character, 0 when there is none.
unsigned char unicodeToWinAnsi(char32_t c)
{
    // Zero is the "none" answer, so the character zero has no byte and encodeWinAnsi turns it into
    // '?'.
    if (c == 0)
        return 0;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    // A linear search of the 32 table entries; a zero entry never matches, because c is not zero
    // here.
    for (int i = 0; i < 32; ++i)
        if (kWinAnsiHigh[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// The PDFDocEncoding byte of a character, 0 when there is none.  Control
// characters other than tab, line feed and carriage return have no code.
unsigned char unicodeToPdfDoc(char32_t c)
{
    if (c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
        return 0;
    // An ASCII character takes its own byte where the reading library's table maps that byte to
    // itself; every other character is searched for below.
    if (c < 0x80 && pdfDocEncoding[c] == c)
        return static_cast<unsigned char>(c);
    // The first byte from 0x18 up whose table entry is c is returned, so the search never produces
    // a byte below 0x18.
    for (int b = 0x18; b < 256; ++b)
        if (pdfDocEncoding[b] == c && (b >= 0x20 || (b >= 0x18 && b <= 0x1F)))
            return static_cast<unsigned char>(b);
    return 0;
}

#if !defined(_WIN32)
// One UTF-8 sequence at text[i]; 0 when it is not a valid, shortest-form
// sequence of a Unicode scalar value.
size_t utf8Sequence(const unsigned char *text, size_t i, char32_t *value)
{
    unsigned char b = text[i];
    size_t length;
    char32_t c;
    if (b < 0x80)
        return *value = b, 1;
    // C0 and C1 would start overlong two-byte forms and F5 and above would give code points past
    // U+10FFFF, so they are refused as lead bytes; lone continuation bytes 80..BF are refused here
    // too.
    if (b >= 0xC2 && b <= 0xDF)
        length = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        length = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        length = 4, c = b & 0x07;
    else
        return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char t = text[i + k];  // a zero terminator fails the test below: never read past it
        if ((t & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, values past U+10FFFF and surrogates; for
    // example, E0 80 80 decodes to 0, which is below 0x800, so the result is 0.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *value = c;
    return length;
}
#endif

}  // namespace

std::u32string decodeCallerText(const char *text)
{
    std::u32string result;
    if (!text)
        return result;
#if defined(_WIN32)
    // With length -1 and no buffer, the call returns the UTF-16 length including the terminator; 0
    // means the text could not be converted.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return result;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    // Drops the terminator that the second call wrote.
    wide.resize(static_cast<size_t>(n - 1));
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char16_t>(wide[i]);
        // A high surrogate followed by a low one is joined, e.g. D83D DE00 gives 0x1F600; an
        // unpaired surrogate is kept as its own value.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
        result.push_back(c);
    }
#else
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; t[i] != 0;) {
        char32_t c = 0;
        size_t n = utf8Sequence(t, i, &c);
        // An invalid sequence yields only its first byte, read as code page 1252, and decoding
        // resumes at the next byte; a lone E9 becomes U+00E9.
        if (n == 0) {
            result.push_back(winAnsiToUnicode(t[i]));
            ++i;
        } else {
            result.push_back(c);
            i += n;
        }
    }
#endif
    return result;
}

std::string encodePdfTextString(const std::u32string &text)
{
    std::string bytes;
    bool fits = true;
    for (char32_t c : text) {
        unsigned char b = unicodeToPdfDoc(c);
        // A single character without a PDFDocEncoding byte sends the whole text to UTF-16BE.
        if (!b) {
            fits = false;
            break;
        }
        bytes.push_back(static_cast<char>(b));
    }
    // Bytes that begin FE FF would be read as UTF-16BE: such text is written so.
    if (fits &&
        !(bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
          static_cast<unsigned char>(bytes[1]) == 0xFF)) {
        bytes.push_back('\0');
        return bytes;
    }
    // Replaces any PDFDocEncoding bytes already collected with the byte-order mark.
    bytes.assign("\xFE\xFF", 2);
    auto unit = [&bytes](char32_t u) {
        bytes.push_back(static_cast<char>((u >> 8) & 0xFF));
        bytes.push_back(static_cast<char>(u & 0xFF));
    };
    for (char32_t c : text) {
        // A zero would read as the terminator, and values past U+10FFFF or surrogates have no
        // UTF-16 form, so all of these become U+FFFD.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = kReplacement;
        // A character above U+FFFF becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // which gives D83D (0xF600 >> 10 = 0x3D) and DE00 (0xF600 & 0x3FF = 0x200).
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    bytes.append(2, '\0');
    return bytes;
}

std::u32string decodePdfTextString(const unsigned char *bytes, size_t count)
{
    std::u32string result;
    if (!bytes)
        return result;
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // Steps one code unit at a time; an odd last byte is left out.
        for (size_t i = 2; i + 1 < count; i += 2) {
            char32_t u = static_cast<char32_t>(bytes[i] << 8 | bytes[i + 1]);
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < count) {
                char32_t low = static_cast<char32_t>(bytes[i + 2] << 8 | bytes[i + 3]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    result.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            // A surrogate that is not the high half of a complete pair becomes U+FFFD.
            result.push_back(u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
        }
        return result;
    }
    for (size_t i = 0; i < count; ++i) {
        // Each byte maps through the reading library's table; an entry of 0 means no character and
        // gives U+FFFD.
        char32_t c = pdfDocEncoding[bytes[i]];
        result.push_back(c ? c : kReplacement);
    }
    return result;
}

std::string encodeWinAnsi(const std::u32string &text, std::vector<char32_t> *missing)
{
    std::string bytes;
    // Each character produces exactly one byte, so the result is as long as the text.
    bytes.reserve(text.size());
    for (char32_t c : text) {
        unsigned char b = unicodeToWinAnsi(c);
        if (!b) {
            b = '?';
            if (missing)
                missing->push_back(c);
        }
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

}  // namespace vexil
