// The repacked package as the XPS parser reads it: a GFile whose streams are
// served from memory.
//
// The parser opens a new ZIP reader for every part it reads and walks the
// local headers from the start of the file until the name matches, so
// reading part k of a package costs k header reads, and a page with
// thousands of images costs millions.  The streams here present the same
// entries starting at the entry last read through the same GFile, wrapping
// around at the end: every entry still appears exactly once per stream, so
// the parser finds what it looks for whatever the order, and when the
// entries are laid out in the order the parser reads them (see
// PackageFile), the part it wants next is one or two headers away.
#ifndef RENDAK_PACKAGE_STREAM_H
#define RENDAK_PACKAGE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _GFile GFile;

namespace rendak {

class PackageView {
public:
    struct Entry {
        uint64_t offset;  // of the local header in the stored archive
        uint32_t header;  // local header and name, in bytes
        uint32_t size;  // data bytes after the header
    };

    // `base` holds the stored archive (it must outlive the view); `entries`
    // in the order the streams present them.
    PackageView(const unsigned char *base, std::vector<Entry> entries);

    // Length of a stream: every entry, then an end record.
    uint64_t length() const { return total_ + sizeof end_record_; }
    size_t entry_count() const { return entries_.size(); }

    // Copies up to `count` bytes at `pos` of the stream that starts with
    // entry `start`, never across a header/data boundary.  Sets `data_of`
    // to the entry when the bytes are its data, else to SIZE_MAX.
    size_t read(size_t start, uint64_t pos, unsigned char *out, size_t count, size_t &data_of) const;

private:
    const unsigned char *base_;
    std::vector<Entry> entries_;
    std::vector<uint64_t> begin_;  // stream position of each entry when the stream starts with entry 0
    uint64_t total_ = 0;
    static const unsigned char end_record_[22];
};

// A new GFile (one reference) reading the package through `view`.  Each
// GFile remembers the entry last read through it; give each parser object
// its own.
GFile *package_gfile_new(std::shared_ptr<const PackageView> view);

}  // namespace rendak

#endif
