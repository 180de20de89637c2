// The existing-file scanner of the update writer: the input is an existing
// PDF file behind the context's file callbacks.  Objects found by a loose
// scan for "N G obj" (and a few numbers drawn from the input) are
// registered at their offsets; their texts are read through the registry,
// searched for keys, bracket-matched, skipped value by value and followed
// through references; the scan buffer reads integers across refills.  The
// existing bytes never change.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "pdfw_document.h"
#include "pdfw_scanner.h"
#include "pdfw_update.h"

namespace {

// One in-memory file per run, whose bytes and position are shared by the four callbacks below; its
// address is the opaque pointer handed to pdfw_create_with_callbacks.
struct MemoryFile {
    std::string bytes;
    size_t position = 0;
};

MemoryFile *file_of(pdfw_context *ctx) { return static_cast<MemoryFile *>(pdfw_get_opaque(ctx)); }

size_t memory_read(pdfw_context *ctx, void *buffer, size_t count)
{
    MemoryFile *f = file_of(ctx);
    // Bytes left after the position, or zero when the position is at or past the end, capped at
    // count: with 100 bytes, position 90 and count 16, ten bytes are copied and the position
    // becomes 100.
    size_t n = f->position < f->bytes.size() ? f->bytes.size() - f->position : 0;
    if (n > count)
        n = count;
    memcpy(buffer, f->bytes.data() + f->position, n);
    f->position += n;
    return n;
}

size_t memory_write(pdfw_context *ctx, const void *bytes, size_t count)
{
    MemoryFile *f = file_of(ctx);
    if (f->position > f->bytes.size())
        f->bytes.resize(f->position);
    // Overwrites at most the bytes remaining after the position and inserts the rest, so 5 bytes
    // written at position 98 of 100 replace 2 and grow the file by 3.
    f->bytes.replace(f->position, std::min(count, f->bytes.size() - f->position), static_cast<const char *>(bytes),
                     count);
    f->position += count;
    return count;
}

int memory_seek(pdfw_context *ctx, int64_t offset, int whence)
{
    MemoryFile *f = file_of(ctx);
    // whence 2 counts from the end and 1 from the current position (the stdio SEEK_END and
    // SEEK_CUR values); any other value counts from the start.
    int64_t base = whence == 2 ? static_cast<int64_t>(f->bytes.size())
        : whence == 1          ? static_cast<int64_t>(f->position)
                               : 0;
    int64_t target = base + offset;
    // A target below zero or past the end is refused with 0 and leaves the position alone; seeking
    // exactly to the end is allowed.
    if (target < 0 || target > static_cast<int64_t>(f->bytes.size()))
        return 0;
    f->position = static_cast<size_t>(target);
    return 1;
}

int64_t memory_tell(pdfw_context *ctx) { return static_cast<int64_t>(file_of(ctx)->position); }

// "N G obj" headers: object number and the offset of its first digit.
std::vector<std::pair<long, size_t>> object_headers(const std::string &s, size_t limit)
{
    std::vector<std::pair<long, size_t>> found;
    // Each "obj" is tried, stopping once limit headers are found; the one in "endobj" fails
    // because letters, not digits, precede it.
    for (size_t at = s.find("obj"); at != std::string::npos && found.size() < limit; at = s.find("obj", at + 3)) {
        size_t p = at;
        auto skip_blanks = [&] {
            while (p > 0 && (s[p - 1] == ' ' || s[p - 1] == '\r' || s[p - 1] == '\n' || s[p - 1] == '\t'))
                --p;
        };
        // Steps back over at most 9 digits and returns how many; nine digits stay below 10^9, so
        // the number survives the later cast to int.
        auto skip_digits = [&] {
            size_t end = p;
            while (p > 0 && isdigit(static_cast<unsigned char>(s[p - 1])) && end - p < 9)
                --p;
            return end - p;
        };
        skip_blanks();
        if (!skip_digits())
            continue;
        skip_blanks();
        // The first digit run was the generation, which is not kept; this marks the end of the
        // object number. In "12 0 obj" starting at offset 40, the pair (12, 40) is recorded.
        size_t number_end = p;
        if (!skip_digits())
            continue;
        found.emplace_back(strtol(s.substr(p, number_end - p).c_str(), nullptr, 10), p);
    }
    return found;
}

void search_text(pdfw_context *ctx, const char *text, size_t length)
{
    static const char *const keys[] = {"/Resources", "/Font", "/ProcSet", "/XObject", "/Annots",
                                       "/Contents",  "/Kids", "/Type",    "/Length"};
    for (const char *key : keys) {
        const char *cursor = text;
        // At most 8 hits per key; the value is taken strlen(key) past the cursor, and the one-byte
        // step below makes the next search start past this hit.
        for (int n = 0; n < 8 && pdfw_find_key(&cursor, key); ++n) {
            const char *value = cursor + strlen(key);
            pdfw_skip_whitespace(&value);
            const char *end = nullptr;
            // Only a dictionary or an array value is bracket-matched; any other value is left
            // unchecked.
            if (value[0] == '<' && value[1] == '<')
                pdfw_find_closing_bracket(value, "<<", ">>", &end);
            else if (value[0] == '[')
                pdfw_find_closing_bracket(value, "[", "]", &end);
            ++cursor;
        }
        const char *cursor2 = text;
        pdfw_find_text(&cursor2, key);
        pdfw_search_key(text, text + length, key, strlen(key), 1);
        pdfw_search_text(text, text + length, key, strlen(key), true);

        char *value = nullptr;
        // A found value is searched again for /Font, and each extracted string is freed with
        // pdfw_free.
        if (pdfw_extract_dict_value(ctx, text, &value, key)) {
            char *inner = nullptr;
            if (pdfw_extract_dict_value(ctx, value, &inner, "/Font"))
                pdfw_free(ctx, inner);
            pdfw_free(ctx, value);
        }
    }
    const char *p = text, *end = text + length;
    // Walks at most 256 values until a null result or the end; the check requires every step to
    // move forward and stay inside the text, so a skip that returned its own start fails instead
    // of looping.
    for (int n = 0; n < 256 && p && p < end; ++n) {
        const char *next = pdfw_skip_value(p, end);
        FUZZ_CHECK(!next || (next > p && next <= end), "a skipped value ends within its text");
        p = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryFile file;
    file.bytes.assign(reinterpret_cast<const char *>(data), size);
    // Kept for the final comparison, since the callbacks can change file.bytes.
    const std::string original = file.bytes;
    uint32_t choice = fuzz::input_hash(data, size);

    pdfw_context *ctx = pdfw_create_with_callbacks(nullptr, nullptr, nullptr, nullptr, &file);
    if (!ctx)
        return 0;
    pdfw_reset_document(ctx);
    pdfw_set_io_callbacks(ctx, memory_write, memory_read, memory_seek, memory_tell);
    if (!ctx->out)
        pdfw_create_output(ctx);
    pdfw_begin_append(ctx);

    std::vector<int> numbers;
    // At most 200 headers; only numbers whose registration succeeds go on to be read.
    for (const auto &header : object_headers(file.bytes, 200))
        if (pdfw_register_existing_object(ctx, static_cast<int>(header.first), static_cast<int64_t>(header.second), 0,
                                          PDFW_REGISTER_KEEP))
            numbers.push_back(static_cast<int>(header.first));
    // Entries the file does not back: an offset past its end, one inside an
    // object stream, a free one.
    int extra = 1 + static_cast<int>(choice % 40);
    // extra is 1 to 40 (choice 83 gives 83 % 40 = 3, so entries 4, 5 and 6); these numbers may
    // coincide with ones registered from headers.
    pdfw_register_existing_entry(ctx, extra, PDFW_ENTRY_OFFSET, static_cast<int64_t>(size) + 10, 0);
    pdfw_register_existing_entry(ctx, extra + 1, PDFW_ENTRY_COMPRESSED, extra, 0);
    pdfw_register_existing_entry(ctx, extra + 2, PDFW_ENTRY_FREE, 0, 1);
    numbers.push_back(extra);
    numbers.push_back(extra + 1);
    numbers.push_back(extra + 2);

    // At most 24 objects are read; the three extra entries come last, so they are skipped once 22
    // or more headers have registered.
    for (size_t i = 0; i < numbers.size() && i < 24; ++i) {
        size_t length = 0;
        char *text = pdfw_read_existing_object(ctx, numbers[i], &length);
        if (!text)
            continue;
        search_text(ctx, text, length);
        pdfw_free(ctx, text);
    }

    pdfw_scan_buffer buffer;
    // Buffer size 1 to 4096 from bits 8 and up of the hash; small sizes make integer reads cross
    // refills. For example, choice >> 8 of 5000 gives 5000 % 4096 + 1 = 905.
    pdfw_scan_init(&buffer, 1 + (choice >> 8) % 4096);
    if (pdfw_scan_seek(ctx, &buffer, 0) > 0) {
        // Up to 2000 whitespace-separated integers from offset 0, stopping at the first negative
        // result.
        for (int n = 0; n < 2000 && pdfw_scan_integer(ctx, &buffer) >= 0; ++n)
            pdfw_scan_skip_whitespace(ctx, &buffer);
    }
    // The same buffer is reused to seek the first registered number and copy its text.
    if (!numbers.empty() && pdfw_seek_object(ctx, &buffer, numbers[0])) {
        size_t length = 0;
        char *text = pdfw_copy_object_text(ctx, &buffer, nullptr, &length);
        pdfw_free(ctx, text);
    }
    pdfw_scan_free(ctx, &buffer);

    pdfw_delete(ctx);
    // Only the first original.size() bytes are compared, so bytes appended past the old end pass
    // and any changed existing byte fails.
    FUZZ_CHECK(file.bytes.compare(0, original.size(), original) == 0, "the existing bytes stay as they were");
    return 0;
}
