// zip_writer.cpp - the parts of a package written back as a plain ZIP
// archive of stored entries.
#include "zip_package.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace rendak {

namespace {

// Signatures of the local header, the central directory header and the end record. put32 writes
// them little-endian, as every field of the archive is written.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;

// Low byte first: put16(p, 0x1234) stores 0x34 and then 0x12.
void put16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01

}  // namespace

// write may take fewer bytes than asked, so this loops until all are out, and a call cut short by
// a signal (EINTR) is retried. offset_ grows only by what was really written, so after a failure
// size() tells how far the file got.
bool StoredZipWriter::write_all(const void *p, size_t n)
{
    const char *c = static_cast<const char *>(p);
    while (n > 0) {
        ssize_t w = ::write(fd_, c, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            error_ = std::string("cannot write the repacked package: ") + std::strerror(errno);
            return false;
        }
        c += w;
        n -= static_cast<size_t>(w);
        offset_ += static_cast<uint64_t>(w);
    }
    return true;
}

bool StoredZipWriter::add(const std::string &name, const std::string &data)
{
    // Offsets and sizes must fit the 32-bit header fields, and the count must fit the 16-bit entry
    // counts of the end record. This is checked before any byte goes out, so a refused part leaves
    // the file as it was.
    if (name.size() > 0xFFFF || entries_.size() >= 0xFFFF || offset_ + 30 + name.size() + data.size() > 0xFFFFFFF0u) {
        error_ = "repacked package too large";
        return false;
    }
    Entry e;
    e.name = name;
    e.crc = static_cast<uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef *>(data.data()), data.size()));
    e.size = static_cast<uint32_t>(data.size());
    e.offset = static_cast<uint32_t>(offset_);
    // Version 20, no flags, method 0 (stored), a fixed date, both sizes equal to the data's size
    // and no extra field. The sizes are known before the data, so no data descriptor follows it.
    unsigned char h[30] = {};
    put32(h, kLocalSig);
    put16(h + 4, 20);
    put16(h + 6, 0);
    put16(h + 8, 0);
    put16(h + 10, 0);
    put16(h + 12, kDosDate);
    put32(h + 14, e.crc);
    put32(h + 18, e.size);
    put32(h + 22, e.size);
    put16(h + 26, static_cast<uint16_t>(name.size()));
    put16(h + 28, 0);
    if (!write_all(h, sizeof h) || !write_all(name.data(), name.size()) || !write_all(data.data(), data.size()))
        return false;
    // The entry is recorded only once all of its bytes are written, so entries() never lists a
    // half-written entry.
    entries_.push_back(std::move(e));
    return true;
}

bool StoredZipWriter::finish()
{
    // The central directory starts right after the last entry's data.
    uint64_t cd_start = offset_;
    std::string cd;
    for (const Entry &e : entries_) {
        // Version made by and version needed are both 20, with method 0. Time, comment length,
        // disk number and attributes stay zero.
        unsigned char h[46] = {};
        put32(h, kCentralSig);
        put16(h + 4, 20);
        put16(h + 6, 20);
        put16(h + 14, kDosDate);
        put32(h + 16, e.crc);
        put32(h + 20, e.size);
        put32(h + 24, e.size);
        put16(h + 28, static_cast<uint16_t>(e.name.size()));
        put32(h + 42, e.offset);
        cd.append(reinterpret_cast<const char *>(h), sizeof h);
        cd.append(e.name);
    }
    // This is checked before the directory is written, because the end record holds the
    // directory's size and offset in 32 bits.
    if (cd_start + cd.size() > 0xFFFFFFF0u) {
        error_ = "repacked package too large";
        return false;
    }
    unsigned char end[22] = {};
    put32(end, kEndSig);
    // The count on this disk and the total count are the same, since the archive is a single disk;
    // the disk numbers and the comment length stay zero.
    put16(end + 8, static_cast<uint16_t>(entries_.size()));
    put16(end + 10, static_cast<uint16_t>(entries_.size()));
    put32(end + 12, static_cast<uint32_t>(cd.size()));
    put32(end + 16, static_cast<uint32_t>(cd_start));
    return write_all(cd.data(), cd.size()) && write_all(end, sizeof end);
}

}  // namespace rendak
