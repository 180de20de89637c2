// Splitting one fuzz input into the values a target needs: small numbers
// from its first bytes, then strings separated by a marker byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) { }

    // The next byte, 0 when none is left.
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16()
    {
        uint16_t high = byte();
        return static_cast<uint16_t>(high << 8 | byte());
    }
    // Bytes up to the next `separator` (consumed, not returned) or the end,
    // at most `limit` of them.
    std::string text(uint8_t separator, size_t limit = 4096)
    {
        std::string s;
        while (pos_ < size_ && data_[pos_] != separator && s.size() < limit)
            s += static_cast<char>(data_[pos_++]);
        if (pos_ < size_ && data_[pos_] == separator)
            ++pos_;
        return s;
    }
    // Everything that is left.
    std::string rest()
    {
        std::string s(reinterpret_cast<const char *>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return s;
    }
    size_t left() const { return size_ - pos_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzz
