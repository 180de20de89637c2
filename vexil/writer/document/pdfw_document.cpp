// File structure of a new document: the header, pages with their deferred
// dictionary texts, the page-tree leaves, the closing structure (page tree,
// catalog, cross-reference table, trailer and identifier) and the end of a
// context.  Objects, stream bodies and content streams are the ground
// floor's (core/pdfw_objects.cpp).

#include <stdio.h>
#include <string.h>
#include <time.h>
#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

#include "pdfw_document_seam.h"
#include "pdfw_modules.h"
#include "pdfw_metrics.h"
#include "pdfw_annots_internal.h"
#include "pdfw_content.h"
#include "pdfw_crypto.h"
#include "pdfw_image_table.h"
#include "pdfw_info_internal.h"
#include "pdfw_security_internal.h"

namespace {

// Sets up the output and the per-document tables, writes the header and turns each finished page
// into a dictionary that is held as text. At close it writes the page tree, the catalog, the held
// page dictionaries, the cross-reference table and the trailer. Page numbers sit in ctx->pages and
// are grouped ten to a leaf in ctx->leaves as pages end; the tree built at close repeats that
// grouping, so each page's /Parent matches. Registered modules are called at fixed points from
// reset to freeing. A document must be opened with pdfw_open_file or pdfw_new_document before any
// page is begun. The constants are initial table sizes, and each table doubles when full.
constexpr int kObjectCapacity = 256;
constexpr int kPageCapacity = 512;
constexpr int kLeafCapacity = 64;
constexpr int kStreamCapacity = 64;
constexpr int kPageTextCapacity = 64;

// Doubles an int table, filling the new entries with fill.
bool grow_ints(pdfw_context *ctx, int **table, int *capacity, int fill)
{
    int old = *capacity;
    if (old > INT32_MAX / 2)
        return false;
    int *grown = static_cast<int *>(
        pdfw_grow_array(ctx, *table, static_cast<size_t>(old), static_cast<size_t>(old) * 2, sizeof(int)));
    if (!grown)
        return false;
    for (int i = old; i < old * 2; ++i)
        grown[i] = fill;
    *table = grown;
    *capacity = old * 2;
    return true;
}

void fill_ints(int *table, int count, int value)
{
    for (int i = 0; i < count; ++i)
        table[i] = value;
}

// Six-decimal reals of page dictionaries ("612.000000").
struct Fixed6 {
    char text[48];
    explicit Fixed6(double v) { pdfw_format_fixed(text, v, 6); }
};

// The millisecond tick count as a signed 32-bit number.
int32_t tick_count()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

void write_xref_entry(pdfw_context *ctx, int64_t offset, int generation, char kind)
{
    // "%010ld %05ld n\r\r": always 20 bytes.
    char entry[24];
    // Offset 1234, generation 0 and kind 'n' give "0000001234 00000 n" followed by two carriage
    // returns.
    char *t = pdfw_format_integer(entry, offset, 10, '0', 10);
    *t++ = ' ';
    t = pdfw_format_integer(t, generation, 5, '0', 10);
    *t++ = ' ';
    *t++ = kind;
    *t++ = '\r';
    *t++ = '\r';
    pdfw_write(ctx, entry, static_cast<size_t>(t - entry));
}

void write_catalog(pdfw_context *ctx, int root)
{
    // When a replacement catalog is set, none of the generated entries are written, and neither
    // are the modules' catalog_entries or after_catalog hooks.
    if (ctx->replacement_catalog) {
        // "%ld 0 obj ..." with the new page tree put right after the first "<<".
        const char *text = ctx->replacement_catalog;
        size_t length = ctx->replacement_catalog_length;
        const char *open = static_cast<const char *>(memmem(text, length, "<<", 2));
        long number = 0;
        // The leading decimal digits are the object number as written, and subtracting
        // existing_count gives this document's table slot. For example, "12 0 obj <<..." with 10
        // existing objects records the offset of slot 2 and is written as "12 0 obj << /Pages N 0
        // R ...".
        for (size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9' && number < PDFW_MAX_OBJECTS; ++i)
            number = number * 10 + (text[i] - '0');
        ctx->catalog_object = static_cast<int>(number) - ctx->existing_count;
        if (ctx->catalog_object > 0 && ctx->catalog_object <= ctx->highest_object)
            ctx->offsets[ctx->catalog_object] = pdfw_tell(ctx);
        if (open) {
            size_t head = static_cast<size_t>(open - text) + 2;
            pdfw_write(ctx, text, head);
            pdfw_printf(ctx, " /Pages %ld 0 R ", static_cast<long>(pdfw_written(ctx, root)));
            pdfw_write(ctx, text + head, length - head);
        } else {
            // Without a "<<" the text is written unchanged and no /Pages entry is added.
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "replacement catalog without a dictionary");
            pdfw_write(ctx, text, length);
        }
        // The context owns the text and frees it once it is written.
        pdfw_free(ctx, ctx->replacement_catalog);
        ctx->replacement_catalog = nullptr;
        ctx->replacement_catalog_length = 0;
        return;
    }

    ctx->catalog_object = pdfw_begin_object(ctx, ctx->catalog_object);
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Catalog ");
    if (ctx->metadata_object > 0)
        pdfw_printf(ctx, "/Metadata %ld 0 R ", static_cast<long>(pdfw_written(ctx, ctx->metadata_object)));
    if (ctx->threads_object > 0)
        pdfw_printf(ctx, "/Threads %ld 0 R ", static_cast<long>(pdfw_written(ctx, ctx->threads_object)));

    int total_pages = ctx->page_count + ctx->existing_page_count;
    // The opening page is clamped to the range 1..total pages; for example, 7 with 5 pages becomes
    // 5, and with no pages the value ends at 1.
    if (ctx->open_page > total_pages)
        ctx->open_page = total_pages;
    if (ctx->open_page < 1)
        ctx->open_page = 1;
    // An open action is written only when the opening page is one of this document's new pages.
    // open_action values 1..4 pick from the table, where 1 is /Fit; the value 0 writes /Fit only
    // when the opening page is not the first.
    if (ctx->page_count > 0 && ctx->open_page <= ctx->page_count) {
        long target = pdfw_written(ctx, ctx->pages[ctx->open_page]);
        static const char *const actions[] = {"/Fit", "/Fit", "/FitH", "/FitV 0", "/FitB"};
        if (ctx->open_action >= 1 && ctx->open_action <= 4)
            pdfw_printf(ctx, "/OpenAction[%ld 0 R %s] ", target, actions[ctx->open_action]);
        else if (ctx->open_action == 0 && ctx->open_page > 1)
            pdfw_printf(ctx, "/OpenAction[%ld 0 R /Fit] ", target);
    }

    static const char *const modes[] = {nullptr,       "/UseNone", "/UseOutlines",   "/UseThumbs",
                                        "/FullScreen", "/UseOC",   "/UseAttachments"};
    // Mode 0 leaves /PageMode out; the bookmark module sets mode 2 when the first bookmark is
    // made.
    if (ctx->page_mode >= 1 && ctx->page_mode <= 6)
        pdfw_printf(ctx, "/PageMode %s ", modes[ctx->page_mode]);

    // Any nonzero setting writes the dictionary; if none of the known bits is set,
    // /DisplayDocTitle true is written so the dictionary is not empty.
    if (ctx->viewer_prefs != 0) {
        static const struct {
            int bit;
            const char *entry;
        } prefs[] = {{0x1000, "/HideToolbar true "},   {0x2000, "/HideMenubar true "},
                     {0x4000, "/HideWindowUI true "},  {0x8000, "/FitWindow true "},
                     {0x10000, "/CenterWindow true "}, {0x20000, "/DisplayDocTitle true "}};
        pdfw_puts(ctx, "/ViewerPreferences <<");
        bool any = false;
        for (const auto &p : prefs)
            if (ctx->viewer_prefs & p.bit) {
                pdfw_puts(ctx, p.entry);
                any = true;
            }
        if (!any)
            pdfw_puts(ctx, "/DisplayDocTitle true ");
        pdfw_puts(ctx, ">> ");
    }
    if (ctx->uri_base) {
        pdfw_puts(ctx, "/URI<</Base ");
        pdfw_write_text_string(ctx, ctx->uri_base);
        pdfw_puts(ctx, ">> ");
    }
    pdfw_printf(ctx, "/Pages %ld 0 R ", static_cast<long>(pdfw_written(ctx, root)));
    PDFW_EACH_MODULE(ctx, catalog_entries);
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
    // after_catalog runs after the catalog's endobj, so modules write whole objects there; the
    // bookmark module writes the outline at this point.
    PDFW_EACH_MODULE(ctx, after_catalog);
}

// Identifier of an unencrypted file: the document digest goes on over the
// cross-reference offset, explicit document fields, fresh random bytes and
// the output name.
void unencrypted_id(pdfw_context *ctx, int64_t xref, unsigned char id[16])
{
    pdfw_md5_state local;
    pdfw_md5_state *md5 = ctx->digest;
    // The digest of the document bytes is continued when one exists, otherwise a fresh one is
    // started; either way it is finalized into id.
    if (!md5) {
        pdfw_md5_init(&local);
        md5 = &local;
    }
    // These are the low four bytes of the offset, least significant first: 0x1A2B3C4D gives 4D 3C
    // 2B 1A.
    unsigned char offset[4] = {static_cast<unsigned char>(xref & 0xFF), static_cast<unsigned char>((xref >> 8) & 0xFF),
                               static_cast<unsigned char>((xref >> 16) & 0xFF),
                               static_cast<unsigned char>((xref >> 24) & 0xFF)};
    pdfw_md5_update(md5, offset, 4);
    struct {
        int64_t xref;
        int64_t now;
        int32_t ticks;
        int32_t highest;
        int32_t pages;
        int32_t version;
        unsigned char random[16];
    } state;
    // Zeroing the struct first gives its padding fixed bytes before the whole struct is hashed.
    memset(&state, 0, sizeof state);
    state.xref = xref;
    state.now = static_cast<int64_t>(time(nullptr));
    state.ticks = tick_count();
    state.highest = ctx->highest_object;
    state.pages = ctx->page_count;
    state.version = ctx->version;
    pdfw_random_bytes(state.random, sizeof state.random);
    pdfw_md5_update(md5, reinterpret_cast<const unsigned char *>(&state), sizeof state);
    // The name "-" for standard output adds nothing to the hash.
    if (ctx->output_name && strcmp(ctx->output_name, "-") != 0)
        pdfw_md5_update(md5, reinterpret_cast<const unsigned char *>(ctx->output_name),
                        static_cast<unsigned>(strlen(ctx->output_name)));
    pdfw_md5_final(id, md5);
}

void write_id(pdfw_context *ctx, int64_t xref)
{
    unsigned char id[16];
    // An encrypted file uses its security identifier, which is made here if it does not exist yet.
    // Both /ID entries are the same 16 bytes in either case.
    if (ctx->security.mode != PDFW_ENCRYPT_NONE) {
        if (!ctx->security.id_made)
            pdfw_make_document_id(ctx);
        memcpy(id, ctx->security.id, 16);
    } else {
        unencrypted_id(ctx, xref, id);
    }
    pdfw_puts(ctx, "/ID[<");
    pdfw_write_hex(ctx, id, 16);
    pdfw_puts(ctx, "><");
    pdfw_write_hex(ctx, id, 16);
    pdfw_puts(ctx, ">] ");
}

void procset_resources(pdfw_context *ctx) { pdfw_write_procset(ctx); }

}  // namespace

