// pdf_finish.cpp - the final form of the PDF: cairo's file as it is, or, when
// asked for, rewritten with the standard security handler by the module
// that brings libqpdf.
#include "pdf_finish.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pdf_encrypt.h"

namespace rendak {

namespace {

// The folder of the running program, "" when it cannot be told.
std::string program_folder()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path;
    if (n > 0) {
        path.assign(buf, static_cast<size_t>(n));
    } else if (const char *exec = reinterpret_cast<const char *>(getauxval(AT_EXECFN))) {
        path = exec;  // the name the program was started by (absolute when spawned by the library)
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

RendakEncryptPdf *encrypt_function(std::string &error)
{
    static RendakEncryptPdf *function = nullptr;
    if (function != nullptr)
        return function;
    const std::string folder = program_folder();
    if (folder.empty()) {
        error = "cannot find " RENDAK_ENCRYPT_MODULE ", which encrypts PDF files";
        return nullptr;
    }
    void *module = ::dlopen((folder + RENDAK_ENCRYPT_MODULE).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = "cannot load " RENDAK_ENCRYPT_MODULE " beside the program, which encrypts PDF files";
        return nullptr;
    }
    // The module stays loaded until the process ends.
    function = reinterpret_cast<RendakEncryptPdf *>(::dlsym(module, RENDAK_ENCRYPT_SYMBOL));
    if (function == nullptr)
        error = RENDAK_ENCRYPT_MODULE " lacks its entry point";
    return function;
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool is_delimiter(char c)
{
    return is_space(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' ||
        c == '{' || c == '}' || c == '%';
}

struct Cut {
    size_t at, length;
};

// Finds, in the resource dictionary starting at `at` (just after "<<") and
// ending before `end`, the entries whose name comes again later with an
// object reference: cairo's PDF surface lists an image a page draws several
// times once per drawing (a dictionary with duplicate keys, which readers
// take but checkers report).  Adds a cut per entry to drop; false, adding
// none, when the dictionary is not such a list.
bool duplicate_entries(const std::string &pdf, size_t at, size_t end, std::vector<Cut> &cuts)
{
    struct Entry {
        std::string name;
        size_t start, stop;
        bool reference;
    };
    std::vector<Entry> entries;
    size_t i = at;
    auto skip_spaces = [&] {
        while (i < end && is_space(pdf[i]))
            ++i;
    };
    auto number = [&] {
        const size_t from = i;
        while (i < end && pdf[i] >= '0' && pdf[i] <= '9')
            ++i;
        return i > from;
    };
    for (;;) {
        skip_spaces();
        if (i + 1 >= end)
            return false;
        if (pdf.compare(i, 2, ">>") == 0)
            break;
        if (pdf[i] != '/')
            return false;
        Entry e;
        e.start = i++;
        while (i < end && !is_delimiter(pdf[i]))
            ++i;
        e.name = pdf.substr(e.start, i - e.start);
        skip_spaces();
        e.reference = false;
        if (pdf.compare(i, 2, "<<") == 0) {
            int depth = 0;
            while (i + 1 < end) {
                if (pdf.compare(i, 2, "<<") == 0) {
                    ++depth;
                    i += 2;
                } else if (pdf.compare(i, 2, ">>") == 0) {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            if (depth != 0)
                return false;
        } else {
            if (!number())
                return false;
            skip_spaces();
            if (!number())
                return false;
            skip_spaces();
            if (i >= end || pdf[i] != 'R')
                return false;
            ++i;
            e.reference = true;
        }
        e.stop = i;
        entries.push_back(e);
    }
    for (size_t k = 0; k < entries.size(); ++k) {
        if (!entries[k].reference)
            continue;
        for (size_t later = k + 1; later < entries.size(); ++later) {
            if (entries[later].name == entries[k].name) {
                // The entry and the spaces after it go; the last one counts.
                cuts.push_back({entries[k].start, entries[k + 1].start - entries[k].start});
                break;
            }
        }
    }
    return true;
}

// cairo's file with the duplicate entries of its resource dictionaries
// removed and its cross-reference table written again.  False (and `pdf`
// untouched) where the file is not as cairo writes it.
bool without_duplicate_resources(std::string &pdf)
{
    const size_t sx = pdf.rfind("startxref");
    if (sx == std::string::npos)
        return false;
    const size_t xref = std::strtoull(pdf.c_str() + sx + 9, nullptr, 10);
    if (xref >= sx || pdf.compare(xref, 5, "xref\n") != 0)
        return false;
    // The table: subsections of 20-byte lines.
    struct Line {
        size_t at;  // where the line is in the file
        size_t offset;  // the object's offset, for objects in use
        unsigned number;
    };
    std::vector<Line> lines;
    size_t i = xref + 5;
    while (i < sx && pdf.compare(i, 7, "trailer") != 0) {
        const char *head = pdf.c_str() + i;
        char *next = nullptr;
        const unsigned long first = std::strtoul(head, &next, 10);
        const unsigned long count = std::strtoul(next, &next, 10);
        if (next == head)
            return false;
        i = static_cast<size_t>(next - pdf.c_str());
        while (i < sx && is_space(pdf[i]))
            ++i;
        if (count > (sx - i) / 20)
            return false;
        for (unsigned long k = 0; k < count; ++k, i += 20) {
            if (pdf[i + 17] == 'n')
                lines.push_back({i, std::strtoull(pdf.c_str() + i, nullptr, 10), static_cast<unsigned>(first + k)});
        }
    }
    if (i >= sx)
        return false;
    std::vector<Cut> cuts;
    static const char *const kinds[] = {"/XObject", "/Pattern", "/Shading", "/ExtGState", "/Font", "/ColorSpace"};
    for (const Line &l : lines) {
        if (l.offset >= xref)
            return false;
        size_t end = std::min(pdf.find("endobj", l.offset), pdf.find("stream", l.offset));
        if (end == std::string::npos || end > xref)
            return false;
        for (const char *kind : kinds) {
            const size_t n = std::strlen(kind);
            for (size_t at = pdf.find(kind, l.offset); at < end; at = pdf.find(kind, at + n)) {
                size_t j = at + n;
                while (j < end && is_space(pdf[j]))
                    ++j;
                // A dictionary under such a key that is not a list of
                // named objects (a pattern's own shading) stays as it is.
                if (pdf.compare(j, 2, "<<") == 0)
                    duplicate_entries(pdf, j + 2, end, cuts);
            }
        }
    }
    if (cuts.empty())
        return true;
    std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.at < b.at; });
    // The bytes before `at` that go.
    auto removed_before = [&](size_t at) {
        size_t r = 0;
        for (const Cut &c : cuts)
            if (c.at < at)
                r += c.length;
        return r;
    };
    std::string out;
    out.reserve(pdf.size());
    size_t from = 0;
    for (const Cut &c : cuts) {
        if (c.at < from)
            return false;
        out.append(pdf, from, c.at - from);
        from = c.at + c.length;
    }
    out.append(pdf, from, xref - from);
    std::string table = pdf.substr(xref, sx - xref);
    for (const Line &l : lines) {
        const size_t moved = l.offset - removed_before(l.offset);
        const std::string head = std::to_string(l.number) + " ";
        if (out.compare(moved, head.size(), head) != 0)
            return false;
        char field[11];
        std::snprintf(field, sizeof field, "%010zu", moved);
        table.replace(l.at - xref, 10, field);
    }
    const size_t new_xref = out.size();
    out += table;
    out += "startxref\n" + std::to_string(new_xref) + "\n%%EOF\n";
    pdf.swap(out);
    return true;
}

}  // namespace

bool finish_pdf(std::string &pdf, const PdfSecurity &security, FILE *out, std::string &error)
{
    if (pdf.compare(0, 5, "%PDF-") != 0) {
        error = "no PDF was drawn";
        return false;
    }
    if (!security.enabled) {
        // cairo's file already has the form wanted: a classic
        // cross-reference table and no object streams.  Its resource
        // dictionaries may name one object twice under one key.
        if (!without_duplicate_resources(pdf)) {
            error = "cannot read the drawn PDF";
            return false;
        }
        if (std::fwrite(pdf.data(), 1, pdf.size(), out) != pdf.size() || std::fflush(out) != 0 || std::ferror(out)) {
            error = "cannot write the PDF (disk full?)";
            return false;
        }
        return true;
    }
    RendakEncryptPdf *encrypt = encrypt_function(error);
    if (encrypt == nullptr)
        return false;
    char message[512] = "";
    if (!encrypt(pdf.data(), pdf.size(), security.key_bits, security.p, security.owner_password.c_str(),
                 security.user_password.c_str(), out, message, sizeof message)) {
        error = message[0] != '\0' ? message : "cannot write the PDF";
        return false;
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        error = "cannot write the PDF (disk full?)";
        return false;
    }
    return true;
}

}  // namespace rendak
