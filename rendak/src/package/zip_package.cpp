// zip_package.cpp - reading an XPS package (a ZIP archive) into whole parts.
#include "zip_package.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace rendak {

namespace {

// Reads an XPS package held in memory as a ZIP archive and hands out its parts whole. The end
// record, and the ZIP64 record when a field overflows, leads to the central directory, which is
// parsed into Entry records. Entries are then grouped by case-insensitive part name, and
// interleaved "[n].piece" entries are joined in index order. PackageReader keeps this index in
// Impl, so open or open_view must succeed before size, name, declared_size, inflate, inflate_to or
// verify are used. read_entry does all decoding, into a string or through a window handed to a
// sink, and checks sizes and CRC-32 per entry; read_package walks every part in order.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;

// Little-endian readers, as ZIP stores its multi-byte fields; callers must have checked that the
// bytes lie inside the buffer.
uint16_t rd16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t rd64(const unsigned char *p)
{
    return static_cast<uint64_t>(rd32(p)) | (static_cast<uint64_t>(rd32(p + 4)) << 32);
}

// Fields of one central directory record; sizes and offset are 64-bit so ZIP64 values replace the
// 32-bit ones in place.
struct Entry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t csize = 0;
    uint64_t usize = 0;
    uint64_t local_offset = 0;
};

// A logical part: one plain entry, or the pieces of an interleaved part.
struct Piece {
    // index is the [n] number (0 for a plain part); last marks ".last.piece"; entry indexes
    // Impl::entries.
    uint64_t index;
    bool last;
    size_t entry;
};
// interleaved is fixed by the first entry seen under the name; a plain part keeps exactly one
// piece.
struct Group {
    std::string name;
    bool interleaved = false;
    std::vector<Piece> pieces;
};

