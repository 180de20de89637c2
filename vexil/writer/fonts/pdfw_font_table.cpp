// The document's font table, the encoding slots and the font lookup.

#include "pdfw_fonts.h"
#include "pdfw_metrics.h"
#include "pdfw_truetype.h"

#include <limits.h>
#include <string.h>

namespace {

// Keeps a document's font table: a growable array of font entries with a count and a capacity,
// plus encoding slots where the built-in encodings come first and loaded ones follow. A lookup
// checks its arguments, turns the encoding text into a slot, an encoding marker or a CID font
// handle, and reuses an entry with the same name and encoding. Otherwise it fills the slot just
// past the count by trying font sources in a fixed order. It then checks embedding and commits the
// entry, which gives it an object number and raises the count. Font sources come from a
// replaceable table of loaders, and pdfw_init_fonts must have set up the table before any lookup
// can succeed.
const int kMaskFindFont = PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_PAGE;

}  // namespace

// The loaders used when the context has no table of its own; every caller checks a member for null
// before calling it, so a null member turns that source off.
const pdfw_font_sources pdfw_default_font_sources = {
    pdfw_find_resource,      pdfw_load_encoding_file, pdfw_load_afm_font,   pdfw_load_pfm_font,
    pdfw_load_truetype_font, pdfw_load_gdi_font,      pdfw_gdi_free_tables,
};