void pdfw_write_page_transition(pdfw_context *ctx, pdfw_text *page_dict)
{
    static const char *const names[] = {nullptr, "Split", "Blinds", "Box", "Wipe", "Dissolve", "Glitter", "R"};
    // Codes 1..7 index the names; any other value writes no /Trans entry.
    if (ctx->transition >= 1 && ctx->transition <= 7) {
        pdfw_text_puts(page_dict, "/Trans");
        pdfw_text_puts(page_dict, " <<");
        pdfw_text_printf(page_dict, "/S/%s", names[ctx->transition]);
        pdfw_text_puts(page_dict, ">> ");
    }
}

// The module contributes only the page_resources hook, which writes the page's /ProcSet.
const pdfw_module pdfw_procset_module = {"procset", nullptr, nullptr, nullptr, nullptr, nullptr, procset_resources,
                                         nullptr,   nullptr, nullptr, nullptr, nullptr, nullptr};

void pdfw_digest_update(pdfw_context *ctx, const void *bytes, size_t count)
{
    // Does nothing without a document digest. md5 update takes an unsigned length, so large counts
    // are fed in slices of at most 2^30 bytes.
    if (!ctx->digest || count == 0)
        return;
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    while (count > 0) {
        unsigned slice = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
        pdfw_md5_update(ctx->digest, b, slice);
        b += slice;
        count -= slice;
    }
}

