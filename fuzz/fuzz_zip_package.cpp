// The XPS package reader: ZIP archives (central directory, stored and
// deflated entries, interleaved pieces), limits, font deobfuscation, and a
// round trip through the stored-entry writer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "package/obfuscated_font.h"
#include "package/zip_package.h"

namespace {

// Lowercases the name, so "[0].PIECE" and "[0].piece" both match.
bool ends_with_piece(const std::string &name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.size() >= 6 && lower.compare(lower.size() - 6, 6, ".piece") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rendak::PackageLimits limits;
    // The limits are 64 MiB of part data and 2000 parts; the same limits apply when the archive is
    // read back.
    limits.max_total_bytes = 64u << 20;
    limits.max_parts = 2000;
    std::vector<rendak::PackagePart> parts;
    uint64_t total = 0;
    std::string error;
    // The callback takes each part and sums its size; returning true asks for the next one.
    bool ok = rendak::read_package(
        data, size, limits,
        [&](rendak::PackagePart &&part) {
            total += part.data.size();
            parts.push_back(std::move(part));
            return true;
        },
        error);
    // These checks run before looking at ok, so parts delivered before a refusal also count
    // against the limits.
    FUZZ_CHECK(total <= limits.max_total_bytes, "the parts stay within the size limit");
    FUZZ_CHECK(parts.size() <= limits.max_parts, "the parts stay within the count limit");
    if (!ok) {
        FUZZ_CHECK(!error.empty(), "a refused package says why");
        return 0;
    }

    // A round trip is tried only under 4 MiB in total and, per the loop below, when no part has an
    // empty name or a .piece name.
    bool round_trip = total < (4u << 20);
    for (rendak::PackagePart &part : parts) {
        rendak::looks_like_font(part.data);
        std::string copy = part.data;
        rendak::deobfuscate_font(part.name, copy);
        FUZZ_CHECK(copy.size() == part.data.size(), "deobfuscation keeps the size");
        if (part.name.empty() || ends_with_piece(part.name))
            round_trip = false;
    }
    if (!round_trip)
        return 0;

    // What the writer stores reads back as the same parts.
    std::string path = fuzz::scratch_dir() + "/package.zip";
    // Truncated so that an archive left by an earlier run is replaced.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "the scratch archive opens");
    rendak::StoredZipWriter writer(fd);
    bool written = true;
    // The && stops adding after the first failure, and finish runs only when every add succeeded.
    for (const rendak::PackagePart &part : parts)
        written = written && writer.add(part.name, part.data);
    written = written && writer.finish();
    // Closed before the file is read back through its path.
    close(fd);
    FUZZ_CHECK(written, "the parts are written");
    std::string archive;
    FUZZ_CHECK(fuzz::read_whole(path, archive), "the scratch archive reads");
    std::vector<rendak::PackagePart> again;
    bool reread = rendak::read_package(
        reinterpret_cast<const unsigned char *>(archive.data()), archive.size(), limits,
        [&](rendak::PackagePart &&part) {
            again.push_back(std::move(part));
            return true;
        },
        error);
    FUZZ_CHECK(reread, "a written archive reads back");
    FUZZ_CHECK(again.size() == parts.size(), "a written archive holds every part");
    // Parts are compared index by index, so the writer and reader must keep the parts in the same
    // order.
    for (size_t i = 0; i < parts.size(); ++i) {
        FUZZ_CHECK(again[i].name == parts[i].name, "part names survive the round trip");
        FUZZ_CHECK(again[i].data == parts[i].data, "part data survive the round trip");
    }
    return 0;
}