namespace {

const pdfw_font_sources *sources_of(pdfw_context *ctx)
{
    // A null font_sources falls back to the defaults, so pdfw_set_font_sources(ctx, nullptr)
    // restores them.
    return ctx->font_sources ? ctx->font_sources : &pdfw_default_font_sources;
}

const char *find_resource(pdfw_context *ctx, const char *category, const char *key, int read_file)
{
    const pdfw_font_sources *s = sources_of(ctx);
    return s->find_resource ? s->find_resource(ctx, category, key, read_file) : nullptr;
}

// A null on either side counts as unequal, so an entry without a name never matches a lookup.
bool same_text(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// Copies only numeric metrics and the widths; the name strings are left to the caller. A record
// without widths leaves every width at zero.
void copy_builtin(pdfw_font *font, const pdfw_builtin_font *b)
{
    font->encoding_index = b->encoding_index;
    font->flags = b->flags;
    font->kind = b->kind;
    font->collection = b->collection;
    font->italic_angle = b->italic_angle;
    font->fixed_pitch = b->fixed_pitch;
    memcpy(font->bbox, b->bbox, sizeof font->bbox);
    font->underline_position = b->underline_position;
    font->underline_thickness = b->underline_thickness;
    font->cap_height = b->cap_height;
    font->x_height = b->x_height;
    font->ascent = b->ascent;
    font->descent = b->descent;
    font->stem_v = b->stem_v;
    font->stem_h = b->stem_h;
    if (b->widths)
        memcpy(font->widths, b->widths, sizeof font->widths);
    else
        memset(font->widths, 0, sizeof font->widths);
}

// Makes sure the entry at index count exists and is clear.
pdfw_font *next_entry(pdfw_context *ctx)
{
    // Because refuse keeps the count, the slot at font_count may still hold a refused attempt;
    // releasing it here clears that before reuse.
    if (ctx->font_count >= ctx->font_capacity && !pdfw_grow_font_table(ctx))
        return nullptr;
    pdfw_font *font = &ctx->fonts[ctx->font_count];
    pdfw_release_font_record(ctx, font);
    return font;
}

// Drops a half-made entry: the table keeps its count and the slot is clear.
int refuse(pdfw_context *ctx, pdfw_font *font)
{
    // The count is left alone, so the next next_entry call reuses this same slot.
    pdfw_release_font_record(ctx, font);
    return -1;
}

// Gives the entry its object number and takes it into the table.
int commit(pdfw_context *ctx, pdfw_font *font, int embed)
{
    // The handle returned is the count before the increment, which is the index of the entry just
    // committed; a failed object number drops the entry.
    int object = pdfw_alloc_object_number(ctx);
    if (object <= 0)
        return refuse(ctx, font);
    font->object = object;
    font->embed = embed;
    return ctx->font_count++;
}

void free_encoding(pdfw_context *ctx, const pdfw_encoding *encoding)
{
    // Casts away const to free what a loaded encoding owns: its name, its unicode table, each
    // glyph name and then the struct. Only slots past the built-in ones are passed here.
    pdfw_encoding *e = const_cast<pdfw_encoding *>(encoding);
    pdfw_free(ctx, const_cast<char *>(e->name));
    pdfw_free(ctx, const_cast<uint16_t *>(e->unicode));
    for (const char *glyph : e->glyph_names)
        pdfw_free(ctx, const_cast<char *>(glyph));
    pdfw_free(ctx, e);
}

// Encoding text to encoding index: a slot, PDFW_ENC_BUILTIN, or (through
// *handle) a CID font; -3 when the encoding is refused.
const int kNoEncoding = -3;

// Order: "builtin" comes first, then "host" is read as "winansi", then existing slots, then the
// PDF 1.2 CID refusal, then CID fonts, and last an encoding file loaded into a new slot.
int resolve_encoding(pdfw_context *ctx, const char *name, const char *encoding, int *handle)
{
    *handle = -1;
    if (strcmp(encoding, "builtin") == 0)
        return PDFW_ENC_BUILTIN;
    if (strcmp(encoding, "host") == 0)
        encoding = "winansi";
    // The scan stops at the first empty slot, so encodings are expected to fill the slots without
    // gaps.
    for (int slot = 0; slot < PDFW_ENCODING_SLOTS && ctx->encodings[slot]; ++slot)
        if (same_text(ctx->encodings[slot]->name, encoding))
            return slot;

    const pdfw_cmap_entry *cmap = pdfw_find_cmap(encoding);
    if (cmap && ctx->version == 12 && ctx->version >= cmap->min_version) {
        // CID fonts are refused in a PDF 1.2 document, before any entry is
        // made: an entry made here would be written at close unused.
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_LIMIT, "CID font %s with %s needs PDF 1.3", name, encoding);
        return kNoEncoding;
    }
    // Gives -1 when the text names no CMap, and the lookup then goes on to encoding files.
    int cid = pdfw_find_cid_font(ctx, name, encoding);
    if (cid >= 0) {
        *handle = cid;
        return PDFW_ENC_CID;
    }

    const char *path = find_resource(ctx, "Encoding", encoding, 1);
    if (!path) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_LIMIT, "unknown encoding %s", encoding);
        return kNoEncoding;
    }
    const pdfw_font_sources *s = sources_of(ctx);
    // A missing loader gives -3, the same as kNoEncoding. A result is accepted only if it lies in
    // the loaded range and that slot is now filled.
    int slot = s->load_encoding_file ? s->load_encoding_file(ctx, path, encoding) : -3;
    if (slot < PDFW_BUILTIN_ENCODING_COUNT || slot >= PDFW_ENCODING_SLOTS || !ctx->encodings[slot])
        return kNoEncoding;
    return slot;
}

// The working name: the name, cut right after the "MM" of its first "MM_"
// (a multiple master instance is looked up by its base font).  Returns -1
// when an instance is asked to be embedded, 1 when the name was cut, else 0.
int working_name(pdfw_context *ctx, const char *name, int embed, char (&work)[PDFW_FONT_NAME_BUFFER])
{
    // bad_arguments has already limited the name to less than the buffer size, so the copy and its
    // terminator fit.
    memcpy(work, name, strlen(name) + 1);
    char *mm = strstr(work, "MM_");
    if (!mm)
        return 0;
    if (embed) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "multiple master instance %s cannot be embedded", name);
        return -1;
    }
    // Example: "FooMM_400_12_" is cut to "FooMM" and 1 is returned, while a name without "MM_"
    // stays as it is.
    mm[2] = '\0';
    return 1;
}

