// PDF name bodies, the resource configuration (categories, the resource
// file) and encoding files.

#include "pdfw_metrics.h"

#include <string.h>

#include "pdfw_internal.h"

namespace {

bool name_needs_escape(unsigned char c) { return c < 33 || c > 126 || strchr("()<>[]{}/%#", c) != nullptr; }

} // namespace

extern "C" {

void pdfw_write_name(pdfw_context *ctx, const void *bytes, size_t length)
{
    if (!pdfw_live(ctx) || !bytes)
        return;
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    char chunk[384];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = in[i];
        if (used + 3 > sizeof chunk) {
            pdfw_write(ctx, chunk, used);
            used = 0;
        }
        if (name_needs_escape(c)) {
            chunk[used++] = '#';
            chunk[used++] = digits[c >> 4];
            chunk[used++] = digits[c & 15];
        } else {
            chunk[used++] = static_cast<char>(c);
        }
    }
    if (used)
        pdfw_write(ctx, chunk, used);
}

} // extern "C"