// Folds only ASCII A-Z, so part names match case-insensitively for ASCII letters alone.
std::string lower(const std::string &s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// "<part>/[n].piece" or "<part>/[n].last.piece" (the suffix in any case).
bool split_piece_name(const std::string &name, std::string &part, uint64_t &index, bool &last)
{
    // A slash at position 0 would leave an empty part name, so such a name is not a piece.
    size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    std::string leaf = lower(name.substr(slash + 1));
    if (leaf.size() < 3 || leaf[0] != '[')
        return false;
    size_t close = leaf.find(']');
    // close between 2 and 10 allows one to nine digits, so n cannot overflow; for example
    // "[12].piece" gives close 3 and n 12.
    if (close == std::string::npos || close < 2 || close > 10)
        return false;
    uint64_t n = 0;
    for (size_t i = 1; i < close; ++i) {
        if (leaf[i] < '0' || leaf[i] > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(leaf[i] - '0');
    }
    std::string rest = leaf.substr(close + 1);
    if (rest == ".piece")
        last = false;
    else if (rest == ".last.piece")
        last = true;
    else
        return false;
    // part is cut from the original name, so the group keeps its case while the suffix was matched
    // lower-cased.
    part = name.substr(0, slash);
    index = n;
    return true;
}

bool find_end_record(const unsigned char *data, size_t size, size_t &pos)
{
    if (size < 22)
        return false;
    // The end record is 22 bytes plus a comment of at most 65535, so only that tail can hold it.
    size_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
    // Scans backward from size-22 down to lowest, so the record nearest the end wins; the
    // comment-length check rejects a signature that happens to sit in entry data.
    for (size_t i = size - 22 + 1; i-- > lowest;) {
        if (rd32(data + i) == kEndSig && i + 22 + rd16(data + i + 20) <= size) {
            pos = i;
            return true;
        }
    }
    return false;
}

// What a file that is no ZIP archive is, told by its first bytes where
// that is cheap: empty, an OLE compound file (in which rights-managed
// packages are kept encrypted), PDF, PostScript, XML.  Empty when unknown.
std::string foreign_file(const unsigned char *data, size_t size)
{
    // True when the file begins with the n bytes of sig.
    auto starts = [&](const char *sig, size_t n) { return size >= n && std::memcmp(data, sig, n) == 0; };
    if (size == 0)
        return "the file is empty, not an XPS package";
    if (starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        // A package under rights management is the stream
        // "EncryptedPackage" of the compound file; its first directory
        // sector names it.
        static const char kStream[] = "EncryptedPackage";
        // The sector shift at 0x1E gives 512- or 4096-byte sectors; other values skip the stream
        // search.
        const unsigned shift = size >= 0x20 ? rd16(data + 0x1E) : 0;
        if ((shift == 9 || shift == 12) && size >= 0x34) {
            // The header fills sector -1's place, so directory sector n lies at (n+1)<<shift; with
            // shift 9 and n 1 that is byte 1024.
            const uint64_t sector = (uint64_t(rd32(data + 0x30)) + 1) << shift;
            // Walks the 128-byte directory entries of that one sector while they lie inside the
            // file.
            for (uint64_t e = sector; e + 128 <= size && e < sector + (uint64_t(1) << shift); e += 128) {
                // The name length field counts bytes of UTF-16 including the terminator: 2 * 17 =
                // 34 for "EncryptedPackage".
                bool same = rd16(data + e + 0x40) == 2 * sizeof kStream;
                for (size_t i = 0; same && i < sizeof kStream; ++i)
                    same = rd16(data + e + 2 * i) == static_cast<unsigned char>(kStream[i]);
                if (same)
                    return "an encrypted (rights-managed) XPS package, which rendak cannot read";
            }
        }
        return "an OLE compound file (an encrypted package or an older Office document), not an XPS package";
    }
    if (starts("%PDF-", 5))
        return "a PDF file, not an XPS package";
    if (starts("%!PS", 4))
        return "a PostScript file, not an XPS package";
    // Plain XML, or a "<" after a UTF-8, UTF-16LE or UTF-16BE byte order mark.
    if (starts("<?xml", 5) || starts("\xEF\xBB\xBF<", 4) || starts("\xFF\xFE<", 3) || starts("\xFE\xFF\0<", 4))
        return "an XML file, not an XPS package (a ZIP archive of parts)";
    return std::string();
}

bool read_central_directory(const unsigned char *data, size_t size, const PackageLimits &limits,
                            std::vector<Entry> &entries, std::string &error)
{
    // Checked before the ZIP search so that a known non-ZIP file gets a specific message.
    const std::string foreign = foreign_file(data, size);
    if (!foreign.empty()) {
        error = foreign;
        return false;
    }
    size_t end = 0;
    if (!find_end_record(data, size, end)) {
        error = "not a ZIP archive (no end of central directory; truncated?)";
        return false;
    }
    const unsigned char *e = data + end;
    // End record fields: entry count at 10, directory size at 12, directory offset at 16.
    uint64_t count = rd16(e + 10);
    uint64_t cd_size = rd32(e + 12);
    uint64_t cd_offset = rd32(e + 16);
    // Any field at its maximum means the real values are in the ZIP64 record, found through the
    // 20-byte locator just before this record, whose offset field is at +8.
    if (count == 0xFFFF || cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu) {
        if (end < 20 || rd32(data + end - 20) != kZip64LocatorSig) {
            error = "damaged ZIP64 end of central directory";
            return false;
        }
        uint64_t rec = rd64(data + end - 20 + 8);
        // 56 bytes covers the fields read up to offset 48+8.
        if (rec > size || size - rec < 56 || rd32(data + rec) != kZip64EndSig) {
            error = "damaged ZIP64 end of central directory";
            return false;
        }
        count = rd64(data + rec + 32);
        cd_size = rd64(data + rec + 40);
        cd_offset = rd64(data + rec + 48);
    }
    // Written as a subtraction so cd_offset + cd_size cannot overflow.
    if (cd_offset > size || cd_size > size - cd_offset) {
        error = "central directory outside the file (truncated?)";
        return false;
    }
    // Bounds count before the reserve below; the extra allowance leaves room for piece and folder
    // entries beyond max_parts.
    if (count > limits.max_parts * uint64_t(4) + 1024) {
        error = "too many ZIP entries";
        return false;
    }
    const unsigned char *p = data + cd_offset;
    const unsigned char *cd_end = p + cd_size;
    entries.clear();
    entries.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        // 46 is the fixed size of a central directory record.
        if (cd_end - p < 46 || rd32(p) != kCentralSig) {
            error = "damaged central directory";
            return false;
        }
        Entry en;
        en.flags = rd16(p + 8);
        en.method = rd16(p + 10);
        en.crc = rd32(p + 16);
        en.csize = rd32(p + 20);
        en.usize = rd32(p + 24);
        size_t nlen = rd16(p + 28), xlen = rd16(p + 30), clen = rd16(p + 32);
        en.local_offset = rd32(p + 42);
        // Name, extra field and comment must all fit before the directory end.
        if (static_cast<size_t>(cd_end - p) < 46 + nlen + xlen + clen) {
            error = "damaged central directory";
            return false;
        }
        en.name.assign(reinterpret_cast<const char *>(p + 46), nlen);
        // ZIP64 extended information: the fields that overflowed, in order.
        const unsigned char *x = p + 46 + nlen;
        const unsigned char *x_end = x + xlen;
        // Extra fields are id/length headers; one whose length runs past the end stops the walk.
        while (x_end - x >= 4) {
            uint16_t id = rd16(x), len = rd16(x + 2);
            if (x_end - x - 4 < len)
                break;
            if (id == 0x0001) {
                const unsigned char *f = x + 4;
                const unsigned char *f_end = f + len;
                // The ZIP64 field lists only the overflowed values, in the order uncompressed
                // size, compressed size, offset, so each is read only if its 32-bit value was
                // 0xFFFFFFFF.
                if (en.usize == 0xFFFFFFFFu && f_end - f >= 8) {
                    en.usize = rd64(f);
                    f += 8;
                }
                if (en.csize == 0xFFFFFFFFu && f_end - f >= 8) {
                    en.csize = rd64(f);
                    f += 8;
                }
                if (en.local_offset == 0xFFFFFFFFu && f_end - f >= 8)
                    en.local_offset = rd64(f);
            }
            x += 4 + len;
        }
        // Steps over the whole record, comment included, to the next one.
        p += 46 + nlen + xlen + clen;
        entries.push_back(std::move(en));
    }
    return true;
}

// Reads the data of `en`, checking it against the entry's sizes and
// checksum.  With `out` the bytes go there; without, they pass through a
// small window, handed to `sink` where one is given (until it returns false,
// which `sinking` then tells), and the checks are made.  The checksum is
// taken as the data is inflated, a window at a time, while it is still in
// the cache.
bool read_entry(const unsigned char *data, size_t size, const Entry &en, std::string *out, std::string &error,
                const PackageReader::Sink *sink = nullptr, bool *sinking = nullptr)
{
    // General-purpose flag bit 0 marks an encrypted entry.
    if (en.flags & 0x1) {
        error = "encrypted ZIP entry: " + en.name;
        return false;
    }
    if (en.local_offset > size || size - en.local_offset < 30 || rd32(data + en.local_offset) != kLocalSig) {
        error = "damaged local header of " + en.name;
        return false;
    }
    const unsigned char *lh = data + en.local_offset;
    // Data starts after the 30-byte local header and the local name and extra lengths, which may
    // differ from those in the central directory.
    uint64_t start = en.local_offset + 30 + rd16(lh + 26) + rd16(lh + 28);
    if (start > size || en.csize > size - start) {
        error = "ZIP entry data outside the file (truncated?): " + en.name;
        return false;
    }
    const unsigned char *src = data + start;
    uLong crc = crc32_z(0L, Z_NULL, 0);
    if (out != nullptr)
        out->clear();
    if (en.method == 0) {
        if (en.csize != en.usize) {
            error = "stored ZIP entry with inconsistent sizes: " + en.name;
            return false;
        }
        crc = crc32_z(crc, src, static_cast<size_t>(en.csize));
        // The sink is called only while *sinking is still true; once it returns false, later data
        // is still checksummed but not passed on.
        if (sink != nullptr && *sinking && en.csize > 0)
            *sinking = (*sink)(reinterpret_cast<const char *>(src), static_cast<size_t>(en.csize));
        if (out != nullptr)
            out->assign(reinterpret_cast<const char *>(src), static_cast<size_t>(en.csize));
    } else if (en.method == 8) {
        // 256 KiB window: the most inflated per call, so the checksum runs on fresh output.
        constexpr size_t kWindow = size_t(1) << 18;
        std::unique_ptr<unsigned char[]> window;
        if (out != nullptr) {
            // One byte of room beyond the declared size shows an entry
            // that inflates to more than it claims.
            out->resize(static_cast<size_t>(en.usize) + 1);
        } else {
            window.reset(new unsigned char[kWindow]);
        }
        z_stream zs;
        std::memset(&zs, 0, sizeof zs);
        // Negative window bits select raw deflate, as ZIP entries carry no zlib header.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
            error = "out of memory";
            return false;
        }
        uint64_t in_left = en.csize;
        uint64_t out_done = 0;
        int ret = Z_OK;
        const unsigned char *in = src;
        while (true) {
            unsigned char *dest = window.get();
            size_t room = kWindow;
            if (out != nullptr) {
                // With out, inflate writes straight into the string at out_done, up to usize+1
                // bytes in all.
                dest = reinterpret_cast<unsigned char *>(&(*out)[0]) + out_done;
                room = std::min<size_t>(out->size() - static_cast<size_t>(out_done), kWindow);
            }
            // avail_in is a uInt, so input is fed at most 1 GiB per call.
            uInt in_chunk = static_cast<uInt>(std::min<uint64_t>(in_left, 1u << 30));
            zs.next_in = const_cast<Bytef *>(in);
            zs.avail_in = in_chunk;
            zs.next_out = dest;
            zs.avail_out = static_cast<uInt>(room);
            ret = inflate(&zs, Z_NO_FLUSH);
            uInt used_in = in_chunk - zs.avail_in;
            size_t made_out = room - zs.avail_out;
            crc = crc32_z(crc, dest, made_out);
            if (sink != nullptr && *sinking && made_out > 0)
                *sinking = (*sink)(reinterpret_cast<const char *>(dest), made_out);
            in += used_in;
            in_left -= used_in;
            out_done += made_out;
            if (ret == Z_STREAM_END)
                break;
            // Stops on error, on a call that made no progress, or once output passed usize; for
            // usize 100, a 101st byte lands in the spare byte and ends the loop.
            if (ret != Z_OK || (used_in == 0 && made_out == 0) || out_done > en.usize)
                break;
        }
        inflateEnd(&zs);
        // The stream must end exactly at the declared size; more or fewer bytes fail here.
        if (ret != Z_STREAM_END || out_done != en.usize) {
            error = "damaged compressed data in " + en.name;
            return false;
        }
        // Drops the spare byte.
        if (out != nullptr)
            out->resize(static_cast<size_t>(out_done));
    } else {
        error = "unsupported ZIP compression method " + std::to_string(en.method) + " for " + en.name;
        return false;
    }
    // Checked after the size checks, over all bytes produced.
    if (static_cast<uint32_t>(crc) != en.crc) {
        error = "checksum mismatch in " + en.name;
        return false;
    }
    return true;
}

}  // namespace