// Source kinds of the lookup, tried in the order of kSourceOrder.
enum SourceKind { kCore14, kAfm, kPfm, kInstalled, kOutline };

struct SourceStep {
    SourceKind kind;
    int read_file;  // read the resource file on first use
};

// The first five steps do not read resource files: core 14, AFM, PFM, installed fonts and outline.
// Only then are AFM, PFM and outline tried again with read_file set.
const SourceStep kSourceOrder[] = {
    {kCore14, 0}, {kAfm, 0}, {kPfm, 0}, {kInstalled, 0}, {kOutline, 0}, {kAfm, 1}, {kPfm, 1}, {kOutline, 1},
};

// Core 14 and installed fonts need no resource path. The other kinds look one up by category, and
// the path goes into *last_resource before loading, even if the loader then fails.
int try_source(pdfw_context *ctx, const SourceStep &step, pdfw_font *font, const char *name, int encoding_index,
               int embed, const char **last_resource)
{
    const pdfw_font_sources *s = sources_of(ctx);
    const char *category = nullptr;
    switch (step.kind) {
    case kCore14:
        return pdfw_load_core14_font(ctx, font, name, encoding_index);
    case kInstalled:
        if (ctx->no_host_fonts || !s->load_truetype)
            return 0;
        return s->load_truetype(ctx, font, name, encoding_index, nullptr, embed);
    case kAfm:
        category = "FontAFM";
        break;
    case kPfm:
        category = "FontPFM";
        break;
    case kOutline:
        category = "FontOutline";
        break;
    }
    const char *path = find_resource(ctx, category, name, step.read_file);
    if (!path)
        return 0;
    *last_resource = path;
    switch (step.kind) {
    case kAfm:
        return s->load_afm ? s->load_afm(ctx, font, name, encoding_index, path) : 0;
    case kPfm:
        return s->load_pfm ? s->load_pfm(ctx, font, name, encoding_index, path) : 0;
    // Reached only by kOutline, which loads through the TrueType loader with the path found.
    default:
        return s->load_truetype ? s->load_truetype(ctx, font, name, encoding_index, path, embed) : 0;
    }
}

// Replaces the entry's name with a copy of the requested one; 0 when out of memory.
int give_name(pdfw_context *ctx, pdfw_font *font, const char *name)
{
    // The copy is made before the old name is freed, so running out of memory leaves the entry's
    // name as it was.
    char *copy = pdfw_strdup(ctx, name);
    if (!copy)
        return 0;
    pdfw_free(ctx, font->name);
    font->name = copy;
    return 1;
}

// Reports and returns true on the first problem found. embed must be exactly 0 or 1.
bool bad_arguments(pdfw_context *ctx, const char *function, const char *name, int embed)
{
    if (!name || !*name) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s: no font name", function);
        return true;
    }
    if (embed != 0 && embed != 1) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s: embed %d", function, embed);
        return true;
    }
    if (strlen(name) >= PDFW_FONT_NAME_BUFFER) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s: font name too long", function);
        return true;
    }
    return false;
}

