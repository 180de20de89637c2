#include "package_file.h"

#include "part_checks.h"
#include "xps_fixups.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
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
    size_t i = d.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n'))
        ++i;
    return i < d.size() && d[i] == '<';
}

std::string lower(std::string s)
{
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
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + " is not a regular file";
        return false;
    }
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
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "odttf";
}

}  // namespace

PackageFile::~PackageFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_dir_.empty()) {
        ::unlink(path_.c_str());
        ::rmdir(temp_dir_.c_str());
    }
}

bool PackageFile::create_backing(std::string &error)
{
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
    std::string dir = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/rendak-XXXXXX";
    std::vector<char> buf(dir.begin(), dir.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        error = std::string("cannot create a temporary folder: ") + std::strerror(errno);
        return false;
    }
    temp_dir_ = buf.data();
    path_ = temp_dir_ + "/package.xps";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool PackageFile::load(const std::string &input, const PackageLimits &limits, std::string &error)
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
    bool ok = read_package(
        reinterpret_cast<const unsigned char *>(data.data()), data.size(), limits,
        [&](PackagePart &&part) {
            deobfuscate_font(part.name, part.data);
            if (!check_part(part.name, part.data, error))
                return false;
            if (is_fixed_page(part.name)) {
                content_bytes_ += part.data.size();
                pages.push_back(std::move(part));
                return true;
            }
            if (looks_like_markup(part.data)) {
                markup[lower(part.name)] = part.data;
            } else {
                std::pair<double, double> size;
                if (image_extent(part.data, size.first, size.second))
                    images[lower(part.name)] = size;
            }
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
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        fix_glyph_origins(pages[i].name, pages[i].data);
        if (!fix_fixed_page(pages[i].name, pages[i].data, lookup, error, image_size) ||
            !writer.add(pages[i].name, pages[i].data)) {
            if (error.empty())
                error = writer.error();
            ok = false;
        }
        std::string().swap(pages[i].data);
    }
    if (ok && !writer.finish()) {
        error = writer.error();
        ok = false;
    }
    if (!ok)
        error = input + ": " + error;
    return ok;
}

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
    return true;
}

}  // namespace rendak
