// The repacked XPS package, held where the XPS parser can open it by name:
// an anonymous memory file reached through /proc/self/fd, or, where that is
// not available, a file in a private temporary folder (mode 0700/0600).
// Either disappears with the object.
#ifndef RENDAK_PACKAGE_FILE_H
#define RENDAK_PACKAGE_FILE_H

#include <string>
#include <vector>

#include "zip_package.h"

namespace rendak {

// Largest XPS file accepted, in bytes.
constexpr uint64_t kMaxInputBytes = uint64_t(1) << 30;

class PackageFile {
public:
    PackageFile() = default;
    PackageFile(const PackageFile &) = delete;
    PackageFile &operator=(const PackageFile &) = delete;
    ~PackageFile();

    // Reads the XPS file at `input`, checks and repacks it.  False with a
    // message when the file cannot be read or is not a usable ZIP package.
    bool load(const std::string &input, const PackageLimits &limits, std::string &error);

    // Writes a package of the given parts (used for small helper packages).
    bool build(const std::vector<PackagePart> &parts, std::string &error);

    // A path naming the repacked package.
    const std::string &path() const { return path_; }

    // Copies of the package's font parts (restored when obfuscated).
    const std::vector<PackagePart> &fonts() const { return fonts_; }

    // True when a part named as a font (.ttf, .otf, .ttc, .odttf) does not
    // read as one: then the parser may load it in its own way, and pages are
    // not drawn on several threads.
    bool has_unreadable_fonts() const { return unreadable_fonts_; }

    // Uncompressed bytes of all parts that are not fonts.
    uint64_t content_bytes() const { return content_bytes_; }

private:
    bool create_backing(std::string &error);
    int fd_ = -1;
    std::string path_;
    std::string temp_dir_;
    std::vector<PackagePart> fonts_;
    uint64_t content_bytes_ = 0;
    bool unreadable_fonts_ = false;
};

}  // namespace rendak

#endif