extern "C" {

pdfw_context *pdfw_new_document(const char *name, int version)
{
    pdfw_context *ctx = pdfw_create();
    if (!ctx)
        return nullptr;
    // Set before opening because pdfw_open_file writes the header from this value.
    ctx->version = version;
    if (pdfw_open_file(ctx, name) != 1) {
        pdfw_destroy(ctx);
        return nullptr;
    }
    return ctx;
}

// Returns 1 once the header is written, or -1; after -1 the tables are released and the scope is
// back to object.
int pdfw_open_file(pdfw_context *ctx, const char *name)
{
    if (!pdfw_live(ctx))
        return -1;
    pdfw_check_scope(ctx, PDFW_SCOPE_OBJECT, "pdfw_open_file");
    if (pdfw_current_scope(ctx) != PDFW_SCOPE_OBJECT)
        pdfw_free_tables(ctx);  // a document still open is dropped, not leaked
    ctx->close_mode = 0;
    pdfw_reset_document(ctx);
    // pdfw_reset_tables releases every table if any allocation fails, so a null offsets table
    // means the document could not be set up.
    if (!ctx->offsets || !ctx->out || !ctx->out->buffer.start) {
        pdfw_release_tables(ctx);
        PDFW_EACH_MODULE(ctx, free_tables);
        pdfw_set_scope(ctx, PDFW_SCOPE_OBJECT);
        return -1;
    }

    // "-" means standard output, switched to binary mode on Windows. A null or empty name opens no
    // file and clears the file callbacks below.
    if (name && strcmp(name, "-") == 0) {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        ctx->stream = stdout;
    } else if (name && *name) {
        ctx->stream = fopen(name, "wb");
        if (!ctx->stream) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "cannot open %s", name);
            pdfw_release_tables(ctx);
            PDFW_EACH_MODULE(ctx, free_tables);
            pdfw_set_scope(ctx, PDFW_SCOPE_OBJECT);
            return -1;
        }
    }
    // The file callbacks are also set for "-"; pdfw_close_file then flushes standard output but
    // does not close it.
    if (name && *name) {
        ctx->output_name = pdfw_strdup(ctx, name);
        ctx->write_cb = pdfw_file_write;
        ctx->read_cb = pdfw_file_read;
        ctx->seek_cb = pdfw_file_seek;
        ctx->tell_cb = pdfw_file_tell;
    } else {
        ctx->write_cb = nullptr;
        ctx->read_cb = nullptr;
        ctx->seek_cb = nullptr;
        ctx->tell_cb = nullptr;
    }
    pdfw_write_header(ctx);
    return 1;
}

void pdfw_write_header(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Versions outside 10..18 fall back to 14, and only the minor digit is patched: 16 turns
    // "%PDF-1.4" into "%PDF-1.6". The header therefore keeps its length and can be rewritten in
    // place at close.
    int version = ctx->version >= 10 && ctx->version <= 18 ? ctx->version : 14;
    char header[PDFW_HEADER_LENGTH + 1] = "%PDF-1.4 %\xE2\xE3\xCF\xD3\r";
    header[7] = static_cast<char>('0' + version % 10);
    pdfw_write(ctx, header, PDFW_HEADER_LENGTH);
}

