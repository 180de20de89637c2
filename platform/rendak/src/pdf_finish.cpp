// pdf_finish.cpp - the final form of the PDF: the pages joined, a classic
// cross-reference table and, when asked for, the standard security handler.
#include "pdf_finish.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/random.h>

#include <exception>
#include <memory>
#include <random>
#include <vector>

namespace rendak {

namespace {

// Two uppercase hex digits per byte, high half first; byte 0x3A becomes "3A".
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

// getrandom may return fewer bytes than asked, so it loops. On an error or a zero return, the
// remaining bytes come from std::random_device, one byte taken from each call.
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

// Info, warnings and errors all go to qpdf's discard sink, so nothing is printed.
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
std::string security_template(const PdfSecurity &s, const std::string &id1)
{
    // 40 bits gives a 5-byte key and 128 bits a 16-byte key. Any other value is rejected before
    // this is called.
    const int key_bytes = s.key_bits / 8;
    std::string o, u;
    // O and U are computed for V 2, R 3 and the same id1 that goes in the trailer /ID. A reader
    // derives the key from the first ID, so the two must match.
    QPDF::compute_encryption_O_U(s.user_password.c_str(), s.owner_password.c_str(), 2, 3, key_bytes, s.p, true, id1, o,
                                 u);
    std::string pdf = "%PDF-1.4\n";
    // Byte offsets of objects 1 to 3 for the xref table; off[0] is not used.
    size_t off[4];
    off[1] = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    off[2] = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    off[3] = pdf.size();
    pdf += "3 0 obj\n<< /Filter /Standard /V 2 /R 3 /Length " + std::to_string(s.key_bits) + " /P " +
        std::to_string(s.p) + " /O <" + hex(o) + "> /U <" + hex(u) + "> >>\nendobj\n";
    size_t xref = pdf.size();
    // Each xref entry must be exactly 20 bytes. "%010zu 00000 n \n" gives 10 + 1 + 5 + 1 + 1 + 1 +
    // 1, the same length as the free entry.
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 1; i <= 3; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[i]);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 4 /Root 1 0 R /Encrypt 3 0 R /ID [<" + hex(id1) + "> <" + hex(id1) +
        ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

// The first part is opened as the output document, and the pages of the later parts are appended
// to it.
bool finish_pdf(const std::vector<std::string> &parts, const PdfSecurity &security, FILE *out, std::string &error)
{
    if (parts.empty()) {
        error = "no pages";
        return false;
    }
    try {
        QPDF doc;
        doc.setLogger(quiet_logger());
        doc.setSuppressWarnings(true);
        doc.processMemoryFile("rendered pages", parts[0].data(), parts[0].size());
        // Pages drawn in separate parts are copied after the first part's.
        std::vector<std::unique_ptr<QPDF>> others;
        QPDFPageDocumentHelper pages(doc);
        for (size_t i = 1; i < parts.size(); ++i) {
            others.emplace_back(new QPDF);
            QPDF &part = *others.back();
            part.setLogger(quiet_logger());
            part.setSuppressWarnings(true);
            part.processMemoryFile("rendered pages", parts[i].data(), parts[i].size());
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(part).getAllPages())
                pages.addPage(page, false);
        }

        std::unique_ptr<QPDF> tmpl;
        std::string tmpl_bytes;
        if (security.enabled) {
            // Only checked after the pages are merged; an unsupported length fails before anything
            // is written.
            if (security.key_bits != 40 && security.key_bits != 128) {
                error = "unsupported key length";
                return false;
            }
            tmpl_bytes = security_template(security, random_bytes(16));
            tmpl.reset(new QPDF);
            tmpl->setLogger(quiet_logger());
            tmpl->setSuppressWarnings(true);
            // The template is opened with the owner password, or with the user password when the
            // owner password is empty, so qpdf can read its encryption dictionary.
            const std::string &pw = security.owner_password.empty() ? security.user_password : security.owner_password;
            tmpl->processMemoryFile("security parameters", tmpl_bytes.data(), tmpl_bytes.size(), pw.c_str());
        }

        QPDFWriter writer(doc);
        // false leaves `out` open for the caller.
        writer.setOutputFile("output", out, false);
        // These settings give no object streams, no linearization and no QDF. Streams are
        // compressed where qpdf compresses them, and existing filters are kept as they are.
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setCompressStreams(true);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setLinearization(false);
        writer.setQDFMode(false);
        if (tmpl)
            writer.copyEncryptionParameters(*tmpl);
        writer.write();
    } catch (std::exception &e) {
        // qpdf's messages name objects and offsets, never passwords.
        error = std::string("cannot write the PDF: ") + e.what();
        return false;
    } catch (...) {
        error = "cannot write the PDF";
        return false;
    }
    // Buffered write errors may only show once the stream is flushed.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        error = "cannot write the PDF (disk full?)";
        return false;
    }
    return true;
}

}  // namespace rendak
