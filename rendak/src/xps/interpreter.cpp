// interpreter.cpp - the package of an XPS document opened, and its
// structure read: the FixedDocumentSequence, its FixedDocuments and the
// list of their pages.
#include "interpreter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document_limits.h"
#include "package/part_checks.h"
#include "package/obfuscated_font.h"
#include "package/part_names.h"
#include "package/xps_markup.h"
#include "values.h"

namespace rendak {

namespace {

bool read_whole_file(const std::string &path, std::string &data, std::string &error)
{
    // Opening with O_CLOEXEC keeps the descriptor out of any program the process later executes,
    // and O_NOCTTY stops a terminal device from becoming the controlling terminal if such a path
    // is given.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // Directories, pipes and devices are refused, as is anything above 1 << 30 bytes (1 GiB). The
    // size is checked before it drives the single resize of `data`.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > (uint64_t(1) << 30)) {
        ::close(fd);
        error = path + " is not a regular file of at most 1 GiB";
        return false;
    }
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read() may return fewer bytes than asked. EINTR is retried, and an error or an early end of
    // file (the file shrank after fstat) stops the loop.
    while (got < data.size()) {
        ssize_t k = ::read(fd, &data[got], data.size() - got);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        got += static_cast<size_t>(k);
    }
    ::close(fd);
    // A short count means the file changed or failed mid-read, so the partly filled buffer is
    // reported as an error rather than used.
    if (got != data.size()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

XpsInterpreter::XpsInterpreter() = default;
XpsInterpreter::~XpsInterpreter() = default;

// The whole file is handed to the package, then every part gets a slot keyed by its lower-case
// name without a leading slash. For example, "/Documents/1/Pages/1.FPage" becomes
// "documents/1/pages/1.fpage", which is the form read_part() looks up.
bool XpsInterpreter::open(const std::string &input, const PackageLimits &limits, std::string &error)
{
    std::string file;
    if (!read_whole_file(input, file, error) || !package_.open(std::move(file), limits, error))
        return false;
    for (size_t i = 0; i < package_.size(); ++i) {
        std::string key = lower(package_.name(i));
        if (!key.empty() && key[0] == '/')
            key.erase(0, 1);
        PartSlot slot;
        slot.index = i;
        slots_.emplace(std::move(key), slot);  // of names that differ in case only, the first counts
    }
    return load_structure(error);
}

// Setting held_parts_ makes read_part() serve bytes from held_ instead of the archive, and makes
// check_unread_parts() return at once.
bool XpsInterpreter::open_parts(std::vector<PackagePart> parts, std::string &error)
{
    held_parts_ = true;
    for (PackagePart &p : parts) {
        std::string key = lower(p.name);
        if (!key.empty() && key[0] == '/')
            key.erase(0, 1);
        if (slots_.count(key) != 0)
            continue;  // of names that differ in case only, the first counts
        // Fonts (restored when obfuscated) and images are checked before use.
        deobfuscate_font(p.name, p.data);
        if (!check_part(p.name, p.data, error))
            return false;
        PartSlot slot;
        slot.index = held_.size();
        slot.checked = true;
        held_.push_back(std::move(p.data));
        slots_.emplace(std::move(key), slot);
    }
    return load_structure(error);
}

// The chain from package relationships to sequence, documents and page names is followed in order.
// Any missing or malformed link fails the open, and pages_ ends up holding lower-case part names
// resolved against their referring parts.
bool XpsInterpreter::load_structure(std::string &error)
{
    std::string e, rels_data;
    if (!read_part("_rels/.rels", rels_data, e)) {
        // An empty `e` after a false read_part() means the part is absent, not damaged, so a
        // generic message is used instead.
        error = e.empty() ? "not an XPS package (no package relationships)" : e;
        return false;
    }
    std::unique_ptr<XmlNode> rels = parse_xml(markup_as_utf8(rels_data), e);
    // Swapping with an empty string releases the buffer's capacity, which clear() need not do.
    std::string().swap(rels_data);
    if (!rels) {
        error = "the package relationships cannot be read: " + e;
        return false;
    }
    std::string seq_name;
    // The first relationship whose Type ends in "/fixedrepresentation" wins. Its Target is
    // resolved from the package root.
    for (const auto &rel : rels->children) {
        const std::string *type = rel->is_text ? nullptr : rel->attr("Type");
        const std::string *target = rel->is_text ? nullptr : rel->attr("Target");
        const std::string suffix = "/fixedrepresentation";
        if (type != nullptr && target != nullptr && type->size() >= suffix.size() &&
            type->compare(type->size() - suffix.size(), suffix.size(), suffix) == 0) {
            seq_name = lower(resolve_part_name("", *target));
            break;
        }
    }
    std::string seq_data;
    // `seq_name` stays empty when no relationship matched, which gives the same error as a missing
    // sequence part.
    if (seq_name.empty() || !read_part(seq_name, seq_data, e)) {
        error = e.empty() ? "not an XPS package (no FixedDocumentSequence)" : e;
        return false;
    }
    std::unique_ptr<XmlNode> seq = parse_markup(seq_data, e);
    std::string().swap(seq_data);
    if (!seq || seq->name != "FixedDocumentSequence") {
        error = seq_name + ": " + (seq ? "not a FixedDocumentSequence" : e);
        return false;
    }
    for (const auto &ref : seq->children) {
        if (ref->is_text || ref->name != "DocumentReference")
            continue;
        const std::string *source = ref->attr("Source");
        if (source == nullptr) {
            error = seq_name + ": a DocumentReference without Source";
            return false;
        }
        // Source is resolved relative to the sequence part, and page Sources are resolved relative
        // to their document.
        const std::string doc_name = lower(resolve_part_name(seq_name, *source));
        std::string doc_data;
        if (!read_part(doc_name, doc_data, e)) {
            error = e.empty() ? "the FixedDocument " + doc_name + " is missing" : e;
            return false;
        }
        std::unique_ptr<XmlNode> doc = parse_markup(doc_data, e);
        std::string().swap(doc_data);
        if (!doc || doc->name != "FixedDocument") {
            error = doc_name + ": " + (doc ? "not a FixedDocument" : e);
            return false;
        }
        for (const auto &page : doc->children) {
            if (page->is_text || page->name != "PageContent")
                continue;
            const std::string *page_source = page->attr("Source");
            if (page_source == nullptr) {
                error = doc_name + ": a PageContent without Source";
                return false;
            }
            // The limit is tested before each push, so pages_ never holds more than kMaxPages
            // names.
            if (pages_.size() >= kMaxPages) {
                error = "more than " + std::to_string(kMaxPages) + " pages";
                return false;
            }
            pages_.push_back(lower(resolve_part_name(doc_name, *page_source)));
        }
    }
    if (pages_.empty()) {
        error = "the document has no pages";
        return false;
    }
    return true;
}

}  // namespace rendak