void pdfw_reset_tables(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_release_tables(ctx);

    ctx->object_capacity = kObjectCapacity;
    ctx->offsets = static_cast<int64_t *>(pdfw_alloc(ctx, sizeof(int64_t) * kObjectCapacity));
    ctx->generations = static_cast<int *>(pdfw_zalloc(ctx, sizeof(int) * kObjectCapacity));
    // -1 marks an object with no recorded offset; the xref lists any slot whose offset is not
    // above 0 as free.
    if (ctx->offsets)
        for (int i = 0; i < kObjectCapacity; ++i)
            ctx->offsets[i] = -1;
    ctx->highest_object = 0;

    ctx->stream_capacity = kStreamCapacity;
    ctx->streams = static_cast<int *>(pdfw_zalloc(ctx, sizeof(int) * kStreamCapacity));
    ctx->stream_flags = static_cast<unsigned char *>(pdfw_zalloc(ctx, kStreamCapacity));
    ctx->stream_count = 0;

    ctx->page_capacity = kPageCapacity;
    ctx->pages = static_cast<int *>(pdfw_alloc(ctx, sizeof(int) * kPageCapacity));
    // -1 marks a page slot with no object number; pdfw_begin_page assigns a number only to such a
    // slot.
    if (ctx->pages)
        fill_ints(ctx->pages, kPageCapacity, -1);
    ctx->page_count = 0;

    ctx->existing_count = 0;
    ctx->previous_xref = 0;
    ctx->existing_root = 0;
    ctx->existing_info = 0;
    ctx->existing_pages_root = 0;
    ctx->existing_page_count = 0;
    ctx->existing_length = 0;

    ctx->rotation = 0;
    ctx->insert_before = 0;
    ctx->leaf_capacity = kLeafCapacity;
    ctx->leaves = static_cast<int *>(pdfw_zalloc(ctx, sizeof(int) * kLeafCapacity));
    ctx->leaf_index = 0;
    ctx->leaf_pages = 0;

    ctx->stream = nullptr;
    ctx->output_name = nullptr;
    ctx->catalog_object = 0;
    ctx->open_action = 0;
    ctx->open_page = 1;
    ctx->page_mode = 0;
    ctx->bookmark_dest = 0;
    ctx->viewer_prefs = 0;
    ctx->metadata_object = 0;
    ctx->threads_object = 0;

    ctx->digest = static_cast<pdfw_md5_state *>(pdfw_alloc(ctx, sizeof(pdfw_md5_state)));
    if (ctx->digest)
        pdfw_md5_init(ctx->digest);

    ctx->page_text_capacity = kPageTextCapacity;
    ctx->page_texts = static_cast<pdfw_page_text *>(pdfw_zalloc(ctx, sizeof(pdfw_page_text) * kPageTextCapacity));
    ctx->page_text_count = 0;

    // A single failed allocation releases every table and leaves offsets null, which the entry
    // points in this file test as meaning no document is open.
    if (!ctx->offsets || !ctx->generations || !ctx->streams || !ctx->stream_flags || !ctx->pages || !ctx->leaves ||
        !ctx->page_texts || !ctx->digest)
        pdfw_release_tables(ctx);
    pdfw_set_scope(ctx, PDFW_SCOPE_DOCUMENT);
}

void pdfw_reset_document(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_free(ctx, ctx->output_name);
    ctx->output_name = nullptr;
    pdfw_reset_tables(ctx);
    // Module resets run after the new tables exist, and the resource tag is made last, hashing
    // into the fresh document digest.
    PDFW_EACH_MODULE(ctx, reset);
    pdfw_reset_output(ctx);
    ctx->save_level = 0;
    pdfw_set_content_state(ctx, PDFW_CONTENT_CLOSED);
    ctx->thumbnail = -1;
    memset(ctx->security.id, 0, sizeof ctx->security.id);
    ctx->security.id_made = 0;
    ctx->security.encrypt_object = 0;
    pdfw_make_resource_tag(ctx);
}

void pdfw_make_resource_tag(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    static const char letters[] = "XVUTEQYONMLGIHJZFSDCBARKWP";
    unsigned char buffer[16];
    memset(buffer, 0, sizeof buffer);
    // The buffer holds the tick count's decimal text, one zero byte, then up to four bytes of
    // wall-clock nanoseconds, lowest byte first. The longest tick text, "-2147483648", has 11
    // characters, so 12 + 4 bytes fill the 16 exactly.
    char *end = pdfw_format_integer(reinterpret_cast<char *>(buffer), tick_count(), 0, '0', 10);
    // The bytes after the tick count's text: more of the clock.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    size_t used = static_cast<size_t>(end - reinterpret_cast<char *>(buffer)) + 1;
    uint32_t nanos = static_cast<uint32_t>(ts.tv_nsec);
    for (size_t i = used; i < sizeof buffer && i < used + 4; ++i, nanos >>= 8)
        buffer[i] = static_cast<unsigned char>(nanos);
    unsigned char digest[16];
    pdfw_md5_state local;
    pdfw_md5_state *md5 = ctx->digest ? ctx->digest : &local;
    if (!ctx->digest)
        pdfw_md5_init(&local);
    pdfw_md5_update(md5, buffer, sizeof buffer);
    pdfw_md5_final(digest, md5);  // leaves the document digest all zero, as intended
    // Each of the first five digest bytes, taken mod 26, picks a letter from the table, giving a
    // five-letter tag followed by a zero.
    for (int i = 0; i < 5; ++i)
        ctx->resource_tag[i] = letters[digest[i] % 26];
    ctx->resource_tag[5] = 0;
}

int pdfw_resource_tag_in(const pdfw_context *ctx, const char *name)
{
    // Nonzero when name contains the five-letter tag; an empty tag never matches.
    return pdfw_live(ctx) && name && ctx->resource_tag[0] && strstr(name, ctx->resource_tag) != nullptr;
}

int pdfw_change_resource_tag(pdfw_context *ctx)
{
    // Refused with 0 while a page or a content stream is open; returns 1 once the tag has changed.
    if (!pdfw_live(ctx) || pdfw_current_scope(ctx) == PDFW_SCOPE_PAGE ||
        pdfw_get_content_state(ctx) != PDFW_CONTENT_CLOSED)
        return 0;
    // The digest of the tag itself: the same tag always leads to the same
    // next one, so a fixed clock still gives fixed bytes.  The document
    // digest is left alone.
    static const char letters[] = "XVUTEQYONMLGIHJZFSDCBARKWP";
    pdfw_md5_state md5;
    pdfw_md5_init(&md5);
    pdfw_md5_update(&md5, reinterpret_cast<const unsigned char *>(ctx->resource_tag), 5);
    unsigned char digest[16];
    pdfw_md5_final(digest, &md5);
    for (int i = 0; i < 5; ++i)
        ctx->resource_tag[i] = letters[digest[i] % 26];
    ctx->resource_tag[5] = 0;
    return 1;
}

