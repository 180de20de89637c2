// What the writer offers the document layer (pdfw_document_seam.h): the
// document's state read and set through functions, the page list and the
// content streams of an edited page, the existing file of an update, and
// the merge of a page's resources.

#include <string.h>

#include "pdfw_document_seam.h"
#include "pdfw_modules.h"
#include "pdfw_fontres.h"
#include "pdfw_content.h"
#include "pdfw_image_table.h"
#include "pdfw_scanner.h"

namespace {

// Slots 0 to 5 index the info array directly, and 6, 7 and 8 name the creation date, modification
// date and trapped fields. Any other slot yields nullptr, which every caller treats as "no such
// text".
char **info_slot(pdfw_context *ctx, int slot)
{
    if (slot >= 0 && slot < 6)
        return &ctx->info[slot];
    switch (slot) {
    case 6:
        return &ctx->creation_date;
    case 7:
        return &ctx->mod_date;
    case 8:
        return &ctx->trapped;
    default:
        return nullptr;
    }
}

// Replaces *text (a block from the context's allocator) by a merged text.
void take_merged(pdfw_context *ctx, char **text, char *merged)
{
    // A null merged text leaves the old text and its block in place, so a merger that produced
    // nothing never loses the page's resources.
    if (!merged)
        return;
    pdfw_free(ctx, *text);
    *text = merged;
}

// Runs one resource merger on the resource dictionary text; an indirect
// sub-dictionary is written anew with the page's entries added.
typedef int (*merge_fn)(pdfw_context *, const char *, size_t, char **, size_t *, int *);
// A merger either returns the whole rewritten text (PDFW_MERGE_TEXT) or reports that the
// sub-dictionary is indirect by setting the object number (PDFW_MERGE_INDIRECT). For an indirect
// one, the matching append function adds the page's entries to that object's existing text.
typedef char *(*append_fn)(pdfw_context *, const char *, size_t, size_t *);

// Any result other than the two handled leaves *resources untouched and writes nothing.
void run_merger(pdfw_context *ctx, char **resources, merge_fn merge, append_fn append)
{
    char *merged = nullptr;
    size_t merged_length = 0;
    int object = 0;
    // *resources must be zero-terminated, since its length comes from strlen;
    // pdfw_merge_page_resources has already rejected a null text.
    int result = merge(ctx, *resources, strlen(*resources), &merged, &merged_length, &object);
    if (result == PDFW_MERGE_TEXT) {
        take_merged(ctx, resources, merged);
    } else if (result == PDFW_MERGE_INDIRECT && object > 0) {
        size_t length = 0;
        // If the existing object cannot be read, nothing is rewritten and the resource text stays
        // as it was.
        char *existing = pdfw_read_existing_object(ctx, object, &length);
        if (!existing)
            return;
        size_t appended_length = 0;
        char *appended = append(ctx, existing, length, &appended_length);
        // A sub-dictionary shared by the pages holds the entries from the
        // first page on: it is written once, not again for every page.
        bool unchanged = appended && appended_length == length && memcmp(appended, existing, length) == 0;
        // The existing text is freed as soon as the comparison is done, so no path below can leak
        // it.
        pdfw_free(ctx, existing);
        if (!appended || unchanged) {
            pdfw_free(ctx, appended);
            return;
        }
        // The body is written only when the rewrite is registered at the start of the current
        // line. The trailing space separates it from whatever follows, and the appended text is
        // freed whether or not it was written.
        if (pdfw_register_existing_object(ctx, object, pdfw_begin_line(ctx), 0, PDFW_REGISTER_REWRITE)) {
            pdfw_write(ctx, appended, appended_length);
            pdfw_puts(ctx, " ");
        }
        pdfw_free(ctx, appended);
    }
}

}  // namespace

extern "C" {

// This accessor and the ones that follow check pdfw_live first. On a context that is not live, a
// getter returns a neutral value (0, nullptr or PDFW_ENCRYPT_NONE) and a setter does nothing.
int pdfw_version(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->version : 0; }

void pdfw_set_version(pdfw_context *ctx, int version)
{
    if (pdfw_live(ctx))
        ctx->version = version;
}

FILE *pdfw_output_stream(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->stream : nullptr; }

void pdfw_set_output_stream(pdfw_context *ctx, FILE *stream)
{
    if (pdfw_live(ctx))
        ctx->stream = stream;
}

const char *pdfw_output_name(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->output_name : nullptr; }

void pdfw_set_output_name(pdfw_context *ctx, const char *name)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_free(ctx, ctx->output_name);
    // The old name is freed before the copy is taken; a null name clears it.
    ctx->output_name = name ? pdfw_strdup(ctx, name) : nullptr;
}

int pdfw_update_pending(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->update : 0; }

