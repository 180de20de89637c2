// The standard security handler a PDF file is encrypted with: revision 3
// (V 2), RC4 with a 40-bit or 128-bit key.
#ifndef RENDAK_DEVICE_PDF_SECURITY_H
#define RENDAK_DEVICE_PDF_SECURITY_H

#include <cstdint>
#include <string>

namespace rendak {

struct PdfSecurity {
    bool enabled = false;
    int key_bits = 128;  // 40 or 128
    int32_t p = 0;  // the P entry (see permission_value)
    std::string owner_password;
    std::string user_password;
};

}  // namespace rendak

#endif