namespace {

// A page's drawing state at its start, new or edited: no thumbnail, no
// content stream yet, nothing saved, no boxes; every module told.
void start_page_state(pdfw_context *ctx)
{
    ctx->thumbnail = -1;
    ctx->stream_count = 0;
    pdfw_set_content_state(ctx, PDFW_CONTENT_CLOSED);
    ctx->procset = 0;
    ctx->save_level = 0;
    memset(ctx->boxes, 0, sizeof ctx->boxes);
    pdfw_set_scope(ctx, PDFW_SCOPE_PAGE);
    PDFW_EACH_MODULE(ctx, page_begin);
}

}  // namespace

void pdfw_begin_page(pdfw_context *ctx, float width, float height, int insert_before)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT, "pdfw_begin_page");
    if (!ctx->offsets || !ctx->pages)
        return;  // no document open: nothing to add a page to
    if (pdfw_current_scope(ctx) == PDFW_SCOPE_PAGE || pdfw_get_content_state(ctx) != PDFW_CONTENT_CLOSED) {
        // A page is still open: end it before beginning the next one.
        pdfw_end_page(ctx);
    }

    // A width or height that is not positive, NaN included, gets an argument report. The version
    // only chooses the warning range: 3..14400 from 1.3 up, 72..3240 for 1.2, and no check below
    // that. The page is begun in every case.
    if (!(width > 0) || !(height > 0)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "page size %f %f", static_cast<double>(width),
                    static_cast<double>(height));
    } else if (ctx->version >= 13) {
        if (width < 3 || width > 14400 || height < 3 || height > 14400)
            pdfw_report(ctx, PDFW_REPORT_WARNING, "page size %f %f", static_cast<double>(width),
                        static_cast<double>(height));
    } else if (ctx->version == 12) {
        if (width < 72 || width > 3240 || height < 72 || height > 3240)
            pdfw_report(ctx, PDFW_REPORT_LIMIT, "page size %f %f", static_cast<double>(width),
                        static_cast<double>(height));
    }

    // Inserting before an existing page applies only when appending to an existing file with 1 <=
    // insert_before <= its page count; otherwise the value 0 means append.
    ctx->insert_before =
        ctx->existing_count > 0 && insert_before >= 1 && insert_before <= ctx->existing_page_count ? insert_before : 0;

    // If the page list cannot grow, the call returns with no page begun and the previous scope
    // kept.
    if (ctx->page_count + 1 >= ctx->page_capacity) {
        pdfw_grow_page_list(ctx);
        if (ctx->page_count + 1 >= ctx->page_capacity)
            return;
    }
    ctx->page_count++;
    // A slot that already has a number keeps it. With an insert position k, the slots from k
    // upward shift one place: with page_count 3 and k 1, slots 1..2 move to 2..3 and the new
    // number goes into slot 1.
    if (ctx->pages[ctx->page_count] == -1) {
        int k = ctx->insert_before;
        if (k > 0) {
            memmove(&ctx->pages[k + 1], &ctx->pages[k], sizeof(int) * static_cast<size_t>(ctx->page_count - k));
            ctx->pages[k] = pdfw_alloc_object_number(ctx);
        } else {
            ctx->pages[ctx->page_count] = pdfw_alloc_object_number(ctx);
        }
    }

    ctx->page_width = width;
    ctx->page_height = height;
    start_page_state(ctx);
    pdfw_begin_content_stream(ctx);
}

int pdfw_begin_page_edit(pdfw_context *ctx, const pdfw_page_frame *frame)
{
    if (!pdfw_live(ctx))
        return 0;
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT, "pdfw_begin_page_edit");
    if (!frame || !ctx->offsets || !ctx->pages)
        return 0;  // no document open: no page to edit
    if (pdfw_current_scope(ctx) == PDFW_SCOPE_PAGE || pdfw_get_content_state(ctx) != PDFW_CONTENT_CLOSED)
        pdfw_end_page(ctx);  // a page is still open: end it first

    // The edited page's size is the frame's width and height; its corners are not kept.
    ctx->page_width = static_cast<float>(frame->x2 - frame->x1);
    ctx->page_height = static_cast<float>(frame->y2 - frame->y1);
    ctx->rotation = frame->rotation;

    start_page_state(ctx);

    // The streams of an edit are held in memory until they end: each
    // length goes into the stream's own dictionary, not into an object of
    // its own.
    ctx->stream_length_direct = 1;
    // The page's own contents run between a save and a restore of their
    // own, so what is drawn afterwards starts from the default state.  The
    // two-byte sections are stored as they are: compressed they would grow.
    int compression = ctx->compression;
    // Compression is off only for the two short save and restore streams, and the first of them is
    // marked in stream_flags. After the restore stream, the saved setting is back and a third
    // stream is begun for what the caller draws.
    ctx->compression = 0;
    pdfw_begin_content_stream(ctx);
    if (ctx->stream_count > 0)
        ctx->stream_flags[ctx->stream_count - 1] = 1;
    pdfw_puts(ctx, "q ");
    pdfw_end_content_stream(ctx);
    pdfw_begin_content_stream(ctx);
    pdfw_puts(ctx, "Q ");
    pdfw_end_content_stream(ctx);
    ctx->compression = compression;
    pdfw_begin_content_stream(ctx);
    return 1;
}

