// Reading an XPS package (a ZIP archive) into whole parts, and writing the
// parts back as a plain ZIP archive that any streaming ZIP reader accepts.
//
// Real printer-driver output streams its entries (sizes in data descriptors
// after the data) and splits parts into interleaved pieces ("[0].piece" ..
// "[n].last.piece").  The reader works from the central directory, so the
// sizes are always known, inflates and checks every entry, and joins the
// pieces of each part in order.  The writer stores every part uncompressed
// with its sizes in the local header.
#ifndef RENDAK_ZIP_PACKAGE_H
#define RENDAK_ZIP_PACKAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rendak {

struct PackageLimits {
    uint64_t max_total_bytes = uint64_t(1) << 30;  // all parts, uncompressed
    uint32_t max_parts = 65535;
};

struct PackagePart {
    std::string name;
    std::string data;
};

// Called once per part, in the order of the parts' first entries.  Returning
// false stops reading (read_package then fails).
using PartSink = std::function<bool(PackagePart &&part)>;

// Reads every part of the ZIP archive held in [data, data + size).  Returns
// false with a message on a damaged or unsupported archive, or when a limit
// is exceeded.
bool read_package(const unsigned char *data, size_t size, const PackageLimits &limits, const PartSink &sink,
                  std::string &error);

// The parts of a ZIP archive, each inflated when asked for.  open() reads
// the central directory, joins the pieces of interleaved parts and checks
// the limits (the declared sizes of all parts together); inflate() then
// gives one part's bytes, checked against the sizes and checksums of its
// entries.  Only the archive itself is held, never its parts inflated.
class PackageReader {
public:
    PackageReader();
    ~PackageReader();
    PackageReader(const PackageReader &) = delete;
    PackageReader &operator=(const PackageReader &) = delete;

    // The archive is taken over (kept until the reader goes).  A file that
    // is no ZIP archive is named where its first bytes tell: empty, an
    // encrypted (rights-managed) package, another OLE compound file, PDF,
    // PostScript or XML.
    bool open(std::string archive, const PackageLimits &limits, std::string &error);
    // The archive in [data, data + size) stays the caller's and must outlive
    // the reader.
    bool open_view(const unsigned char *data, size_t size, const PackageLimits &limits, std::string &error);

    // Parts in the order of their first entries.
    size_t size() const;
    const std::string &name(size_t part) const;
    // The declared (uncompressed) size of the part.
    uint64_t declared_size(size_t part) const;
    // The part's bytes, its pieces joined.  False with a message naming the
    // part when an entry is damaged (bad header, data that does not inflate
    // to its declared size, a checksum that does not match).
    bool inflate(size_t part, std::string &out, std::string &error) const;
    // The same bytes handed to `sink` a window at a time as they are
    // inflated, so that they need not be held whole.  The checks end only
    // with the last bytes: what `sink` builds counts once this returns true.
    // Once `sink` returns false it is handed nothing more while the checks
    // go on; false then, with `error` empty where they pass.
    using Sink = std::function<bool(const char *data, size_t size)>;
    bool inflate_to(size_t part, const Sink &sink, std::string &error) const;
    // The same checks without keeping the bytes: the part's entries are
    // inflated through a small window (what a reader that never uses the
    // part needs to know of it).
    bool verify(size_t part, std::string &error) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes a ZIP archive of stored entries to a file descriptor, part by part.
class StoredZipWriter {
public:
    explicit StoredZipWriter(int fd) : fd_(fd) { }
    bool add(const std::string &name, const std::string &data);
    bool finish();
    const std::string &error() const { return error_; }

    // The entries written so far, in order: the local header (30 bytes and
    // the name) starts at `offset`, the data follows it.
    struct Entry {
        std::string name;
        uint32_t crc;
        uint32_t size;
        uint32_t offset;
    };
    const std::vector<Entry> &entries() const { return entries_; }
    // Bytes written so far.
    uint64_t size() const { return offset_; }

private:
    bool write_all(const void *p, size_t n);
    int fd_;
    uint64_t offset_ = 0;
    std::vector<Entry> entries_;
    std::string error_;
};

}  // namespace rendak

#endif
