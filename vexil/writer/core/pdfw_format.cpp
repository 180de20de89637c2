// The writer's own formatter for integers, reals and texts.  Nothing here
// depends on the C locale: a comma-decimal locale still writes "0.5".

#include <charconv>
#include <math.h>
#include <string.h>

#include "pdfw_internal.h"

namespace {

// Bounded sink: counts every byte, stores what fits and keeps room for the terminator.
struct Sink {
    char *target;
    size_t size;
    size_t length = 0;

    void put(char c)
    {
        if (target && length + 1 < size)
            target[length] = c;
        ++length;
    }
    void put(const char *text, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(text[i]);
    }
    void finish()
    {
        if (target && size > 0)
            target[length < size ? length : size - 1] = 0;
    }
};

constexpr int kMaxWidth = 64;

// Digits of an unsigned magnitude, padded to width with fill; returns the end.
char *format_magnitude(char *t, uint64_t magnitude, int width, char fill, int base)
{
    static const char digits[] = "0123456789ABCDEF";
    char reversed[70];
    int n = 0;
    do {
        reversed[n++] = digits[magnitude % static_cast<unsigned>(base)];
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude != 0);
    if (width > kMaxWidth)
        width = kMaxWidth;
    for (int i = n; i < width; ++i)
        *t++ = fill;
    while (n > 0)
        *t++ = reversed[--n];
    *t = 0;
    return t;
}

}  // namespace

extern "C" {

char *pdfw_format_integer(char *target, int64_t value, int width, char fill, int base)
{
    if (width > kMaxWidth)
        width = kMaxWidth;
    if (value == 0) {
        int n = width > 1 ? width : 1;
        memset(target, '0', static_cast<size_t>(n));
        target[n] = 0;
        return target + n;
    }
    if (base == 16)
        return format_magnitude(target, static_cast<uint64_t>(value), width, fill, 16);
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *target++ = '-';
        magnitude = 0 - magnitude;
    }
    return format_magnitude(target, magnitude, width, fill, 10);
}

char *pdfw_format_number(char *target, double value, int decimals)
{
    static const uint32_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    if (decimals < 0)
        decimals = 0;
    if (decimals > 9)
        decimals = 9;
    if (!isfinite(value))
        value = 0;
    char *t = target;
    const bool negative = value < 0;
    double x = negative ? -value : value;
    if (x > 2147483647.0)
        x = 2147483647.0;
    // The whole part and the fraction in 32-bit parts, the fraction rounded
    // to the decimals: a number of page geometry costs two divisions a digit.
    const uint32_t p = powers[decimals];
    const double whole = floor(x);
    uint32_t i = static_cast<uint32_t>(whole);
    uint32_t r = static_cast<uint32_t>(floor((x - whole) * p + 0.5));
    if (r >= p) {
        i += 1;
        r = 0;
    }
    if (negative && (i != 0 || r != 0))
        *t++ = '-';  // no negative zero
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + i % 10);
        i /= 10;
    } while (i != 0);
    while (n > 0)
        *t++ = digits[--n];
    if (r != 0) {
        int places = decimals;
        while (r % 10 == 0) {
            r /= 10;
            --places;
        }
        *t++ = '.';
        for (int k = places - 1; k >= 0; --k, r /= 10)
            t[k] = static_cast<char>('0' + r % 10);
        t += places;
    }
    *t = 0;
    return t;
}

char *pdfw_format_real(pdfw_context *ctx, char *target, double x)
{
    int digits = pdfw_live(ctx) ? ctx->float_digits : 4;
    if (digits < 0)
        digits = 0;
    if (digits > 6)
        digits = 6;
    if (isnan(x)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "not a number");
        x = 0;
    }
    if (fabs(x) < 0.000015)
        x = 0;
    if (fabs(x) >= 32768) {
        // Large values as integers; beyond the 32-bit range clamped to it.
        if (fabs(x) > 2147483647.0) {
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%f", 2147483647.0);
            x = x < 0 ? -2147483647.0 : 2147483647.0;
        }
        digits = 0;
    }
    return pdfw_format_number(target, x, digits);
}