int find_font(pdfw_context *ctx, const char *name, const char *encoding, int embed)
{
    if (bad_arguments(ctx, "pdfw_findfont", name, embed))
        return -1;
    if (!encoding || !*encoding) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "pdfw_findfont: no encoding");
        return -1;
    }
    if (!ctx->fonts)
        return -1;  // no document open
    // Standard names match without regard to case and are replaced by the table's spelling, so
    // different spellings share one entry.
    if (const char *canonical = pdfw_standard_font_name(name))
        name = canonical;

    int cid = -1;
    int encoding_index = resolve_encoding(ctx, name, encoding, &cid);
    // pdfw_find_cid_font has already found or committed that entry, so its handle is returned as
    // it is.
    if (encoding_index == PDFW_ENC_CID)
        return cid;
    if (encoding_index == kNoEncoding)
        return -1;

    // The match uses only the encoding index and the name; embed plays no part in reusing an
    // entry.
    for (int i = 0; i < ctx->font_count; ++i)
        if (ctx->fonts[i].encoding_index == encoding_index && same_text(ctx->fonts[i].name, name))
            return i;

    pdfw_font *font = next_entry(ctx);
    if (!font)
        return -1;
    char work[PDFW_FONT_NAME_BUFFER];
    int cut = working_name(ctx, name, embed, work);
    if (cut < 0)
        return -1;

    const char *last_resource = nullptr;
    bool found = false;
    // Each failed step's leftovers are released, so every source starts from a clear record.
    for (const SourceStep &step : kSourceOrder) {
        if (try_source(ctx, step, font, work, encoding_index, embed, &last_resource)) {
            found = true;
            break;
        }
        pdfw_release_font_record(ctx, font);  // whatever a failing source left behind
    }
    if (!found) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_LIMIT, "font %s not found", name);
        return -1;
    }

    // After a cut the entry takes the full requested name, so a later lookup by that name finds
    // it; the name is also set when the loader left none.
    if ((cut || !font->name) && !give_name(ctx, font, name))
        return refuse(ctx, font);
    font->font_file = nullptr;
    if (embed) {
        // Only kinds from PDFW_FONT_TYPE1 through PDFW_FONT_MMTYPE1 can be embedded, which relies
        // on the order of the kind constants.
        if (font->kind < PDFW_FONT_TYPE1 || font->kind > PDFW_FONT_MMTYPE1) {
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "font %s cannot be embedded", name);
            return refuse(ctx, font);
        }
        // When the loader kept font data, the file to embed is the last resource path the lookup
        // found; otherwise an outline file is searched for, reading it.
        if (font->font_data) {
            font->font_file = last_resource;
        } else {
            const char *path = find_resource(ctx, "FontOutline", work, 1);
            if (!path) {
                if (ctx->font_warnings)
                    pdfw_report(ctx, PDFW_REPORT_LIMIT, "no font file to embed %s", name);
                return refuse(ctx, font);
            }
            font->font_file = path;
        }
    }
    return commit(ctx, font, embed);
}

int find_host_font(pdfw_context *ctx, const char *face_name, int embed)
{
    if (bad_arguments(ctx, "pdfw_find_host_font", face_name, embed))
        return -1;
    if (!ctx->fonts)
        return -1;
    const char *canonical = pdfw_standard_font_name(face_name);
    if (canonical)
        face_name = canonical;

    // Matches by name only, whatever encoding the entry has.
    for (int i = 0; i < ctx->font_count; ++i)
        if (same_text(ctx->fonts[i].name, face_name))
            return i;

    // A standard font is never taken from the installed fonts: without
    // embedding it is the built-in standard font.
    if (canonical && !embed) {
        bool symbolic = strcmp(canonical, "Symbol") == 0 || strcmp(canonical, "ZapfDingbats") == 0;
        // Symbol and ZapfDingbats keep their built-in encoding, and the other standard fonts use
        // "host", which means winansi.
        return find_font(ctx, canonical, symbolic ? "builtin" : "host", 0);
    }

    pdfw_font *font = next_entry(ctx);
    if (!font)
        return -1;
    char work[PDFW_FONT_NAME_BUFFER];
    int cut = working_name(ctx, face_name, embed, work);
    if (cut < 0)
        return -1;
    const pdfw_font_sources *s = sources_of(ctx);
    if (!s->load_gdi || !s->load_gdi(ctx, font, work, embed)) {
        if (ctx->font_warnings)
            pdfw_report(ctx, PDFW_REPORT_LIMIT, "installed font %s not found", face_name);
        return refuse(ctx, font);
    }
    if ((cut || !font->name) && !give_name(ctx, font, face_name))
        return refuse(ctx, font);
    font->font_file = nullptr;
    if (embed) {
        if (font->kind < PDFW_FONT_TYPE1 || font->kind > PDFW_FONT_MMTYPE1) {
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "font %s cannot be embedded", face_name);
            return refuse(ctx, font);
        }
        // Used-glyph set: first an int with the bit count, then the bits.
        size_t size = sizeof(int) + (PDFW_USED_GLYPH_BITS + 7) / 8;
        pdfw_free(ctx, font->used_glyphs);
        font->used_glyphs = static_cast<unsigned char *>(pdfw_zalloc(ctx, size));
        if (!font->used_glyphs)
            return refuse(ctx, font);
        int bits = PDFW_USED_GLYPH_BITS;
        // memcpy writes the count into the byte buffer without assuming int alignment.
        memcpy(font->used_glyphs, &bits, sizeof bits);
    }
    pdfw_free(ctx, font->used_chars);
    // Each committed installed font gets an empty used-character array of PDFW_USED_CHAR_CAPACITY
    // entries.
    font->used_chars =
        static_cast<pdfw_used_char *>(pdfw_zalloc(ctx, sizeof(pdfw_used_char) * PDFW_USED_CHAR_CAPACITY));
    if (!font->used_chars)
        return refuse(ctx, font);
    font->used_char_count = 0;
    font->used_char_capacity = PDFW_USED_CHAR_CAPACITY;
    return commit(ctx, font, embed);
}