void pdfw_set_update_pending(pdfw_context *ctx, int pending)
{
    if (pdfw_live(ctx))
        ctx->update = pending;
}

int pdfw_page_count(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->page_count : 0; }

int pdfw_existing_page_count(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->existing_page_count : 0; }

const char *pdfw_info_text(const pdfw_context *ctx, int slot)
{
    // The const_cast only lets info_slot be shared; this path reads the slot and never writes it.
    char **text = pdfw_live(ctx) ? info_slot(const_cast<pdfw_context *>(ctx), slot) : nullptr;
    return text ? *text : nullptr;
}

void pdfw_adopt_info_text(pdfw_context *ctx, int slot, char *text)
{
    if (!pdfw_live(ctx))
        return;
    // The text is adopted only into an empty, valid slot. If the slot already holds a text, or the
    // slot number is unknown, the given block is freed, so the caller must not use text after this
    // call in either case.
    char **target = info_slot(ctx, slot);
    if (target && !*target)
        *target = text;
    else
        pdfw_free(ctx, text);
}

// This reports 0 until an offset table exists, so callers see no objects before a document is
// open.
int pdfw_highest_object(const pdfw_context *ctx) { return pdfw_live(ctx) && ctx->offsets ? ctx->highest_object : 0; }

int64_t pdfw_object_offset(const pdfw_context *ctx, int number)
{
    // Numbers 0 through highest_object are readable; anything outside that range, or a missing
    // table, reads as offset 0.
    if (!pdfw_live(ctx) || !ctx->offsets || number < 0 || number > ctx->highest_object)
        return 0;
    return ctx->offsets[number];
}

int pdfw_place_object(pdfw_context *ctx, int number, int generation, int64_t offset)
{
    // Unlike the reader above, placing requires number 1 or more, so entry 0 is never overwritten
    // here. Both tables must exist.
    if (!pdfw_live(ctx) || !ctx->offsets || !ctx->generations || number < 1 || number > ctx->highest_object)
        return 0;
    ctx->offsets[number] = offset;
    // A negative generation keeps the generation already recorded.
    if (generation >= 0)
        ctx->generations[number] = generation;
    return 1;
}

int pdfw_encryption_mode(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->security.mode : PDFW_ENCRYPT_NONE; }

void pdfw_get_continued_encryption(const pdfw_context *ctx, pdfw_continued_encryption *values)
{
    if (!values)
        return;
    // The structure is zeroed before the liveness check, so a dead context still hands back fully
    // defined fields.
    memset(values, 0, sizeof *values);
    if (!pdfw_live(ctx))
        return;
    const pdfw_security_state &s = ctx->security;
    values->mode = s.mode;
    values->encrypt_object = s.encrypt_object;
    values->permissions = s.permissions;
    values->key_length = s.key_length;
    values->revision = s.revision;
    memcpy(values->O, s.O, sizeof values->O);
    memcpy(values->U, s.U, sizeof values->U);
    memcpy(values->file_key, s.file_key, sizeof values->file_key);
    memcpy(values->id, s.id, sizeof values->id);
    values->id_made = s.id_made;
}

// This is the mirror of pdfw_get_continued_encryption: copying the values out and back in restores
// the same security state.
void pdfw_continue_encryption(pdfw_context *ctx, const pdfw_continued_encryption *values)
{
    if (!pdfw_live(ctx) || !values)
        return;
    pdfw_security_state &s = ctx->security;
    s.mode = values->mode;
    s.encrypt_object = values->encrypt_object;
    s.permissions = values->permissions;
    s.key_length = values->key_length;
    s.revision = values->revision;
    memcpy(s.O, values->O, sizeof s.O);
    memcpy(s.U, values->U, sizeof s.U);
    memcpy(s.file_key, values->file_key, sizeof s.file_key);
    memcpy(s.id, values->id, sizeof s.id);
    s.id_made = values->id_made;
}

void pdfw_attach_document_state(pdfw_context *ctx, void *state, pdfw_state_release_fn release)
{
    if (!pdfw_live(ctx))
        return;
    // The previous state is released only after the new one is stored, with the release function
    // that came with it. Example: attach A with rA, then attach B with rB, and rA(A) runs.
    // Attaching A again while A is held releases nothing.
    void *prior = ctx->document_state;
    pdfw_state_release_fn prior_release = ctx->release_document_state;
    ctx->document_state = state;
    ctx->release_document_state = release;
    if (prior && prior != state && prior_release)
        prior_release(prior);
}

void *pdfw_document_state(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->document_state : nullptr; }

int pdfw_page_rotation(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->rotation : 0; }

void pdfw_set_page_rotation(pdfw_context *ctx, int rotation)
{
    if (pdfw_live(ctx))
        ctx->rotation = rotation;
}