char *pdfw_format_fixed(char *target, double value, int decimals)
{
    if (!isfinite(value))
        value = 0;
    // Room for any double in fixed notation is bounded by the caller's area;
    // values beyond the 32-bit range do not occur in page geometry.
    if (value > 1e15)
        value = 1e15;
    if (value < -1e15)
        value = -1e15;
    char area[64];
    auto result = std::to_chars(area, area + sizeof area - 1, value, std::chars_format::fixed, decimals);
    size_t n = result.ec == std::errc() ? static_cast<size_t>(result.ptr - area) : 0;
    area[n] = 0;  // to_chars does not end the text; the sign test below reads up to the end
    const char *start = area;
    if (n > 1 && area[0] == '-' && strspn(area + 1, "0.") == n - 1) {
        ++start;  // zero has no sign ("-0.000000" from -0.0 or a tiny negative value)
        --n;
    }
    memcpy(target, start, n);
    target[n] = 0;
    return target + n;
}

int pdfw_vsprintf(pdfw_context *ctx, char *target, size_t size, const char *format, va_list values)
{
    Sink sink {target, size};
    if (!format) {
        sink.finish();
        return 0;
    }
    char number[80];
    for (const char *f = format; *f; ++f) {
        if (*f != '%') {
            sink.put(*f);
            continue;
        }
        ++f;
        char fill = ' ';
        if (*f == '0') {
            fill = '0';
            ++f;
        }
        int width = 0;
        while (*f >= '0' && *f <= '9') {
            if (width < 1000)
                width = width * 10 + (*f - '0');
            ++f;
        }
        int longs = 0;  // "l" reads a long, "ll" a long long
        while (*f == 'l' && longs < 2) {
            ++longs;
            ++f;
        }
        switch (*f) {
        case '%':
            sink.put('%');
            break;
        case 'c':
            sink.put(static_cast<char>(va_arg(values, int)));
            break;
        case 'd': {
            int64_t v = longs == 2 ? va_arg(values, long long)
                : longs == 1       ? va_arg(values, long)
                                   : va_arg(values, int);
            char *end = pdfw_format_integer(number, v, width, fill, 10);
            sink.put(number, static_cast<size_t>(end - number));
            break;
        }
        case 'X': {
            uint64_t v = longs == 2 ? static_cast<unsigned long long>(va_arg(values, long long))
                : longs == 1        ? static_cast<unsigned long>(va_arg(values, long))
                                    : static_cast<unsigned int>(va_arg(values, int));
            char *end = pdfw_format_integer(number, static_cast<int64_t>(v), width, fill, 16);
            sink.put(number, static_cast<size_t>(end - number));
            break;
        }
        case 'f': {
            char *end = pdfw_format_real(ctx, number, va_arg(values, double));
            sink.put(number, static_cast<size_t>(end - number));
            break;
        }
        case 's': {
            const char *s = va_arg(values, const char *);
            if (s)
                sink.put(s, strlen(s));
            break;
        }
        case 0:
            // A "%" at the very end: nothing to convert.
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "incomplete conversion");
            sink.finish();
            return static_cast<int>(sink.length);
        default:
            if (longs > 0)
                (void)va_arg(values, long);
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "unknown conversion");
            break;
        }
    }
    sink.finish();
    return static_cast<int>(sink.length);
}

}  // extern "C"

// The names of the colour-space codes, written by the colours of a content
// stream and by image dictionaries alike.
extern "C" {
const char *const PDFW_COLORSPACE_NAMES[10] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray",    "CalRGB",
                                               "Lab",        "Indexed",   "Pattern",    "Separation", "Invalid_CS"};
}

// ---- texts ----------------------------------------------------------------------

bool pdfw_equal_ignoring_case(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return *a == *b;
}

// ---- stored information texts ------------------------------------------------

bool pdfw_counted_info_value(const char *value, const unsigned char **bytes, size_t *count)
{
    const unsigned char *v = reinterpret_cast<const unsigned char *>(value);
    bool zero = false;
    for (int i = 0; i < 4 && !zero; ++i)
        zero = v[i] == 0;
    if (!zero || v[4] != 0xFE || v[5] != 0xFF)
        return false;
    uint32_t n;
    memcpy(&n, v, 4);
    *bytes = v + 4;
    *count = n;
    return true;
}

extern "C" {

void pdfw_info_value_bytes(const char *value, const unsigned char **bytes, size_t *count)
{
    *bytes = nullptr;
    *count = 0;
    if (!value)
        return;
    if (!pdfw_counted_info_value(value, bytes, count)) {
        *bytes = reinterpret_cast<const unsigned char *>(value);
        *count = strlen(value);
    }
}

}  // extern "C"