void font_module_reset(pdfw_context *ctx) { pdfw_init_fonts(ctx); }

void font_module_free(pdfw_context *ctx) { pdfw_free_fonts(ctx); }

// The text state of the current save level.
const pdfw_text_state *current_text_state(pdfw_context *ctx)
{
    // Gives null for a save level outside the tstate array, and callers treat that as having no
    // current font.
    if (ctx->save_level < 0 || ctx->save_level >= PDFW_SAVE_LEVELS)
        return nullptr;
    return &ctx->tstate[ctx->save_level];
}

// Only these three metrics are supported; null makes pdfw_get_font_metric reject any other value.
const char *metric_name(int which)
{
    switch (which) {
    case PDFW_FONT_METRIC_CAPHEIGHT:
        return "capheight";
    case PDFW_FONT_METRIC_ASCENDER:
        return "ascender";
    case PDFW_FONT_METRIC_DESCENDER:
        return "descender";
    default:
        return nullptr;
    }
}

}  // namespace

// The font table takes part in the document's life cycle: a new table on
// reset, released with the document's tables.  Font objects and the pages'
// /Font resources are written by the font-resource writer, which will hook
// in here (close_objects, page_resources); until then nothing is written.
const pdfw_module pdfw_font_module = {
    "fonts",          font_module_reset,
    nullptr,  // page_begin
    nullptr,  // page_end
    nullptr,  // page_entries
    nullptr,  // page_objects
    nullptr,  // page_resources: the fonts with used_on_page set
    nullptr,  // page_done
    nullptr,  // close_objects: one font object per entry
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    font_module_free,
};

// ---- Table ---------------------------------------------------------------------

void pdfw_init_fonts(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Frees first, so calling init again does not leak the previous table or its loaded encodings.
    pdfw_free_fonts(ctx);
    ctx->fonts = static_cast<pdfw_font *>(pdfw_zalloc(ctx, sizeof(pdfw_font) * PDFW_FONT_TABLE_INITIAL));
    // If allocation fails, fonts stays null and capacity is 0, so every lookup then returns -1.
    ctx->font_capacity = ctx->fonts ? PDFW_FONT_TABLE_INITIAL : 0;
    ctx->font_count = 0;
    for (int slot = 0; slot < PDFW_ENCODING_SLOTS; ++slot)
        ctx->encodings[slot] = slot < PDFW_BUILTIN_ENCODING_COUNT ? PDFW_BUILTIN_ENCODINGS[slot] : nullptr;
}