void pdfw_set_page_width(pdfw_context *ctx, float width)
{
    if (pdfw_live(ctx))
        ctx->page_width = width;
}

void pdfw_set_page_height(pdfw_context *ctx, float height)
{
    if (pdfw_live(ctx))
        ctx->page_height = height;
}

void pdfw_mask_next_image(pdfw_context *ctx, int on)
{
    if (pdfw_live(ctx))
        ctx->mask_next = on && pdfw_image_at(ctx, 0) && pdfw_image_mask_handle(ctx, 0) >= 0 ? 1 : 0;
}

void pdfw_set_host_font_style(pdfw_context *ctx, int bold, int italic)
{
    if (!pdfw_live(ctx))
        return;
    ctx->host_font_bold = bold ? 1 : 0;
    ctx->host_font_italic = italic ? 1 : 0;
}

void pdfw_host_font_style(const pdfw_context *ctx, int *bold, int *italic)
{
    // Each output pointer is optional, and each given one is written even on a dead context (as
    // 0).
    bool live = pdfw_live(ctx);
    if (bold)
        *bold = live ? ctx->host_font_bold : 0;
    if (italic)
        *italic = live ? ctx->host_font_italic : 0;
}

int pdfw_page_stream_count(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->stream_count : 0; }

int pdfw_page_stream(const pdfw_context *ctx, int index, int *background)
{
    // The flag is cleared first, so it is defined on every failure path below.
    if (background)
        *background = 0;
    if (!pdfw_live(ctx) || !ctx->streams || index < 0 || index >= ctx->stream_count)
        return 0;
    // Without a flag table, every stream reports as not background.
    if (background && ctx->stream_flags)
        *background = ctx->stream_flags[index];
    return ctx->streams[index];
}

void pdfw_mark_page_streams(pdfw_context *ctx, int first, int background)
{
    if (!pdfw_live(ctx) || !ctx->stream_flags)
        return;
    // A negative first index starts at 0; every stream from there to the end is marked.
    for (int i = first < 0 ? 0 : first; i < ctx->stream_count; ++i)
        ctx->stream_flags[i] = background ? 1 : 0;
}

int pdfw_content_section_open(const pdfw_context *ctx) { return pdfw_live(ctx) && pdfw_content_stream_open(ctx); }

int pdfw_page_tables_ready(const pdfw_context *ctx) { return pdfw_live(ctx) && ctx->offsets && ctx->streams; }

void pdfw_end_page_edit_contents(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // Each module's page_end runs before the open content section is dropped or closed, so modules
    // can still draw into it.
    PDFW_EACH_MODULE(ctx, page_end);
    // The section left open after the items (the text stamp opens a fresh
    // one when it ends) is left out of the file when nothing was drawn into it.
    if (!pdfw_drop_empty_content_stream(ctx))
        pdfw_end_content_stream(ctx);
}

void pdfw_page_edit_done(pdfw_context *ctx)
{
    if (pdfw_live(ctx))
        PDFW_EACH_MODULE(ctx, page_done);
}

int pdfw_listed_page(const pdfw_context *ctx, int position)
{
    // Pages are numbered from 1; entry 0 of the list is never returned.
    if (!pdfw_live(ctx) || !ctx->pages || position < 1 || position > ctx->page_count)
        return 0;
    return ctx->pages[position];
}

int pdfw_page_leaf(const pdfw_context *ctx, int position, int clamp)
{
    if (!pdfw_live(ctx) || !ctx->leaves || position < 1)
        return 0;
    // Leaves hold ten pages each: positions 1 to 10 give index 0, 11 to 20 give index 1, and
    // position 25 gives index 2.
    int index = (position - 1) / 10;
    // A position past the last leaf yields 0, unless clamp is set; then it yields the last leaf.
    if (index > ctx->leaf_index) {
        if (!clamp)
            return 0;
        index = ctx->leaf_index;
    }
    return ctx->leaves[index];
}

int pdfw_list_page(pdfw_context *ctx, int number)
{
    if (!pdfw_live(ctx))
        return -1;
    // Because the list is indexed from 1, slot page_count + 1 must stay below the capacity. The
    // second check catches a grow that did not make room, and then the page is not listed.
    if (ctx->page_count + 1 >= ctx->page_capacity)
        pdfw_grow_page_list(ctx);
    if (ctx->page_count + 1 >= ctx->page_capacity)
        return -1;
    ctx->pages[++ctx->page_count] = number;
    // The count is already raised when the leaf parent is asked for.
    return pdfw_next_leaf_parent(ctx);
}

int pdfw_page_text_count(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->page_text_count : 0; }

