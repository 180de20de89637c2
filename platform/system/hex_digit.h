// hex_digit.h - the value of a hexadecimal digit.
//
// Only '0'..'9', 'A'..'F' and 'a'..'f' are digits, whatever the locale.
#pragma once

namespace platform::system {

// The value (0..15) of the hexadecimal digit `c`, or -1 when `c` is none.
// Takes a char or an unsigned char alike.
inline int HexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace platform::system
