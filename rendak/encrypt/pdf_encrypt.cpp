// pdf_encrypt.cpp - the module rendak-encrypt.so: a PDF rewritten by qpdf with
// the standard security handler (revision 3, RC4), loaded by the helper only
// for the conversions that ask for encryption (see pdf_finish.h).
#include "pdf_encrypt.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/random.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>

namespace {

// The parameters that security_template writes into the template; `key_bits` is already checked to
// be 40 or 128.
struct Security {
    int key_bits;
    int32_t p;
    std::string owner_password;
    std::string user_password;
};

// Two uppercase digits per byte, high half first, so byte 0x3C becomes "3C". Used for the O, U and
// ID strings of the template.
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        r.push_back(digits[c >> 4]);
        r.push_back(digits[c & 15]);
    }
    return r;
}

// getrandom may return fewer bytes than asked, so it is called again for the rest. After an error
// or a zero return, the remaining bytes come from std::random_device, one value per byte, cut to a
// char.
std::string random_bytes(size_t n)
{
    std::string r(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t k = getrandom(&r[got], n - got, 0);
        if (k <= 0)
            break;
        got += static_cast<size_t>(k);
    }
    if (got < n) {
        std::random_device rd;
        for (size_t i = got; i < n; ++i)
            r[i] = static_cast<char>(rd());
    }
    return r;
}

// Info, warnings and errors all go to the discard sink, so qpdf prints nothing on the helper's
// output.
std::shared_ptr<QPDFLogger> quiet_logger()
{
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    return logger;
}

// A one-object-tree PDF whose encryption dictionary holds the wanted
// parameters.  QPDFWriter copies the parameters from it: this is the way to
// get revision 3 with a 40-bit key, which its direct setters do not offer.
std::string security_template(const Security &s, const std::string &id1)
{
    // 40 bits gives 5 bytes and 128 bits gives 16.
    const int key_bytes = s.key_bits / 8;
    std::string o, u;
    // O and U are computed for V 2, R 3 with metadata encrypted, against `id1`. The trailer
    // repeats that same ID, so the password given when the template is opened matches U.
    QPDF::compute_encryption_O_U(s.user_password.c_str(), s.owner_password.c_str(), 2, 3, key_bytes, s.p, true, id1, o,
                                 u);
    std::string pdf = "%PDF-1.4\n";
    // off[i] is the byte offset of object i for the xref table; off[0] is not used.
    size_t off[4];
    off[1] = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    off[2] = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    off[3] = pdf.size();
    pdf += "3 0 obj\n<< /Filter /Standard /V 2 /R 3 /Length " + std::to_string(s.key_bits) + " /P " +
        std::to_string(s.p) + " /O <" + hex(o) + "> /U <" + hex(u) + "> >>\nendobj\n";
    size_t xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 1; i <= 3; ++i) {
        char line[32];
        // Each xref entry is exactly 20 bytes: a ten-digit offset, a space, generation 00000, a
        // space, n, a space and a newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[i]);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R /Encrypt 3 0 R /ID [<" + hex(id1) + "> <" + hex(id1) +
        ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void set_error(char *error, size_t size, const std::string &message)
{
    if (size == 0)
        return;
    // Copies at most size - 1 bytes and always ends with a terminator.
    const size_t n = std::min(size - 1, message.size());
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
}

}  // namespace

extern "C" RENDAK_ENCRYPT_EXPORT int rendak_encrypt_pdf(const char *pdf, size_t size, int key_bits, int32_t p,
                                                        const char *owner_password, const char *user_password,
                                                        FILE *out, char *error, size_t error_size)
{
    try {
        if (key_bits != 40 && key_bits != 128) {
            set_error(error, error_size, "unsupported key length");
            return 0;
        }
        const Security s {key_bits, p, owner_password, user_password};
        QPDF doc;
        doc.setLogger(quiet_logger());
        doc.setSuppressWarnings(true);
        // Input qpdf cannot read throws, and the throw ends up in the catch below.
        doc.processMemoryFile("rendered pages", pdf, size);

        // Each call gets a fresh random 16-byte ID.
        const std::string tmpl_bytes = security_template(s, random_bytes(16));
        QPDF tmpl;
        tmpl.setLogger(quiet_logger());
        tmpl.setSuppressWarnings(true);
        // With an empty owner password the user password opens the template, matching the rule
        // that it then serves as both.
        const std::string &pw = s.owner_password.empty() ? s.user_password : s.owner_password;
        tmpl.processMemoryFile("security parameters", tmpl_bytes.data(), tmpl_bytes.size(), pw.c_str());

        QPDFWriter writer(doc);
        // Writes to the caller's stream; false leaves it open.
        writer.setOutputFile("output", out, false);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setCompressStreams(true);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setLinearization(false);
        writer.setQDFMode(false);
        // The encryption dictionary and the key found when `tmpl` was opened are applied to
        // `doc`'s objects.
        writer.copyEncryptionParameters(tmpl);
        writer.write();
        return 1;
    } catch (std::exception &e) {
        // qpdf's messages name objects and offsets, never passwords.
        set_error(error, error_size, std::string("cannot write the PDF: ") + e.what());
    } catch (...) {
        set_error(error, error_size, "cannot write the PDF");
    }
    // Reached only after a caught exception, with `error` already set.
    return 0;
}