struct PackageReader::Impl {
    // Holds the archive after open; data and size point at it or at the caller's buffer after
    // open_view.
    std::string owned;
    const unsigned char *data = nullptr;
    size_t size = 0;
    std::vector<Entry> entries;
    std::vector<Group> groups;
    // Sum of the uncompressed sizes of the group's kept entries.
    std::vector<uint64_t> sizes;  // declared size of each group

    bool index(const PackageLimits &limits, std::string &error);
};

bool PackageReader::Impl::index(const PackageLimits &limits, std::string &error)
{
    if (!read_central_directory(data, size, limits, entries, error))
        return false;

    std::map<std::string, size_t> by_name;  // lower-case part name -> group
    uint64_t total = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &en = entries[i];
        // Skips empty names, folder entries ending in "/" and names holding a NUL byte.
        if (en.name.empty() || en.name.back() == '/' || en.name.find('\0') != std::string::npos)
            continue;
        std::string part;
        uint64_t index = 0;
        bool last = false;
        bool piece = split_piece_name(en.name, part, index, last);
        if (!piece)
            part = en.name;
        std::string key = lower(part);
        auto it = by_name.find(key);
        if (it == by_name.end()) {
            if (groups.size() >= limits.max_parts) {
                error = "too many parts in the package";
                return false;
            }
            Group g;
            g.name = part;
            g.interleaved = piece;
            groups.push_back(std::move(g));
            sizes.push_back(0);
            it = by_name.emplace(key, groups.size() - 1).first;
        }
        Group &g = groups[it->second];
        // A plain entry clashing with a piece of the same name, or a second plain entry, is
        // dropped without error.
        if (g.interleaved != piece || (!piece && !g.pieces.empty()))
            continue;  // a second part of the same name: the first one counts
        // Subtraction form avoids overflow; total never exceeds max_total_bytes, so it cannot go
        // below zero.
        if (en.usize > limits.max_total_bytes - total) {
            error = "package too large when uncompressed";
            return false;
        }
        total += en.usize;
        sizes[it->second] += en.usize;
        g.pieces.push_back(Piece {index, last, i});
    }

    for (Group &g : groups) {
        if (!g.interleaved)
            continue;
        // After sorting, indexes must run 0,1,2...; for 0,1,3 the check fails at k 2, and for 0,0
        // at k 1.
        std::sort(g.pieces.begin(), g.pieces.end(), [](const Piece &a, const Piece &b) { return a.index < b.index; });
        for (size_t k = 0; k < g.pieces.size(); ++k) {
            if (g.pieces[k].index != k) {
                error = "missing or repeated piece of " + g.name;
                return false;
            }
            // A last-marked piece must be final; a group with no last-marked piece still passes.
            if (g.pieces[k].last && k + 1 != g.pieces.size()) {
                error = "pieces after the last piece of " + g.name;
                return false;
            }
        }
    }
    return true;
}

