// text_encoding.h - the library's text conversions.
//
// Text enters the library through the exports in the platform's multibyte
// encoding (UTF-8 here, the ANSI code page on Windows).  Inside, information
// strings are PDF text strings (PDFDocEncoding bytes, or UTF-16BE beginning
// with its byte-order mark), and text drawn with the standard fonts is
// WinAnsiEncoding bytes.  Internal to vexil.
#ifndef VEXIL_TEXT_ENCODING_H
#define VEXIL_TEXT_ENCODING_H

#include <cstddef>
#include <string>
#include <vector>

namespace vexil {

// The characters of a caller's zero-terminated text.  A byte sequence that
// is not valid in the caller's encoding is taken byte by byte as Windows
// code page 1252 (the older callers' single-byte text).
std::u32string decodeCallerText(const char *text);

// A PDF text string of the characters: PDFDocEncoding bytes when every
// character has a code there, else UTF-16BE with its byte-order mark.  The
// result ends with its terminator: one zero byte, or a zero code unit (two
// zero bytes) for UTF-16BE, so that it is a complete writer text string.
std::string encodePdfTextString(const std::u32string &text);

// The characters of a PDF text string given with its length: UTF-16BE when
// it begins with FE FF (surrogate pairs joined; never read beyond count),
// else PDFDocEncoding.
std::u32string decodePdfTextString(const unsigned char *bytes, size_t count);

// WinAnsiEncoding bytes of the characters; a character that encoding lacks
// becomes '?' and is added to *missing (when given).
std::string encodeWinAnsi(const std::u32string &text, std::vector<char32_t> *missing);

}  // namespace vexil

#endif