void pdfw_end_page(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE, "pdfw_end_page");
    // A scope with the document bit set means no page is open, so the call does nothing.
    if (!ctx->offsets || !ctx->pages || ctx->page_count == 0 || pdfw_current_scope(ctx) & PDFW_SCOPE_DOCUMENT)
        return;  // no page open
    pdfw_end_unfinished_path(ctx);  // an unfinished path does not outlive its page
    while (ctx->scope_index > 0)
        pdfw_pop_scope(ctx);
    if (ctx->save_level > 0)
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "unbalanced save at page end");
    // Modules finish their page work before the content stream is ended, so they can still write
    // into it.
    PDFW_EACH_MODULE(ctx, page_end);
    pdfw_end_content_stream(ctx);

    // The dictionary belongs to the inserted slot or to the last page. Its /Parent is the leaf
    // that pdfw_write_page_tree writes for that position.
    int position = ctx->insert_before > 0 ? ctx->insert_before : ctx->page_count;
    int page = ctx->pages[position];
    int leaf = ctx->insert_before > 0 ? pdfw_leaf_parent_of_page(ctx, ctx->insert_before) : pdfw_next_leaf_parent(ctx);

    pdfw_text dict;
    pdfw_text_init(&dict, ctx);
    // The dictionary is built as text and held until close, where pdfw_write_final_structure
    // writes it after the catalog and records its offset.
    pdfw_text_printf(&dict, "%ld 0 obj ", static_cast<long>(pdfw_written(ctx, page)));
    pdfw_text_puts(&dict, " <<");
    pdfw_text_printf(&dict, "/Parent %ld     0 R ", static_cast<long>(pdfw_written(ctx, leaf)));
    pdfw_text_printf(&dict, "/MediaBox[0 0 %s %s] ", Fixed6(ctx->page_width).text, Fixed6(ctx->page_height).text);
    static const char *const box_names[] = {"CropBox", "BleedBox", "TrimBox", "ArtBox"};
    for (int b = 0; b < 4; ++b) {
        const float *box = ctx->boxes[b];
        // An all-zero box is left out; an inverted box is reported but still written.
        if (box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0)
            continue;
        if (!(box[2] > box[0] && box[3] > box[1]))
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", box_names[b]);
        pdfw_text_printf(&dict, "/%s[%s %s %s %s] ", box_names[b], Fixed6(box[0]).text, Fixed6(box[1]).text,
                         Fixed6(box[2]).text, Fixed6(box[3]).text);
    }
    pdfw_text_puts(&dict, "/Type /Page ");
    // Any other rotation, 0 included, writes no /Rotate entry.
    if (ctx->rotation == 90 || ctx->rotation == 180 || ctx->rotation == 270)
        pdfw_text_printf(&dict, "/Rotate %d ", ctx->rotation);
    if (ctx->duration > 0)
        pdfw_text_printf(&dict, "/Dur %s ", Fixed6(ctx->duration).text);
    pdfw_write_page_transition(ctx, &dict);
    pdfw_text_puts(&dict, "/Contents[");
    for (int i = 0; i < ctx->stream_count; ++i) {
        pdfw_text_printf(&dict, "%ld 0 R", static_cast<long>(pdfw_written(ctx, ctx->streams[i])));
        pdfw_text_puts(&dict, " ");
    }
    pdfw_text_puts(&dict, "] ");
    // The resources object gets its number now so the dictionary can refer to it; its body is
    // written below, after the modules' page objects.
    int resources = pdfw_alloc_object_number(ctx);
    ctx->resources_object = resources;
    pdfw_text_printf(&dict, "/Resources %ld 0 R ", static_cast<long>(pdfw_written(ctx, resources)));
    if (ctx->thumbnail > 0)
        pdfw_text_printf(&dict, "/Thumb %ld 0 R ", static_cast<long>(pdfw_written(ctx, ctx->thumbnail)));
    PDFW_EACH_MODULE(ctx, page_entries, &dict);
    pdfw_text_puts(&dict, ">> ");
    pdfw_text_puts(&dict, "endobj ");

    // If the list cannot grow or the text could not be made, this page's dictionary is dropped and
    // a memory report is made.
    if (ctx->page_text_count >= ctx->page_text_capacity)
        pdfw_grow_page_text_list(ctx);
    size_t length = 0;
    char *text = pdfw_text_release(&dict, &length);
    if (text && ctx->page_text_count < ctx->page_text_capacity) {
        pdfw_page_text &entry = ctx->page_texts[ctx->page_text_count++];
        entry.object = pdfw_written(ctx, page);
        entry.text = text;
        entry.length = length;
    } else {
        pdfw_free(ctx, text);
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "page dictionary");
    }

    PDFW_EACH_MODULE(ctx, page_objects);

    if (pdfw_begin_object(ctx, resources)) {
        pdfw_puts(ctx, " <<");
        // Only modules in the resource list contribute, each through its page_resources hook.
        for (size_t i = 0; i < pdfw_resource_module_count; ++i)
            if (pdfw_resource_modules[i]->page_resources)
                pdfw_resource_modules[i]->page_resources(ctx);
        pdfw_puts(ctx, ">> ");
        pdfw_puts(ctx, "endobj ");
    }

    PDFW_EACH_MODULE(ctx, page_done);
    // The scope returns to document before the page's output is optionally flushed.
    pdfw_set_scope(ctx, PDFW_SCOPE_DOCUMENT);
    if (ctx->flush_flags & PDFW_FLUSH_PAGE)
        pdfw_flush(ctx);
}

// Ten pages go to each leaf. The first call allocates leaf 0 and calls 2..10 add to it; the
// eleventh starts leaf 1 with a new object number. Returns 0 when the leaf table cannot grow.
int pdfw_next_leaf_parent(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->leaves)
        return 0;
    if (ctx->leaf_pages >= 10) {
        if (ctx->leaf_index + 1 >= ctx->leaf_capacity && !grow_ints(ctx, &ctx->leaves, &ctx->leaf_capacity, 0))
            return 0;
        ctx->leaf_index++;
        ctx->leaves[ctx->leaf_index] = pdfw_alloc_object_number(ctx);
        ctx->leaf_pages = 1;
    } else {
        ctx->leaf_pages++;
    }
    if (ctx->leaf_index == 0 && ctx->leaves[0] == 0)
        ctx->leaves[0] = pdfw_alloc_object_number(ctx);
    return ctx->leaves[ctx->leaf_index];
}