PackageReader::PackageReader() : impl_(new Impl) { }
PackageReader::~PackageReader() = default;

bool PackageReader::open(std::string archive, const PackageLimits &limits, std::string &error)
{
    // Drops any earlier index; data points into owned, which lives as long as this Impl.
    impl_.reset(new Impl);
    impl_->owned = std::move(archive);
    impl_->data = reinterpret_cast<const unsigned char *>(impl_->owned.data());
    impl_->size = impl_->owned.size();
    return impl_->index(limits, error);
}

bool PackageReader::open_view(const unsigned char *data, size_t size, const PackageLimits &limits, std::string &error)
{
    // No copy is made, so the caller's buffer must stay valid while the reader is used.
    impl_.reset(new Impl);
    impl_->data = data;
    impl_->size = size;
    return impl_->index(limits, error);
}

// Parts are numbered in the order their names first appear in the central directory.
size_t PackageReader::size() const { return impl_->groups.size(); }
const std::string &PackageReader::name(size_t part) const { return impl_->groups[part].name; }
uint64_t PackageReader::declared_size(size_t part) const { return impl_->sizes[part]; }

bool PackageReader::inflate(size_t part, std::string &out, std::string &error) const
{
    const Group &g = impl_->groups[part];
    out.clear();
    // A single piece is decoded straight into out, with no copy through chunk.
    if (g.pieces.size() == 1)
        return read_entry(impl_->data, impl_->size, impl_->entries[g.pieces[0].entry], &out, error);
    // Reserves the summed declared size so appending pieces in index order does not reallocate.
    out.reserve(static_cast<size_t>(impl_->sizes[part]));
    std::string chunk;
    for (const Piece &pc : g.pieces) {
        if (!read_entry(impl_->data, impl_->size, impl_->entries[pc.entry], &chunk, error))
            return false;
        out.append(chunk);
    }
    return true;
}