void pdfw_free_fonts(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    if (ctx->fonts) {
        // Walks the whole capacity, not just the count, so the slot of an uncommitted attempt is
        // released too.
        for (int i = 0; i < ctx->font_capacity; ++i)
            pdfw_release_font_record(ctx, &ctx->fonts[i]);
        pdfw_free(ctx, ctx->fonts);
    }
    ctx->fonts = nullptr;
    ctx->font_capacity = 0;
    ctx->font_count = 0;
    // Only loaded slots are freed; the built-in encodings are shared tables and are only left in
    // place.
    for (int slot = PDFW_BUILTIN_ENCODING_COUNT; slot < PDFW_ENCODING_SLOTS; ++slot) {
        if (ctx->encodings[slot])
            free_encoding(ctx, ctx->encodings[slot]);
        ctx->encodings[slot] = nullptr;
    }
}

int pdfw_grow_font_table(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->fonts)
        return 0;
    // Doubling a capacity above INT_MAX / 2 would overflow int, so the table stops growing there.
    if (ctx->font_capacity > INT_MAX / 2) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "too many fonts");
        return 0;
    }
    size_t old = static_cast<size_t>(ctx->font_capacity);
    pdfw_font *grown = static_cast<pdfw_font *>(pdfw_grow_array(ctx, ctx->fonts, old, old * 2, sizeof(pdfw_font)));
    if (!grown)
        return 0;
    ctx->fonts = grown;
    ctx->font_capacity = static_cast<int>(old * 2);
    return 1;
}

// Sets default metrics (ascent 800, descent -200, cap height 700) and nulls the owned pointers
// without freeing them, so it is meant for a record that holds nothing.
void pdfw_init_font_record(pdfw_font *font)
{
    if (!font)
        return;
    font->used_on_page = 0;
    font->used_in_document = 0;
    font->kind = PDFW_FONT_TYPE1;
    font->flags = 0;
    font->ascent = 800;
    font->descent = -200;
    font->cap_height = 700;
    font->x_height = 0;
    font->fixed_pitch = 0;
    font->italic_angle = 0.0f;
    font->bbox[0] = -50.0f;
    font->bbox[1] = -200.0f;
    font->bbox[2] = 1000.0f;
    font->bbox[3] = 900.0f;
    font->stem_v = 0;
    font->stem_h = 0;
    font->underline_position = -100;
    font->underline_thickness = 50;
    font->name = nullptr;
    font->postscript_name = nullptr;
    font->encoding_name = nullptr;
    font->collection = PDFW_CID_NONE;
    font->encoding_index = PDFW_ENC_BUILTIN;
    font->metric_count = 0;
    font->metrics = nullptr;
    font->track_kern_count = 0;
    font->track_kerns = nullptr;
    font->kern_pair_count = 0;
    font->kern_pairs = nullptr;
    font->composite_count = 0;
    font->composites = nullptr;
    font->font_data_size = 0;
    font->font_data = nullptr;
}

// Frees everything the entry owns and then zeroes the record, so a released slot reads as empty.
void pdfw_release_font_record(pdfw_context *ctx, pdfw_font *font)
{
    if (!font)
        return;
    pdfw_free(ctx, font->name);
    pdfw_free(ctx, font->postscript_name);
    pdfw_free(ctx, font->encoding_name);
    pdfw_free(ctx, font->font_data);
    pdfw_free(ctx, font->used_chars);
    pdfw_free(ctx, font->used_glyphs);
    if (font->metrics) {
        for (int i = 0; i < font->metric_count; ++i) {
            pdfw_char_metric &m = font->metrics[i];
            pdfw_free(ctx, m.name);
            for (pdfw_ligature *l = m.ligatures; l;) {
                // next is saved before the node is freed, because l->next cannot be read
                // afterwards.
                pdfw_ligature *next = l->next;
                pdfw_free(ctx, l->successor);
                pdfw_free(ctx, l->ligature);
                pdfw_free(ctx, l);
                l = next;
            }
        }
        pdfw_free(ctx, font->metrics);
    }
    pdfw_free(ctx, font->track_kerns);
    pdfw_free(ctx, font->kern_pairs);
    pdfw_free(ctx, font->composites);
    if (font->gdi_tables) {
        // The GDI tables are freed through the sources in effect at release time.
        const pdfw_font_sources *s = sources_of(ctx);
        if (s->free_gdi_tables)
            s->free_gdi_tables(ctx, font->gdi_tables);
    }
    memset(font, 0, sizeof *font);
}