int pdfw_leaf_parent_of_page(pdfw_context *ctx, int position)
{
    if (!pdfw_live(ctx) || !ctx->leaves)
        return 0;
    // The page is first counted against the current leaf like an appended one; then
    // leaves[position/10] is returned, clamped to the last leaf. Position 25 gives leaf 2 when at
    // least three leaves exist.
    pdfw_next_leaf_parent(ctx);
    int leaf = position / 10;
    if (leaf < 0 || leaf > ctx->leaf_index)
        leaf = ctx->leaf_index;
    return ctx->leaves[leaf];
}

void pdfw_grow_page_list(pdfw_context *ctx)
{
    // New slots are filled with -1, the same unnumbered-slot marker that pdfw_begin_page tests.
    if (pdfw_live(ctx) && ctx->pages)
        grow_ints(ctx, &ctx->pages, &ctx->page_capacity, -1);
}

void pdfw_grow_page_text_list(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->page_texts)
        return;
    // On failure the capacity stays the same, and pdfw_end_page then drops the page text.
    size_t old = static_cast<size_t>(ctx->page_text_capacity);
    pdfw_page_text *grown =
        static_cast<pdfw_page_text *>(pdfw_grow_array(ctx, ctx->page_texts, old, old * 2, sizeof(pdfw_page_text)));
    if (!grown)
        return;
    ctx->page_texts = grown;
    ctx->page_text_capacity = static_cast<int>(old * 2);
}

void pdfw_write_procset(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Bits 0..3 of procset add /ImageB, /ImageC, /ImageI and /Text: 0x9 gives "[/PDF /ImageB/Text]
    // ". All four names together still fit well within 64 bytes.
    char value[64] = "[/PDF ";
    static const char *const names[] = {"/ImageB", "/ImageC", "/ImageI", "/Text"};
    for (int bit = 0; bit < 4; ++bit)
        if (ctx->procset & (1 << bit))
            strcat(value, names[bit]);
    strcat(value, "] ");
    pdfw_write_page_resource(ctx, "ProcSet", "/ProcSet", value, strlen(value), 0);
}

// ---- closing ---------------------------------------------------------------

void pdfw_delete(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_OBJECT, "pdfw_delete");
    // Output still held in memory is reported and is not written.
    if (pdfw_output_pending(ctx))
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "output still held in memory");
    // A document still open is dropped along with its tables; no closing structure is written for
    // it.
    if (pdfw_current_scope(ctx) != PDFW_SCOPE_OBJECT)
        pdfw_free_tables(ctx);
    pdfw_free_resource_config(ctx);
    pdfw_attach_document_state(ctx, nullptr, nullptr);
    pdfw_release_context(ctx);
}

void pdfw_destroy(pdfw_context *ctx) { pdfw_delete(ctx); }

void pdfw_close(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Writes and frees the document first, then releases the context itself.
    pdfw_close_document(ctx);
    pdfw_destroy(ctx);
}

void pdfw_close_document(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT, "pdfw_close_document");
    if (!ctx->offsets)
        return;  // nothing open
    // An open page, or a path on it, is ended first, so its dictionary is among the held texts.
    if (pdfw_current_scope(ctx) & (PDFW_SCOPE_PAGE | PDFW_SCOPE_PATH))
        pdfw_end_page(ctx);
    // A document with no pages is reported but still closed, with an empty page tree.
    if (ctx->page_count == 0)
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "document without pages");
    // A nonzero close_mode skips the closing structure; the output is still flushed and the tables
    // freed.
    if (ctx->close_mode == 0)
        pdfw_write_final_structure(ctx);
    pdfw_flush(ctx);
    pdfw_free_tables(ctx);
    pdfw_set_scope(ctx, PDFW_SCOPE_OBJECT);
}