bool PackageReader::inflate_to(size_t part, const Sink &sink, std::string &error) const
{
    // Shared by all pieces, so one refusal by the sink stops delivery for the rest of the part
    // while the remaining pieces are still checked.
    bool sinking = true;
    for (const Piece &pc : impl_->groups[part].pieces)
        if (!read_entry(impl_->data, impl_->size, impl_->entries[pc.entry], nullptr, error, &sink, &sinking))
            return false;
    // A false return with an empty error means the sink refused the data, not that the data was
    // damaged.
    error.clear();
    return sinking;
}

bool PackageReader::verify(size_t part, std::string &error) const
{
    // Decodes each piece through the window only to check its sizes and checksum, keeping nothing.
    for (const Piece &pc : impl_->groups[part].pieces)
        if (!read_entry(impl_->data, impl_->size, impl_->entries[pc.entry], nullptr, error))
            return false;
    return true;
}

bool read_package(const unsigned char *data, size_t size, const PackageLimits &limits, const PartSink &sink,
                  std::string &error)
{
    PackageReader reader;
    // Reads from the caller's buffer without copying it.
    if (!reader.open_view(data, size, limits, error))
        return false;
    for (size_t i = 0; i < reader.size(); ++i) {
        PackagePart part;
        part.name = reader.name(i);
        if (!reader.inflate(i, part.data, error))
            return false;
        // Stops at the first refused part; a sink that set no message gets a generic one.
        if (!sink(std::move(part))) {
            if (error.empty())
                error = "package part rejected";
            return false;
        }
    }
    return true;
}

}  // namespace rendak