// ---- Built-in fonts ------------------------------------------------------------

const char *pdfw_standard_font_name(const char *name)
{
    if (!name)
        return nullptr;
    // The name list ends with a null pointer; the match ignores case and returns the list's own
    // spelling.
    for (int i = 0; PDFW_STANDARD_FONT_NAMES[i]; ++i)
        if (pdfw_equal_ignoring_case(PDFW_STANDARD_FONT_NAMES[i], name))
            return PDFW_STANDARD_FONT_NAMES[i];
    return nullptr;
}

int pdfw_load_core14_font(pdfw_context *ctx, pdfw_font *font, const char *name, int encoding_index)
{
    const pdfw_builtin_font *record = pdfw_find_core14_record(name, encoding_index);
    if (!record || !font)
        return 0;
    copy_builtin(font, record);
    // Owned pointers are set from scratch here. A failed strdup returns 0, and find_font then
    // releases the partial record.
    font->metric_count = 0;
    font->metrics = nullptr;
    font->font_data = nullptr;
    font->font_data_size = 0;
    font->postscript_name = nullptr;
    font->name = pdfw_strdup(ctx, record->name);
    font->encoding_name = record->encoding_name ? pdfw_strdup(ctx, record->encoding_name) : nullptr;
    if (!font->name || (record->encoding_name && !font->encoding_name))
        return 0;
    return 1;
}

// Needs a known CMap that the document's version allows. A collection mismatch is reported but the
// font still loads, and an unknown name falls back to the generic CID record.
int pdfw_load_cid_font(pdfw_context *ctx, pdfw_font *font, const char *name, const char *cmap_name)
{
    const pdfw_cmap_entry *cmap = pdfw_find_cmap(cmap_name);
    if (!cmap || !font || ctx->version < cmap->min_version)
        return 0;
    const pdfw_builtin_font *record = pdfw_find_cid_font_record(name);
    if (record) {
        if (cmap->collection != PDFW_CID_IDENTITY && cmap->collection != record->collection)
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "CMap %s does not fit font %s", cmap_name, name);
    } else {
        record = &PDFW_GENERIC_CID_FONT;
    }
    copy_builtin(font, record);
    return 1;
}

int pdfw_find_cid_font(pdfw_context *ctx, const char *name, const char *cmap)
{
    if (!pdfw_live(ctx) || !ctx->fonts || !name || !cmap)
        return -1;
    for (int i = 0; i < ctx->font_count; ++i) {
        const pdfw_font &f = ctx->fonts[i];
        if (f.encoding_index == PDFW_ENC_CID && same_text(f.name, name) && same_text(f.encoding_name, cmap))
            return i;
    }
    // Checked before next_entry, so a text that is not a CMap never grows the table.
    if (!pdfw_find_cmap(cmap))
        return -1;  // not a CMap: nothing to make room for
    pdfw_font *font = next_entry(ctx);
    if (!font)
        return -1;
    if (!pdfw_load_cid_font(ctx, font, name, cmap))
        return refuse(ctx, font);
    // The strings are set after loading because copy_builtin does not copy names.
    font->encoding_name = pdfw_strdup(ctx, cmap);
    font->name = pdfw_strdup(ctx, name);
    if (!font->encoding_name || !font->name)
        return refuse(ctx, font);
    font->encoding_index = PDFW_ENC_CID;
    // CID entries are always committed without embedding.
    return commit(ctx, font, 0);
}

