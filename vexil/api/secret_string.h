// secret_string.h - a password held in memory.  Its bytes are overwritten
// with zeros before the memory holding them is given back, and it is never
// copied; a secret may be absent (a null password), which is not the same
// as an empty one.  Internal to vexil.
#ifndef VEXIL_SECRET_STRING_H
#define VEXIL_SECRET_STRING_H

#include <cstddef>
#include <string>

namespace vexil {

class SecretString {
public:
    SecretString() = default;
    ~SecretString() { clear(); }
    SecretString(const SecretString &) = delete;
    SecretString &operator=(const SecretString &) = delete;

    // Holds a copy of text (null: absent); the text held before is wiped.
    void assign(const char *text)
    {
        std::string copy;
        if (text)
            copy = text;
        clear();
        value_.swap(copy);  // copy now holds the wiped buffer and releases it
        present_ = text != nullptr;
    }

    // Wipes the text and leaves the secret absent.
    void clear()
    {
        // Written through a volatile pointer so the stores are not dropped
        // as dead before the buffer is released.
        volatile char *bytes = &value_[0];
        for (std::size_t i = 0; i < value_.size(); ++i)
            bytes[i] = 0;
        value_.clear();
        present_ = false;
    }

    // The text, or null when absent.
    const char *get() const { return present_ ? value_.c_str() : nullptr; }

private:
    std::string value_;
    bool present_ = false;
};

}  // namespace vexil

#endif
