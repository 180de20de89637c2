#include "xps_fixups.h"

#include <cstring>

namespace rendak {

namespace {

bool ends_with_nocase(const std::string &s, const char *suffix)
{
    size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// "-1", "-1.", "-1.000", with blanks around.
bool is_minus_one(const std::string &v)
{
    size_t i = 0, n = v.size();
    while (i < n && is_space(v[i]))
        ++i;
    while (n > i && is_space(v[n - 1]))
        --n;
    if (n - i < 2 || v[i] != '-' || v[i + 1] != '1')
        return false;
    i += 2;
    if (i == n)
        return true;
    if (v[i] != '.')
        return false;
    for (++i; i < n; ++i)
        if (v[i] != '0')
            return false;
    return true;
}

}  // namespace

int fix_glyph_origins(const std::string &part_name, std::string &data)
{
    if (!ends_with_nocase(part_name, ".fpage"))
        return 0;
    static const char *const names[] = {"OriginX", "OriginY"};
    int fixed = 0;
    for (const char *name : names) {
        const size_t len = std::strlen(name);
        size_t pos = 0;
        while ((pos = data.find(name, pos)) != std::string::npos) {
            size_t p = pos + len;
            // An attribute name stands alone: blank before it, '=' after it.
            bool alone = pos > 0 && is_space(data[pos - 1]);
            while (p < data.size() && is_space(data[p]))
                ++p;
            if (!alone || p >= data.size() || data[p] != '=') {
                pos += len;
                continue;
            }
            ++p;
            while (p < data.size() && is_space(data[p]))
                ++p;
            if (p >= data.size() || (data[p] != '"' && data[p] != '\'')) {
                pos += len;
                continue;
            }
            const char quote = data[p];
            size_t end = data.find(quote, p + 1);
            if (end == std::string::npos)
                break;
            if (is_minus_one(data.substr(p + 1, end - p - 1))) {
                static const std::string replacement = "-1.000000000001";
                data.replace(p + 1, end - p - 1, replacement);
                end = p + 1 + replacement.size();
                ++fixed;
            }
            pos = end;
        }
    }
    return fixed;
}

}  // namespace rendak
