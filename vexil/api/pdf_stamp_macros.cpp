/*
 * vexil document operations: the text macros of stamps.
 *
 * A backslash and a letter in a stamp template stand for a value known when
 * the page is drawn: the time and date, the page number and count, counters,
 * document-information strings and the file name.  The expansion is bounded
 * by the buffer it is given: what does not fit is cut off.
 */
#include "pdf_page.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "api/text_encoding.h"
#include "api/document_state.h"
#include "pdfw_document_seam.h"

#include <string>
#include <vector>

namespace vexil {

namespace {

// Bounded output: everything past the room is dropped, the text stays terminated.
struct Output {
    char *data;
    size_t size;
    size_t length;

    void put(char c)
    {
        if (size > 0 && length + 1 < size) {
            data[length++] = c;
            data[length] = 0;
        }
    }
    void put(const char *text)
    {
        while (text && *text)
            put(*text++);
    }
    void putNumber(long long value, int width)
    {
        char digits[32];
        unsigned long long magnitude =
            value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        // As "%0*lld": the sign counts towards the width.
        if (value < 0)
            put('-');
        for (long long pad = static_cast<long long>(width) - n - (value < 0 ? 1 : 0); pad > 0; --pad) {
            if (length + 1 >= size)
                return;
            put('0');
        }
        while (n > 0)
            put(digits[--n]);
    }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal conversion in the manner of atoi (leading blanks and a sign
// accepted, 0 when no digits follow), saturating instead of overflowing.
long long readNumber(const char *text)
{
    while (isSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    while (isDigit(*text)) {
        if (value < 1000000000000LL)
            value = value * 10 + (*text - '0');
        ++text;
    }
    return negative ? -value : value;
}

size_t countDigits(const char *text)
{
    size_t n = 0;
    while (isDigit(text[n]))
        ++n;
    return n;
}

// An information string as stamp text: its characters (PDFDocEncoding bytes,
// or UTF-16BE as the writer keeps it, counted) mapped to the stamp's
// WinAnsiEncoding; a character that encoding lacks is shown as '?' and
// reported.
void putInfo(pdfw_context *ctx, Output &out, const char *text)
{
    const unsigned char *bytes = nullptr;
    size_t count = 0;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
    pdfw_info_value_bytes(text, &bytes, &count);
    if (bytes == u && count >= 2 && u[0] == 0xFE && u[1] == 0xFF)
        count = pdfw_utf16_size(text);  // an uncounted UTF-16BE text string
    std::vector<char32_t> missing;
    out.put(encodeWinAnsi(decodePdfTextString(bytes, count), &missing).c_str());
    for (char32_t c : missing)
        pdfw_report(ctx, PDFW_REPORT_WARNING, "stamp character U+%04X not in WinAnsiEncoding", static_cast<int>(c));
}

// Part of the file name as stamp text: the name is the caller's text (UTF-8
// here, the ANSI code page on Windows), mapped to WinAnsiEncoding as typed
// stamp text is; a character that encoding lacks is shown as '?' and
// reported.
void putFileName(pdfw_context *ctx, Output &out, const char *begin, const char *end)
{
    std::vector<char32_t> missing;
    out.put(encodeWinAnsi(decodeCallerText(std::string(begin, end).c_str()), &missing).c_str());
    for (char32_t c : missing)
        pdfw_report(ctx, PDFW_REPORT_WARNING, "stamp character U+%04X not in WinAnsiEncoding", static_cast<int>(c));
}

bool localNow(struct tm *now)
{
    time_t t = time(nullptr);
#if defined(_WIN32)
    return localtime_s(now, &t) == 0;
#else
    return localtime_r(&t, now) != nullptr;
#endif
}

// The folder separator of the platform's file names: on Windows a backslash
// (or a slash), elsewhere only the slash, where a backslash is an ordinary
// character of a name.
#if defined(_WIN32)
bool isFolderSeparator(char c) { return c == '\\' || c == '/'; }
#else
bool isFolderSeparator(char c) { return c == '/'; }
#endif

}  // namespace

// One \B or \b at position (the index of its backslash).  Returns 1.
static int expandCounterMacro(const char *text, Output &out, size_t *position, long long base)
{
    size_t i = *position;
    if (text[i + 2] == 0) {  // ends right after the letter: nothing written
        *position = i + 2;
        return 1;
    }
    size_t start = i + 3;  // the character after the letter opens the bracket, unchecked
    size_t end = start;
    while (text[end] != 0 && strchr("\t\n\f\r /[]<>", text[end]) == nullptr)
        ++end;
    if (text[end] != ']') {
        // Not a counter: the backslash and the letter are dropped, the rest is text.
        *position = i + 2;
        return 1;
    }
    size_t width = end - start;
    long long first = readNumber(text + start);
    if (first <= 0)
        first = 1;
    out.putNumber(base + first - 1, width > 4096 ? 4096 : static_cast<int>(width));
    *position = end + 1;
    return 1;
}

namespace {

// What the macros of one stamp text stand for.
struct MacroValues {
    pdfw_context *ctx;
    bool live;
    long long page, count;
    const char *fileName;
};

// \t, \d and \D: the local time, the date month first or day first; false
// without a clock.
bool putClock(char letter, Output &out)
{
    struct tm now;
    char stamp[64];
    if (!localNow(&now))
        return false;
    if (letter == 't')
        snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    else if (letter == 'd')
        snprintf(stamp, sizeof stamp, "%02d-%02d-%4d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
    else
        snprintf(stamp, sizeof stamp, "%02d-%02d-%4d", now.tm_mday, now.tm_mon + 1, now.tm_year + 1900);
    out.put(stamp);
    return true;
}

// \P followed by `rest`: the page number moved by a number, with an optional
// width digit before the sign; returns how many characters of `rest` it took.
size_t putShiftedPage(const char *rest, long long page, Output &out)
{
    if (rest[0] == '+' || rest[0] == '-') {
        long long n = readNumber(rest + 1);
        out.putNumber(rest[0] == '+' ? page + n : page - n, 0);
        return 1 + countDigits(rest + 1);
    }
    if (rest[0] >= '1' && rest[0] <= '9' && (rest[1] == '+' || rest[1] == '-')) {
        long long n = readNumber(rest + 2);
        out.putNumber(rest[1] == '+' ? page + n : page - n, rest[0] - '0');
        return 2 + countDigits(rest + 2);
    }
    out.putNumber(page + readNumber(rest), 0);
    return countDigits(rest);
}

// \F, the output's folder, and \f, its file name.
void putFileNameMacro(const MacroValues &v, char letter, Output &out)
{
    const char *last = nullptr;
    for (const char *p = v.fileName; *p; ++p)
        if (isFolderSeparator(*p))
            last = p;
    if (letter == 'F') {
        if (last)
            putFileName(v.ctx, out, v.fileName, last);
    } else {
        const char *name = last ? last + 1 : v.fileName;
        putFileName(v.ctx, out, name, name + strlen(name));
    }
}

// The information string a macro letter names, null for none or absent.
const char *infoOf(const MacroValues &v, char letter)
{
    if (!v.live)
        return nullptr;
    switch (letter) {
    case 'T':
        return pdfw_info_text(v.ctx, PDFW_INFO_TITLE);
    case 'A':
        return pdfw_info_text(v.ctx, PDFW_INFO_AUTHOR);
    case 'S':
        return pdfw_info_text(v.ctx, PDFW_INFO_SUBJECT);
    default:
        return nullptr;
    }
}

// Expands the macro that starts at text[i] (a backslash and a letter);
// returns the index after it.
size_t expandMacro(const MacroValues &v, const char *text, size_t i, Output &out)
{
    const char letter = text[i + 1];
    switch (letter) {
    case 't':
    case 'd':
    case 'D':
        if (putClock(letter, out))
            return i + 2;
        break;  // no clock: the macro stays as it is
    case 'p':
        out.putNumber(v.page, 0);
        return i + 2;
    case 'c':
        out.putNumber(v.count, 0);
        return i + 2;
    case 'P':
        return i + 2 + putShiftedPage(text + i + 2, v.page, out);
    case 'B':
    case 'b':
        expandCounterMacro(text, out, &i, letter == 'B' ? v.count : v.page);
        return i;
    case 'F':
    case 'f':
        putFileNameMacro(v, letter, out);
        return i + 2;
    case 'H':
        out.put("XXX");
        return i + 2;
    case 'h':
        out.put('1');
        return i + 2;
    case 'n':
        out.put('\n');
        return i + 2;
    case '\\':
        out.put('\\');
        return i + 2;
    default:
        break;
    }
    if (const char *info = infoOf(v, letter)) {
        putInfo(v.ctx, out, info);
    } else {
        // Unknown macro or absent information string: both characters stay.
        out.put('\\');
        out.put(letter);
    }
    return i + 2;
}

}  // namespace

void expandStampMacros(pdfw_context *ctx, const char *text, char *buffer, size_t size)
{
    Output out {buffer, size, 0};
    if (!buffer || size == 0)
        return;
    buffer[0] = 0;
    if (!text)
        return;
    const bool live = pdfw_is_live(ctx);
    const MacroValues values {ctx, live, live ? stampLayout(ctx).pageNumber : 0,
                              live ? pdfw_existing_page_count(ctx) : 0,
                              live && pdfw_output_name(ctx) ? pdfw_output_name(ctx) : ""};
    size_t i = 0;
    while (text[i] != 0) {
        if (text[i] != '\\' || text[i + 1] == 0) {
            out.put(text[i]);
            ++i;
            continue;
        }
        i = expandMacro(values, text, i, out);
    }
}

}  // namespace vexil