void pdfw_write_final_structure(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->offsets)
        return;
    // AES (the AESV2 crypt filter) came with version 1.6 of the format,
    // whichever way the document's security was set up.
    if (ctx->security.mode == PDFW_ENCRYPT_AES && ctx->existing_count == 0)
        pdfw_raise_version(ctx, 16);
    // Modules' close_objects hooks run before any page-tree node or catalog is written.
    PDFW_EACH_MODULE(ctx, close_objects);

    int root;
    // With no pages the root is an empty /Pages node; otherwise the tree is built from page 1 with
    // leaf 0.
    if (ctx->page_count == 0) {
        root = pdfw_alloc_object_number(ctx);
        pdfw_write_pages_node(ctx, root, -1, nullptr, 0, 0);
    } else {
        root = pdfw_write_page_tree(ctx, -1, 0, 1, ctx->page_count);
    }
    write_catalog(ctx, root);

    for (int i = 0; i < ctx->page_text_count; ++i) {
        pdfw_page_text &entry = ctx->page_texts[i];
        // Each held dictionary carries its written number; subtracting existing_count gives the
        // table slot whose offset is recorded. For example, written number 15 with 10 existing
        // objects records slot 5.
        int number = entry.object - ctx->existing_count;
        if (number > 0 && number <= ctx->highest_object)
            ctx->offsets[number] = pdfw_tell(ctx);
        pdfw_write(ctx, entry.text, entry.length);
    }

    PDFW_EACH_MODULE(ctx, final_objects);

    pdfw_puts(ctx, "\r");
    int64_t xref = pdfw_tell(ctx);
    pdfw_puts(ctx, "xref\r");
    // The subsection covers objects 0..highest_object, and object 0 is the head of the free list
    // with generation 65535.
    pdfw_printf(ctx, "0 %ld\r", static_cast<long>(ctx->highest_object + 1));
    pdfw_puts(ctx, "0000000000 65535 f\r\r");
    for (int n = 1; n <= ctx->highest_object; ++n) {
        // Any slot whose offset is not above 0, such as a number that was allocated but never
        // written, is listed as free.
        if (ctx->offsets[n] > 0)
            write_xref_entry(ctx, ctx->offsets[n], ctx->generations[n], 'n');
        else
            write_xref_entry(ctx, 0, 0, 'f');
    }
    pdfw_puts(ctx, "trailer\r");
    pdfw_puts(ctx, " <<");
    pdfw_printf(ctx, "/Size %ld ", static_cast<long>(ctx->highest_object + 1));
    pdfw_printf(ctx, "/Root %ld 0 R ", static_cast<long>(pdfw_written(ctx, ctx->catalog_object)));
    if (ctx->info_object > 0)
        pdfw_printf(ctx, "/Info %ld 0 R ", static_cast<long>(pdfw_written(ctx, ctx->info_object)));
    if (ctx->security.mode != PDFW_ENCRYPT_NONE && ctx->security.encrypt_object > 0)
        pdfw_printf(ctx, "/Encrypt %ld 0 R ", static_cast<long>(pdfw_written(ctx, ctx->security.encrypt_object)));
    // The unencrypted identifier hashes the xref offset, so it can only be made once that offset
    // is known.
    write_id(ctx, xref);
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "\rstartxref");
    pdfw_printf(ctx, "\r%lld\r", static_cast<long long>(xref));
    pdfw_puts(ctx, "%%EOF\r\n");

    pdfw_flush(ctx);
    // Only a seekable output with no failure gets its header rewritten, because the version may
    // have been raised while writing. flushed is restored so the rewrite is not counted twice, and
    // the file is left positioned at its end (whence 2).
    if (ctx->write_cb && ctx->seek_cb && !pdfw_output_failed(ctx) && ctx->seek_cb(ctx, 0, 0)) {
        // The header shows the version as it stands at close.
        int64_t flushed = ctx->out->buffer.flushed;
        pdfw_write_header(ctx);
        pdfw_flush(ctx);
        ctx->out->buffer.flushed = flushed;
        ctx->seek_cb(ctx, 0, 2);
    }
}

int pdfw_write_page_tree(pdfw_context *ctx, int parent, int leaf_position, int page_position, int count)
{
    if (!pdfw_live(ctx) || !ctx->leaves || !ctx->pages)
        return 0;
    // A node of 10 pages or fewer is a leaf. It reuses the leaf number its pages' /Parent entries
    // already name, or else takes a new one, and its kids are page numbers from page_position
    // onward.
    if (count <= 10) {
        int node = leaf_position <= ctx->leaf_index ? ctx->leaves[leaf_position] : 0;
        if (node <= 0)
            node = pdfw_alloc_object_number(ctx);
        pdfw_write_pages_node(ctx, node, parent, &ctx->pages[page_position], count, count);
        return node;
    }
    int node = pdfw_alloc_object_number(ctx);
    // d becomes the smallest power of ten with d*10 >= count, so a node has at most 10 kids. For
    // example, 35 pages give d 10 and kids of 10, 10, 10 and 5; 250 pages give d 100 and kids of
    // 100, 100 and 50. Each full group moves leaf_position by d/10, matching the ten-per-leaf
    // numbering.
    int d = 10;
    while (static_cast<int64_t>(d) * 10 < count)
        d *= 10;
    int kids[10];
    int kid_count = 0;
    int groups = count / d;
    for (int g = 0; g < groups && kid_count < 10; ++g) {
        kids[kid_count++] = pdfw_write_page_tree(ctx, node, leaf_position, page_position, d);
        leaf_position += d / 10;
        page_position += d;
    }
    if (count % d != 0 && kid_count < 10)
        kids[kid_count++] = pdfw_write_page_tree(ctx, node, leaf_position, page_position, count % d);
    pdfw_write_pages_node(ctx, node, parent, kids, kid_count, count);
    return node;
}

void pdfw_write_pages_node(pdfw_context *ctx, int node, int parent, const int *kids, int kid_count, int page_count)
{
    // A parent of -1 marks the root, which gets no /Parent entry.
    if (!pdfw_live(ctx) || !pdfw_begin_object(ctx, node))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type /Pages ");
    pdfw_printf(ctx, "/Count %d ", page_count);
    if (parent != -1)
        pdfw_printf(ctx, "/Parent %ld 0 R ", pdfw_written(ctx, parent));
    pdfw_puts(ctx, "/Kids[");
    for (int i = 0; i < kid_count; ++i)
        pdfw_printf(ctx, "%ld 0 R ", static_cast<long>(pdfw_written(ctx, kids[i])));
    pdfw_puts(ctx, "]");
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
}

void pdfw_close_file(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    if (ctx->stream && ctx->output_name) {
        // The C stream buffers: a failed write may only show now.
        bool bad = fflush(ctx->stream) != 0 || ferror(ctx->stream) != 0;
        // Standard output is flushed but never closed.
        if (strcmp(ctx->output_name, "-") != 0)
            bad = fclose(ctx->stream) != 0 || bad;
        // Only the first failure is reported, and out->failed stays set after it.
        if (bad && ctx->out && !ctx->out->failed) {
            ctx->out->failed = 1;
            pdfw_report(ctx, PDFW_REPORT_FILE, "cannot write %s", ctx->output_name);
        }
    }
    pdfw_free(ctx, ctx->output_name);
    ctx->output_name = nullptr;
    ctx->stream = nullptr;
}

void pdfw_free_tables(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // write_cb is set only when pdfw_open_file was given a non-empty name, so only then is the
    // output file closed.
    if (ctx->write_cb)
        pdfw_close_file(ctx);
    pdfw_release_tables(ctx);
    PDFW_EACH_MODULE(ctx, free_tables);
}

void pdfw_free_resource_config(pdfw_context *ctx) { pdfw_free_resources(ctx); }

}  // extern "C"