// ---- Access --------------------------------------------------------------------

pdfw_font *pdfw_font_at(pdfw_context *ctx, int handle)
{
    // A handle is valid only below the count, so a slot of an uncommitted attempt is never handed
    // out.
    if (!pdfw_live(ctx) || !ctx->fonts || handle < 0 || handle >= ctx->font_count)
        return nullptr;
    return &ctx->fonts[handle];
}

const pdfw_encoding *pdfw_font_encoding(pdfw_context *ctx, int encoding_index)
{
    if (!pdfw_live(ctx) || encoding_index < 0 || encoding_index >= PDFW_ENCODING_SLOTS)
        return nullptr;
    return ctx->encodings[encoding_index];
}

void pdfw_set_font_sources(pdfw_context *ctx, const pdfw_font_sources *sources)
{
    // Only the pointer is kept, so the table must stay valid for as long as the context uses it.
    if (pdfw_live(ctx))
        ctx->font_sources = sources;
}

// ---- Public --------------------------------------------------------------------

extern "C" {

int pdfw_findfont(pdfw_context *ctx, const char *name, const char *encoding, int embed)
{
    if (!pdfw_live(ctx))
        return -1;
    // Checks that the call is made at document or page scope before the lookup.
    pdfw_check_scope(ctx, kMaskFindFont, "pdfw_findfont");
    return find_font(ctx, name, encoding, embed);
}

int pdfw_find_host_font(pdfw_context *ctx, const char *face_name, int embed)
{
    if (!pdfw_live(ctx))
        return -1;
    pdfw_check_scope(ctx, kMaskFindFont, "pdfw_find_host_font");
    return find_host_font(ctx, face_name, embed);
}

int pdfw_get_current_font(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return -1;
    const pdfw_text_state *text = current_text_state(ctx);
    int font = text ? text->font : -1;
    // The stored font index is also checked against the count before it is returned.
    if (font < 0 || font >= ctx->font_count) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "no current font");
        return -1;
    }
    return font;
}

float pdfw_get_current_fontsize(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return 0.0f;
    const pdfw_text_state *text = current_text_state(ctx);
    // The problem is reported, but the stored size is still returned whenever a text state exists.
    if (!text || text->font < 0 || ctx->font_count == 0)
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "no current font");
    return text ? text->font_size : 0.0f;
}

int pdfw_get_font_metric(pdfw_context *ctx, int which, int index, float *value)
{
    if (value)
        *value = 0.0f;
    if (!pdfw_live(ctx))
        return 0;
    const char *name = metric_name(which);
    if (!name) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "font metric %d", which);
        return 0;
    }
    const pdfw_font *font = pdfw_font_at(ctx, index);
    if (!font) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%d %s", index, name);
        return 0;
    }
    // Metrics are stored in thousandths of the font size; for example an ascent of 800 gives 0.8.
    int units = which == PDFW_FONT_METRIC_CAPHEIGHT ? font->cap_height
        : which == PDFW_FONT_METRIC_ASCENDER        ? font->ascent
                                                    : font->descent;
    if (value)
        *value = static_cast<float>(units / 1000.0);
    return 1;
}

int pdfw_get_font_warnings(pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->font_warnings : 0; }

void pdfw_set_font_warnings(pdfw_context *ctx, int on)
{
    if (pdfw_live(ctx))
        ctx->font_warnings = on ? 1 : 0;
}

// Gives 0 when no table exists, so callers can loop over handles from 0 up to this count.
int pdfw_get_font_count(pdfw_context *ctx) { return pdfw_live(ctx) && ctx->fonts ? ctx->font_count : 0; }

}  // extern "C"