const char *pdfw_page_dictionary_text(const pdfw_context *ctx, long written_number, size_t *length)
{
    if (length)
        *length = 0;
    if (!pdfw_live(ctx))
        return nullptr;
    // The search is linear; the first entry with the same object number and a text wins.
    for (int t = 0; t < ctx->page_text_count; ++t) {
        const pdfw_page_text &entry = ctx->page_texts[t];
        if (entry.object != written_number || !entry.text)
            continue;
        if (length)
            *length = entry.length;
        return entry.text;
    }
    return nullptr;
}

int pdfw_take_existing_file(pdfw_context *ctx, const pdfw_existing_file *file)
{
    if (!pdfw_live(ctx) || !file)
        return 0;
    // A highest object number of 0 or less counts as no existing objects.
    ctx->existing_count = file->highest_object > 0 ? file->highest_object : 0;
    ctx->existing_root = file->catalog;
    // The new catalog number is cleared, while the info number starts as the existing file's own
    // Info object.
    ctx->catalog_object = 0;
    ctx->existing_info = file->information;
    ctx->info_object = file->information;
    ctx->previous_xref = file->previous_xref;
    ctx->existing_page_count = file->page_count;
    pdfw_free(ctx, ctx->existing_catalog);
    ctx->existing_catalog = file->catalog_text ? pdfw_strdup(ctx, file->catalog_text) : nullptr;
    // The file counts as taken unless the catalog copy or the identifier setting fails. Without a
    // first identifier, no identifier is set.
    bool taken = !file->catalog_text || ctx->existing_catalog;
    if (file->id[0] && !pdfw_set_existing_id(ctx, file->id[0], file->id_length[0], file->id[1], file->id_length[1]))
        taken = false;
    return taken ? 1 : 0;
}

int64_t pdfw_existing_length(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->existing_length : 0; }

void *pdfw_object_provider_data(const pdfw_context *ctx, pdfw_object_text_fn provider)
{
    // The data is returned only to a caller naming the registered provider function, so it is read
    // with the type that provider expects.
    if (!pdfw_live(ctx) || !provider || ctx->object_provider != provider)
        return nullptr;
    return ctx->object_provider_data;
}

void pdfw_merge_page_resources(pdfw_context *ctx, char **resources)
{
    if (!pdfw_live(ctx) || !resources || !*resources)
        return;
    // The order matters: each merger works on the text the previous one produced, starting from
    // the procedure-set merge.
    pdfw_merge_procset(ctx, resources);
    run_merger(ctx, resources, pdfw_merge_font_resources, pdfw_append_font_entries);
    run_merger(ctx, resources, pdfw_merge_colorspace_resources, pdfw_append_colorspace_entries);
    run_merger(ctx, resources, pdfw_merge_pattern_resources, pdfw_append_pattern_entries);
    run_merger(ctx, resources, pdfw_merge_xobject_resources, pdfw_append_xobject_entries);
}

void pdfw_write_update_resources(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_write_fonts(ctx);
    pdfw_write_colorspaces(ctx);
}

const char *pdfw_replacement_catalog(const pdfw_context *ctx)
{
    return pdfw_live(ctx) ? ctx->replacement_catalog : nullptr;
}

void pdfw_set_replacement_catalog(pdfw_context *ctx, const char *text, size_t length)
{
    if (!pdfw_live(ctx) || !text)
        return;
    // One extra byte holds a terminator, so the given text need not be zero-terminated. Its length
    // bytes are copied as they are.
    char *copy = static_cast<char *>(pdfw_alloc(ctx, length + 1));
    if (!copy)
        return;
    memcpy(copy, text, length);
    copy[length] = '\0';
    // The old catalog is freed only after the copy succeeded, so a failed allocation keeps the
    // prior one.
    pdfw_free(ctx, ctx->replacement_catalog);
    ctx->replacement_catalog = copy;
    ctx->replacement_catalog_length = length;
}

int pdfw_seek_output_end(pdfw_context *ctx)
{
    // A missing seek callback, or one returning 0, gives 0.
    return pdfw_live(ctx) && ctx->seek_cb && ctx->seek_cb(ctx, 0, 2) ? 1 : 0;
}

void pdfw_flush_if_asked(pdfw_context *ctx)
{
    // The flush happens only when page flushing was requested and the seek succeeded.
    if (pdfw_live(ctx) && (ctx->flush_flags & PDFW_FLUSH_PAGE) && pdfw_seek_output_end(ctx))
        pdfw_flush(ctx);
}

void pdfw_discard_pending(pdfw_context *ctx)
{
    // Moving the position back to the start drops the buffered bytes without writing them.
    if (pdfw_live(ctx) && ctx->out)
        ctx->out->buffer.pos = ctx->out->buffer.start;
}

}  // extern "C"
