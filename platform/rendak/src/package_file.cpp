// package_file.cpp - the repacked XPS package, held where the XPS parser can open it by
// name.
#include "package_file.h"

#include "package_stream.h"
#include "part_checks.h"
#include "part_names.h"
#include "xml_tree.h"
#include "xps_fixups.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rendak {

namespace {

// XML parts (resource dictionaries among them): markup after an optional
// byte order mark and blanks.
bool looks_like_markup(const std::string &d)
{
    // compare() on data shorter than three bytes compares what is there and differs, so i stays 0.
    // For example, a byte order mark, two spaces, then "<a/>" gives i = 3, then 5, and then '<' is
    // found.
    size_t i = d.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n'))
        ++i;
    // Data that is empty or made only of blanks is not markup.
    return i < d.size() && d[i] == '<';
}

std::string lower(std::string s)
{
    // Only ASCII letters change; every other byte, UTF-8 included, is kept as it is.
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool read_file(const std::string &path, std::string &data, std::string &error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // The buffer is sized from st_size, so only regular files are read; pipes and devices are
    // refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + " is not a regular file";
        return false;
    }
    // The size limit is checked before anything is allocated.
    if (static_cast<uint64_t>(st.st_size) > kMaxInputBytes) {
        ::close(fd);
        error = path + " is too large";
        return false;
    }
    data.clear();
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t k = ::read(fd, &data[got], data.size() - got);
        // A read interrupted by a signal is retried. A zero count means the file became shorter
        // than st_size; the loop stops and the size check below reports the error.
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        got += static_cast<size_t>(k);
    }
    ::close(fd);
    if (got != data.size()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool named_as_font(const std::string &name)
{
    // Only the text after the last dot counts: "a/B.TTF" gives "ttf" and true, and a name with no
    // dot gives false.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "odttf";
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A part name (lower case, without the leading slash) from a URI in the
// markup of part `base`, as the maps of parts here are keyed.
std::string resolve(const std::string &base, const std::string &uri) { return lower(resolve_part_name(base, uri)); }

// The local name of an element or attribute ("x:Key" -> "Key").
std::string local_name(const std::string &name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The pages of each document named by the package's structure: the start
// part of the relationships, its DocumentReferences, their PageContents.
bool read_structure(const std::map<std::string, std::string> &markup, std::vector<std::vector<std::string>> &docs,
                    std::vector<std::string> &structure)
{
    // A part that is missing or does not parse gives null; the parse error message is dropped.
    auto parse = [&](const std::string &name) -> std::unique_ptr<XmlNode> {
        auto it = markup.find(name);
        if (it == markup.end())
            return nullptr;
        std::string e;
        return parse_xml(it->second, e);
    };
    std::unique_ptr<XmlNode> rels = parse("_rels/.rels");
    if (!rels)
        return false;
    std::string seq_name;
    // The first relationship whose Type ends in "/fixedrepresentation" (compared with case) names
    // the sequence, and its Target is resolved from the package root.
    for (const auto &rel : rels->children) {
        const std::string *type = rel->is_text ? nullptr : rel->attr("Type");
        const std::string *target = rel->is_text ? nullptr : rel->attr("Target");
        const std::string suffix = "/fixedrepresentation";
        if (type != nullptr && target != nullptr && type->size() >= suffix.size() &&
            type->compare(type->size() - suffix.size(), suffix.size(), suffix) == 0) {
            seq_name = resolve("", *target);
            break;
        }
    }
    std::unique_ptr<XmlNode> seq = seq_name.empty() ? nullptr : parse(seq_name);
    if (!seq)
        return false;
    // structure lists the sequence first, then each document it references, in order.
    structure.push_back(seq_name);
    for (const auto &ref : seq->children) {
        if (ref->is_text || local_name(ref->name) != "DocumentReference")
            continue;
        const std::string *source = ref->attr("Source");
        // A reference without Source makes the whole structure fail; load() then clears
        // documents_.
        if (source == nullptr)
            return false;
        const std::string doc_name = resolve(seq_name, *source);
        std::unique_ptr<XmlNode> doc = parse(doc_name);
        if (!doc)
            return false;
        structure.push_back(doc_name);
        // A document without any PageContent still gets an empty list, so documents keep their
        // positions.
        docs.emplace_back();
        for (const auto &page : doc->children) {
            if (page->is_text || local_name(page->name) != "PageContent")
                continue;
            const std::string *page_source = page->attr("Source");
            if (page_source == nullptr)
                return false;
            docs.back().push_back(resolve(doc_name, *page_source));
        }
    }
    return true;
}

// Calls `take` with the value of every attribute `attr` (with any prefix)
// in the markup `data`.
template <typename Take> void for_each_attribute(const std::string &data, const std::string &attr, Take take)
{
    // The markup is scanned as text, without being parsed.
    size_t pos = 0;
    while ((pos = data.find(attr, pos)) != std::string::npos) {
        const size_t start = pos;
        pos += attr.size();
        // The name must follow a blank or a prefix colon, so searching for "Source" skips
        // "ImageSource". A longer name such as "SourceX" fails the '=' test below.
        if (start == 0 || (data[start - 1] != ':' && !is_blank(data[start - 1])))
            continue;
        size_t p = pos;
        while (p < data.size() && is_blank(data[p]))
            ++p;
        if (p >= data.size() || data[p] != '=')
            continue;
        ++p;
        while (p < data.size() && is_blank(data[p]))
            ++p;
        if (p >= data.size() || (data[p] != '"' && data[p] != '\''))
            continue;
        // The value ends at the next quote of the same kind. If that quote is missing, the rest of
        // the data is not scanned. Values are passed on without decoding entities.
        const size_t end = data.find(data[p], p + 1);
        if (end == std::string::npos)
            return;
        take(data.substr(p + 1, end - p - 1), start);
        pos = end + 1;
    }
}

// The parts a rewritten page reads, in the order the parser meets them.
std::vector<std::string> page_references(const std::string &page, const std::string &data)
{
    std::vector<std::pair<size_t, std::string>> found;
    for (const char *attr : {"FontUri", "ImageSource", "Source"}) {
        for_each_attribute(data, attr, [&](const std::string &value, size_t at) {
            // Values that are empty or start with '{' are skipped; they name no part.
            if (!value.empty() && value[0] != '{')
                found.emplace_back(at, resolve(page, value));
        });
    }
    // Sorting by the attribute's offset puts references in document order. Duplicates stay, and
    // the later placement skips them.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto &f : found)
        names.push_back(std::move(f.second));
    return names;
}

// The resource keys that reach the parser from a page: those its
// dictionaries (and the remote dictionaries they name) define, and those
// it uses.
std::vector<std::string> page_resource_keys(const std::string &page, const std::string &data,
                                            const std::map<std::string, std::string> &markup)
{
    std::set<std::string> keys;
    // A page with neither word gets no keys, so load() records nothing for it.
    if (data.find("ResourceDictionary") == std::string::npos && data.find("StaticResource") == std::string::npos)
        return {};
    auto defined = [&](const std::string &markup_text) {
        for_each_attribute(markup_text, "Key", [&](const std::string &key, size_t) { keys.insert(key); });
    };
    defined(data);
    // A Source whose resolved part is markup containing a ResourceDictionary adds that
    // dictionary's Key values. Image and font sources are not in markup and add nothing.
    for_each_attribute(data, "Source", [&](const std::string &value, size_t) {
        auto it = markup.find(resolve(page, value));
        if (it != markup.end() && it->second.find("ResourceDictionary") != std::string::npos)
            defined(it->second);
    });
    size_t pos = 0;
    const std::string word = "StaticResource";
    // After each StaticResource, blanks are skipped and the key runs to '}', a blank or a quote:
    // "{StaticResource Brush1}" gives "Brush1".
    while ((pos = data.find(word, pos)) != std::string::npos) {
        pos += word.size();
        size_t p = pos;
        while (p < data.size() && is_blank(data[p]))
            ++p;
        size_t q = p;
        while (q < data.size() && data[q] != '}' && !is_blank(data[q]) && data[q] != '"' && data[q] != '\'')
            ++q;
        if (q > p)
            keys.insert(data.substr(p, q - p));
    }
    // Anything that mentions resources counts, even without a key found.
    if (keys.empty())
        keys.insert(std::string());
    // The keys come back sorted and without duplicates. A page that mentions resources but has no
    // key found gets the single key "", so it still has an entry.
    return std::vector<std::string>(keys.begin(), keys.end());
}

}  // namespace

PackageFile::~PackageFile()
{
    // The view refers into the mapping, so it is dropped before the mapping is removed.
    view_.reset();
    if (map_ != nullptr)
        ::munmap(map_, map_size_);
    if (fd_ >= 0)
        ::close(fd_);
    // Only the fallback backing exists on disk; the memfd backing has nothing to remove.
    if (!temp_dir_.empty()) {
        ::unlink(path_.c_str());
        ::rmdir(temp_dir_.c_str());
    }
}

bool PackageFile::create_backing(std::string &error)
{
    // The parser opens the package by name, so the memfd is used only if its /proc/self/fd path
    // can be opened. Otherwise a file in a new private folder is used.
    int fd = memfd_create("rendak-package", MFD_CLOEXEC);
    if (fd >= 0) {
        std::string p = "/proc/self/fd/" + std::to_string(fd);
        int probe = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (probe >= 0) {
            ::close(probe);
            fd_ = fd;
            path_ = p;
            return true;
        }
        ::close(fd);
    }
    const char *tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path.
    std::string dir = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/rendak-XXXXXX";
    std::vector<char> buf(dir.begin(), dir.end());
    buf.push_back('\0');
    // mkdtemp fills in the XXXXXX in place, so it needs a writable copy of the name.
    if (mkdtemp(buf.data()) == nullptr) {
        error = std::string("cannot create a temporary folder: ") + std::strerror(errno);
        return false;
    }
    // temp_dir_ is set before the file is opened, so the destructor removes the folder even when
    // creating the file fails.
    temp_dir_ = buf.data();
    path_ = temp_dir_ + "/package.xps";
    // In the new folder the file is created exclusively, readable only by the owner, and not
    // through a link.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool PackageFile::load(const std::string &input, const PackageLimits &limits, std::string &error, BitmapScale bitmap)
{
    std::string data;
    if (!read_file(input, data, error))
        return false;
    if (!create_backing(error))
        return false;
    StoredZipWriter writer(fd_);
    // Fixed pages are rewritten once every part is known (they may use
    // resource dictionaries stored after them); markup parts are kept for that.
    std::vector<PackagePart> pages;
    std::map<std::string, std::string> markup;
    std::map<std::string, std::pair<double, double>> images;  // size in 1/96 inch
    std::map<std::string, std::pair<int, int>> jpeg_pixels;
    // read_package calls this once per part; returning false stops the read, with error set.
    bool ok = read_package(
        reinterpret_cast<const unsigned char *>(data.data()), data.size(), limits,
        [&](PackagePart &&part) {
            // Fonts are turned back into plain font data before they are checked and recognised.
            deobfuscate_font(part.name, part.data);
            if (!check_part(part.name, part.data, error))
                return false;
            // Fixed pages are held back and written only after rewriting; their size still counts
            // as content.
            if (is_fixed_page(part.name)) {
                content_bytes_ += part.data.size();
                pages.push_back(std::move(part));
                return true;
            }
            // Markup is kept for later lookups. Other parts are measured as images, and when
            // bitmap.x > 0 also for their JPEG pixel size; parts that are not images simply get no
            // entry.
            if (looks_like_markup(part.data)) {
                markup[lower(part.name)] = part.data;
            } else {
                std::pair<double, double> size;
                if (image_extent(part.data, size.first, size.second))
                    images[lower(part.name)] = size;
                std::pair<int, int> pixels;
                if (bitmap.x > 0 && jpeg_pixel_size(part.data, pixels.first, pixels.second))
                    jpeg_pixels[lower(part.name)] = pixels;
            }
            // A part named like a font that does not look like one sets unreadable_fonts_ and
            // counts as content.
            if (looks_like_font(part.data)) {
                fonts_.push_back(part);
            } else {
                content_bytes_ += part.data.size();
                if (named_as_font(part.name))
                    unreadable_fonts_ = true;
            }
            if (!writer.add(part.name, part.data)) {
                error = writer.error();
                return false;
            }
            return true;
        },
        error);
    // The maps are keyed in lower case, so parts are found whatever case a page uses.
    const PartLookup lookup = [&](const std::string &name) -> const std::string * {
        auto it = markup.find(lower(name));
        return it == markup.end() ? nullptr : &it->second;
    };
    const ImageLookup image_size = [&](const std::string &name, double &w, double &h) {
        auto it = images.find(lower(name));
        if (it == images.end())
            return false;
        w = it->second.first;
        h = it->second.second;
        return true;
    };
    std::map<std::string, std::vector<std::string>> uses;  // page -> the parts it reads
    // The loop stops at the first page that fails.
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        fix_glyph_origins(pages[i].name, pages[i].data);
        std::vector<ImageUse> image_uses;
        // Uses are collected only for bitmap output with both scales positive and a page that is
        // markup. Otherwise the page gets no page_jpegs_ entry and its images are decoded at full
        // size.
        const bool uses_known = bitmap.x > 0 && bitmap.y > 0 && looks_like_markup(pages[i].data);
        if (!fix_fixed_page(pages[i].name, pages[i].data, lookup, error, image_size, bitmap,
                            uses_known ? &image_uses : nullptr) ||
            !writer.add(pages[i].name, pages[i].data)) {
            // An empty error means writer.add failed, not fix_fixed_page.
            if (error.empty())
                error = writer.error();
            ok = false;
        }
        const std::string name = lower(pages[i].name);
        if (uses_known && ok) {
            std::vector<JpegNeed> &needs = page_jpegs_[name];
            for (const ImageUse &u : image_uses) {
                auto it = jpeg_pixels.find(lower(u.part));
                if (it == jpeg_pixels.end())
                    continue;
                // Uses with the same pixel size, even from different parts, share one need that
                // keeps the largest scales. For example, two uses of a 4000x3000 JPEG at kx 0.5
                // and 1.25 give one need with kx 1.25.
                JpegNeed *same = nullptr;
                for (JpegNeed &n : needs)
                    if (n.width == it->second.first && n.height == it->second.second)
                        same = &n;
                if (same == nullptr) {
                    needs.push_back(JpegNeed {it->second.first, it->second.second, u.kx, u.ky});
                } else {
                    same->kx = std::max(same->kx, u.kx);
                    same->ky = std::max(same->ky, u.ky);
                }
            }
        }
        // References and keys come from the rewritten markup, which is what the parser will read.
        uses[name] = page_references(name, pages[i].data);
        std::vector<std::string> keys = page_resource_keys(name, pages[i].data, markup);
        if (!keys.empty())
            page_keys_[name] = std::move(keys);
        // Swapping with an empty string frees the page's memory once it is written and scanned.
        std::string().swap(pages[i].data);
    }
    // The archive is completed only after every part, pages included, has been added.
    if (ok && !writer.finish()) {
        error = writer.error();
        ok = false;
    }
    if (ok) {
        std::vector<std::string> structure;
        // If the structure cannot be read, the document list is cleared. Parts already listed in
        // structure are still placed first, and the pages follow in the order they were written.
        if (!read_structure(markup, documents_, structure))
            documents_.clear();
        // The order in which the parser reads: the structure, then each page
        // and the parts it uses, then whatever is left.
        const std::vector<StoredZipWriter::Entry> &entries = writer.entries();
        std::map<std::string, size_t> index;
        // With duplicate lower-cased names, only the first entry is indexed.
        for (size_t i = 0; i < entries.size(); ++i)
            index.emplace(lower(entries[i].name), i);
        std::vector<size_t> order;
        std::vector<bool> placed(entries.size(), false);
        // Unknown names are ignored and each entry is placed at most once, so each entry appears
        // exactly once in order.
        auto place = [&](const std::string &name) {
            auto it = index.find(name);
            if (it != index.end() && !placed[it->second]) {
                placed[it->second] = true;
                order.push_back(it->second);
            }
        };
        place("_rels/.rels");
        for (const std::string &name : structure)
            place(name);
        for (const auto &doc : documents_) {
            for (const std::string &page : doc) {
                place(page);
                auto it = uses.find(page);
                if (it != uses.end())
                    for (const std::string &part : it->second)
                        place(part);
            }
        }
        // Entries no page reaches keep their written order at the end.
        for (size_t i = 0; i < entries.size(); ++i)
            if (!placed[i])
                order.push_back(i);
        ok = map_entries(writer, order, error);
    }
    // Every failure message is prefixed with the input path.
    if (!ok)
        error = input + ": " + error;
    return ok;
}

bool PackageFile::map_entries(const StoredZipWriter &writer, const std::vector<size_t> &order, std::string &error)
{
    // An empty archive, or one too large to map, is not mapped. This is not an error; new_gfile()
    // then opens the file by its path.
    if (writer.size() == 0 || writer.size() > std::numeric_limits<size_t>::max())
        return true;
    void *m = ::mmap(nullptr, static_cast<size_t>(writer.size()), PROT_READ, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED)
        return true;  // the parser reads the file by its path instead
    map_ = m;
    map_size_ = static_cast<size_t>(writer.size());
    std::vector<PackageView::Entry> view;
    view.reserve(order.size());
    for (size_t i : order) {
        const StoredZipWriter::Entry &e = writer.entries()[i];
        // The second value counts the 30-byte fixed ZIP local header plus the entry's name.
        view.push_back(PackageView::Entry {e.offset, static_cast<uint32_t>(30 + e.name.size()), e.size});
    }
    // On allocation failure the mapping stays in map_ and the destructor removes it.
    try {
        view_ = std::make_shared<const PackageView>(static_cast<const unsigned char *>(map_), std::move(view));
    } catch (const std::bad_alloc &) {
        error = "out of memory";
        return false;
    }
    return true;
}

GFile *PackageFile::new_gfile() const
{
    // With a view, the parser reads the mapped archive in the order built above; otherwise it
    // opens the file by path.
    if (view_)
        return package_gfile_new(view_);
    return g_file_new_for_path(path_.c_str());
}

const std::vector<JpegNeed> *PackageFile::page_jpegs(const std::string &page) const
{
    // Keys are lower-cased page names. A page without collected uses gives null, which means every
    // image is decoded at full size.
    auto it = page_jpegs_.find(page);
    return it == page_jpegs_.end() ? nullptr : &it->second;
}

const std::vector<std::string> *PackageFile::page_keys(const std::string &page) const
{
    auto it = page_keys_.find(page);
    return it == page_keys_.end() ? nullptr : &it->second;
}

// The parts are written unchanged, in the given order, and the view keeps that same order.
bool PackageFile::build(const std::vector<PackagePart> &parts, std::string &error)
{
    if (!create_backing(error))
        return false;
    StoredZipWriter writer(fd_);
    for (const PackagePart &p : parts) {
        if (!writer.add(p.name, p.data)) {
            error = writer.error();
            return false;
        }
    }
    if (!writer.finish()) {
        error = writer.error();
        return false;
    }
    std::vector<size_t> order(writer.entries().size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    return map_entries(writer, order, error);
}

}  // namespace rendak
