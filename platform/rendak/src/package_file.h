// The repacked XPS package, held where the XPS parser can open it by name:
// an anonymous memory file reached through /proc/self/fd, or, where that is
// not available, a file in a private temporary folder (mode 0700/0600).
// Either disappears with the object.  The parser reads it from memory
// through new_gfile(), the entries presented in the order it reads them:
// the document structure, then each page followed by the parts it uses
// (see package_stream.h).
#ifndef RENDAK_PACKAGE_FILE_H
#define RENDAK_PACKAGE_FILE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jpeg_passthrough.h"
#include "xps_fixups.h"
#include "zip_package.h"

typedef struct _GFile GFile;

namespace rendak {

class PackageView;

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
    // `bitmap` is the pixels per unit when the pages are drawn as bitmaps.
    bool load(const std::string &input, const PackageLimits &limits, std::string &error,
              BitmapScale bitmap = BitmapScale());

    // Writes a package of the given parts (used for small helper packages).
    bool build(const std::vector<PackagePart> &parts, std::string &error);

    // A path naming the repacked package.
    const std::string &path() const { return path_; }

    // A new GFile (one reference) for the parser: served from memory where
    // the package could be mapped, else the file at path().  Each parser
    // object should get its own.
    GFile *new_gfile() const;

    // The fixed pages of each FixedDocument, in order, as the package's
    // structure names them (part names in lower case), or nothing when the
    // structure could not be read here (the parser then decides alone).
    const std::vector<std::vector<std::string>> &documents() const { return documents_; }

    // The resource keys a page defines or uses where they reach the parser
    // (pages whose markup the rewrite could not read; the rewrite resolves
    // and removes resources everywhere else).  Null when the page has none.
    // The parser keeps the resources of a page it has drawn, so a page whose
    // keys meet another's must not be drawn by the same parser object.
    const std::vector<std::string> *page_keys(const std::string &page) const;

    // The JPEG images a page shows on bitmaps and the scale they are drawn
    // at (JpegScaleScope), or null when not known (PDF output, a page the
    // rewrite could not read).
    const std::vector<JpegNeed> *page_jpegs(const std::string &page) const;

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
    bool map_entries(const StoredZipWriter &writer, const std::vector<size_t> &order, std::string &error);
    int fd_ = -1;
    void *map_ = nullptr;
    size_t map_size_ = 0;
    std::shared_ptr<const PackageView> view_;
    std::vector<std::vector<std::string>> documents_;
    std::map<std::string, std::vector<std::string>> page_keys_;
    std::map<std::string, std::vector<JpegNeed>> page_jpegs_;
    std::string path_;
    std::string temp_dir_;
    std::vector<PackagePart> fonts_;
    uint64_t content_bytes_ = 0;
    bool unreadable_fonts_ = false;
};

}  // namespace rendak

#endif
