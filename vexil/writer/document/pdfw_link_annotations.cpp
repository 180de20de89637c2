// Link annotations: the per-page list of links, the /Annots entry of new
// and existing page dictionaries, the link objects written at page end, and
// the document's border setting.

#include <ctype.h>
#include <string.h>

#include "pdfw_modules.h"
#include "pdfw_annots_internal.h"
#include "pdfw_document.h"
#include "pdfw_metrics.h"
#include "pdfw_scanner.h"

namespace {

// Pages beyond this number cannot have objects of their own (the largest
// object number the cross-reference table carries).
constexpr int kMaxLinkPage = PDFW_MAX_OBJECT_NUMBER;

const char *const kDestWords[] = {"retain", "fitpage", "fitwidth", "fitheight", "fitbbox"};

// The destination kind of a word; an unknown word is reported and gives retain.
int dest_kind(pdfw_context *ctx, const char *word, int fallback)
{
    if (!word)
        return fallback;
    for (int i = 0; i < 5; ++i)
        if (strcmp(word, kDestWords[i]) == 0)
            return i;
    pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", word);
    return PDFW_LINK_DEST_RETAIN;
}

// A zero-filled link of a kind with its rectangle; null when a link cannot
// be made now (no document open, out of memory).
pdfw_annotation *new_link(pdfw_context *ctx, int kind, float llx, float lly, float urx, float ury)
{
    if (!ctx->offsets || !ctx->pages)
        return nullptr;  // no document to hold the link
    pdfw_annotation *link = static_cast<pdfw_annotation *>(pdfw_zalloc(ctx, sizeof(pdfw_annotation)));
    if (!link)
        return nullptr;
    link->kind = kind;
    link->llx = llx;
    link->lly = lly;
    link->urx = urx;
    link->ury = ury;
    return link;
}

// Sets the owned target text of a link; false (the link freed) when out of memory.
bool set_target(pdfw_context *ctx, pdfw_annotation *link, const char *text)
{
    link->target = pdfw_strdup(ctx, text);
    if (link->target)
        return true;
    pdfw_free(ctx, link);
    return false;
}

// File types whose launch would run a program or script, or change the
// system (lower case, without the dot).
const char *const kRefusedTypes[] = {
    "action",    "ade",        "adp",        "app",       "application",
    "appref-ms", "appx",       "appxbundle", "asp",       "bas",
    "bat",       "bin",        "cer",        "chm",       "cmd",
    "com",       "command",    "cpl",        "crt",       "csh",
    "der",       "desktop",    "dll",        "exe",       "fxp",
    "gadget",    "grp",        "hlp",        "hpj",       "hta",
    "img",       "inf",        "ins",        "iso",       "isp",
    "its",       "jar",        "jnlp",       "js",        "jse",
    "ksh",       "library-ms", "lnk",        "mad",       "maf",
    "mag",       "mam",        "maq",        "mar",       "mas",
    "mat",       "mau",        "mav",        "maw",       "mda",
    "mdb",       "mde",        "mdt",        "mdw",       "mdz",
    "msc",       "msh",        "msh1",       "msh1xml",   "msh2",
    "msh2xml",   "mshxml",     "msi",        "msix",      "msixbundle",
    "msp",       "mst",        "ocx",        "ops",       "pcd",
    "pif",       "pl",         "plg",        "prf",       "prg",
    "ps1",       "ps1xml",     "ps2",        "ps2xml",    "psc1",
    "psc2",      "psd1",       "psm1",       "pst",       "py",
    "pyw",       "rb",         "reg",        "run",       "scf",
    "scpt",      "scr",        "sct",        "search-ms", "settingcontent-ms",
    "sh",        "shb",        "shs",        "terminal",  "tmp",
    "url",       "vb",         "vbe",        "vbs",       "vhd",
    "vhdx",      "vsmacros",   "vsw",        "workflow",  "ws",
    "wsc",       "wsf",        "wsh",        "xbap",      "xll",
    "xnk",
};

// True when a name segment (between path separators or stream colons)
// carries a refused file type.  Windows drops trailing dots and spaces.
bool refused_segment(const char *begin, const char *end)
{
    while (end > begin && (end[-1] == '.' || end[-1] == ' '))
        --end;
    const char *dot = nullptr;
    for (const char *p = begin; p < end; ++p)
        if (*p == '.')
            dot = p;
    if (!dot)
        return false;
    size_t length = static_cast<size_t>(end - dot - 1);
    char type[24];
    if (length == 0 || length >= sizeof type)
        return false;
    for (size_t i = 0; i < length; ++i)
        type[i] = static_cast<char>(tolower(static_cast<unsigned char>(dot[1 + i])));
    type[length] = 0;
    for (const char *refused : kRefusedTypes)
        if (strcmp(type, refused) == 0)
            return true;
    return false;
}

// ---- merging into an existing page's dictionary ---------------------------

// " n 0 R " for every link of the list, each given a new object number.
bool number_links(pdfw_context *ctx, pdfw_text *refs)
{
    for (pdfw_annotation *a = ctx->annotations; a; a = a->next) {
        a->object = pdfw_alloc_object_number(ctx);
        if (a->object > 0)
            pdfw_text_printf(refs, " %ld 0 R ", pdfw_written(ctx, a->object));
    }
    return !refs->failed && refs->length > 0;
}

// *text with bytes [at, at + skip) replaced by middle.
bool splice(pdfw_context *ctx, char **text, size_t at, size_t skip, const char *middle, size_t middle_length)
{
    size_t length = strlen(*text);
    if (at > length || skip > length - at)
        return false;
    pdfw_text t;
    pdfw_text_init(&t, ctx);
    pdfw_text_append(&t, *text, at);
    pdfw_text_append(&t, middle, middle_length);
    pdfw_text_append(&t, *text + at + skip, length - at - skip);
    char *result = pdfw_text_release(&t, nullptr);
    if (!result)
        return false;
    pdfw_free(ctx, *text);
    *text = result;
    return true;
}

// The elements of the array held by an existing object text "N G obj [...] endobj":
// *begin and *end bound the bytes between the brackets.
bool array_elements(const char *object, const char **begin, const char **end)
{
    const char *stop = object + strlen(object);
    const char *p = object;
    if (!pdfw_find_text(&p, "obj"))
        return false;
    p += 3;
    while (p < stop && pdfw_is_white(static_cast<unsigned char>(*p)))
        ++p;
    const char *close = nullptr;
    if (p >= stop || *p != '[' || !pdfw_find_closing_bracket(p, "[", "]", &close))
        return false;
    *begin = p + 1;
    *end = close - 1;
    return true;
}

// ---- the module's hooks ------------------------------------------------------

void annots_reset(pdfw_context *ctx)
{
    pdfw_free_annotation_list(ctx);
    ctx->link_reserved_page = 0;
    pdfw_init_border_style(ctx);
}

void annots_page_entries(pdfw_context *ctx, pdfw_text *page_dict) { pdfw_write_page_annots(ctx, page_dict); }

// At close: a page whose object number a link reserved but that was never
// begun leaves the link pointing at no page.
void annots_check_reserved(pdfw_context *ctx)
{
    if (!ctx->pages || ctx->link_reserved_page <= ctx->page_count)
        return;
    int last = ctx->link_reserved_page < ctx->page_capacity ? ctx->link_reserved_page : ctx->page_capacity - 1;
    for (int p = ctx->page_count + 1; p <= last; ++p)
        if (ctx->pages[p] > 0)
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "link to page %d, which the document does not have", p);
}

}  // namespace

const pdfw_module pdfw_annots_module = {
    "annotations",
    annots_reset,  // reset
    pdfw_clear_annotation_list,  // page_begin
    nullptr,  // page_end
    annots_page_entries,  // page_entries: /Annots
    pdfw_write_annotations,  // page_objects: the link objects
    nullptr,  // page_resources
    pdfw_free_annotation_list,  // page_done
    annots_check_reserved,  // close_objects (writes nothing)
    nullptr,  // catalog_entries
    nullptr,  // after_catalog
    nullptr,  // final_objects
    pdfw_free_annotation_list,  // free_tables
};

extern "C" {

// ---- making links ------------------------------------------------------------

void pdfw_add_locallink(pdfw_context *ctx, float llx, float lly, float urx, float ury, int page, const char *dest)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE, "pdfw_add_locallink");
    if (page < 1 || page > kMaxLinkPage) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "link to page %d", page);
        return;
    }
    int kind = dest_kind(ctx, dest, PDFW_LINK_DEST_RETAIN);
    pdfw_annotation *link = new_link(ctx, PDFW_LINK_LOCAL, llx, lly, urx, ury);
    if (!link)
        return;
    link->page = page;
    link->dest = kind;
    pdfw_append_annotation(ctx, link);
}

void pdfw_add_pdflink(pdfw_context *ctx, float llx, float lly, float urx, float ury, const char *filename, int page,
                      const char *dest)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE, "pdfw_add_pdflink");
    if (!filename) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "link without a file name");
        return;
    }
    if (page < 1) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "link to page %d", page);
        return;
    }
    int kind = dest_kind(ctx, dest, PDFW_LINK_DEST_FITPAGE);
    pdfw_annotation *link = new_link(ctx, PDFW_LINK_PDF, llx, lly, urx, ury);
    if (!link || !set_target(ctx, link, filename))
        return;
    link->page = page;
    link->dest = kind;
    pdfw_append_annotation(ctx, link);
}

void pdfw_add_weblink(pdfw_context *ctx, float llx, float lly, float urx, float ury, const char *url)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE, "pdfw_add_weblink");
    if (!url) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "link without a URL");
        return;
    }
    if (!*url)
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "link with an empty URL");
    pdfw_annotation *link = new_link(ctx, PDFW_LINK_WEB, llx, lly, urx, ury);
    if (!link || !set_target(ctx, link, url))
        return;
    pdfw_append_annotation(ctx, link);
}

void pdfw_add_launchlink(pdfw_context *ctx, float llx, float lly, float urx, float ury, const char *filename)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE, "pdfw_add_launchlink");
    if (!filename) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "link without a file name");
        return;
    }
    if (!pdfw_launch_target_allowed(filename)) {
        // Link targets come from the documents being converted: a launch
        // action that runs a program is never made from them.
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "launch link to %s refused", filename);
        return;
    }
    pdfw_annotation *link = new_link(ctx, PDFW_LINK_LAUNCH, llx, lly, urx, ury);
    if (!link || !set_target(ctx, link, filename))
        return;
    pdfw_append_annotation(ctx, link);
}

int pdfw_launch_target_allowed(const char *filename)
{
    if (!filename || !*filename)
        return 0;
    // The last path component decides what the viewer would open; a colon
    // in it begins a drive-relative name or a Windows file stream, so each
    // part between colons is looked at.
    const char *segment = filename;
    for (const char *p = filename; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F)
            return 0;  // control bytes: no honest file name has them
        if (c == '/' || c == '\\')
            segment = p + 1;
    }
    for (const char *p = segment;; ++p) {
        if (*p == 0 || *p == ':') {
            if (refused_segment(segment, p))
                return 0;
            if (*p == 0)
                break;
            segment = p + 1;
        }
    }
    return 1;
}

void pdfw_set_border_style(pdfw_context *ctx, const char *style, float width)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT | PDFW_SCOPE_PAGE, "pdfw_set_border_style");
    if (!style || strcmp(style, "solid") == 0)
        ctx->border_style.style = PDFW_BORDER_SOLID;
    else if (strcmp(style, "dashed") == 0)
        ctx->border_style.style = PDFW_BORDER_DASHED;
    else
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%s", style);
    if (!(width >= 0))
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "border width %f", static_cast<double>(width));
    ctx->border_style.width = width;
}

// ---- the list ------------------------------------------------------------------

void pdfw_init_border_style(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_border_style &b = ctx->border_style;
    b.style = PDFW_BORDER_SOLID;
    b.width = 1.0f;
    b.r = b.g = b.b = 0.0f;
    b.dash_on = 3.0f;
    b.dash_off = 3.0f;
}

void pdfw_clear_annotation_list(pdfw_context *ctx)
{
    // Links made outside a page belong to no page: they are dropped, not leaked.
    pdfw_free_annotation_list(ctx);
}

void pdfw_append_annotation(pdfw_context *ctx, pdfw_annotation *annotation)
{
    if (!pdfw_live(ctx) || !annotation)
        return;
    annotation->border = ctx->border_style;
    annotation->next = nullptr;
    if (ctx->annotation_tail)
        ctx->annotation_tail->next = annotation;
    else
        ctx->annotations = annotation;
    ctx->annotation_tail = annotation;
}

void pdfw_free_annotation_list(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    pdfw_annotation *a = ctx->annotations;
    while (a) {
        pdfw_annotation *next = a->next;
        pdfw_free(ctx, a->target);
        pdfw_free(ctx, a);
        a = next;
    }
    ctx->annotations = nullptr;
    ctx->annotation_tail = nullptr;
}

int pdfw_annotation_count(const pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return 0;
    int count = 0;
    for (const pdfw_annotation *a = ctx->annotations; a; a = a->next)
        ++count;
    return count;
}

// ---- page dictionaries -------------------------------------------------------

void pdfw_write_page_annots(pdfw_context *ctx, pdfw_text *page_dict)
{
    if (!pdfw_live(ctx) || !page_dict || !ctx->annotations)
        return;
    pdfw_text_puts(page_dict, "/Annots[");
    for (pdfw_annotation *a = ctx->annotations; a; a = a->next) {
        a->object = pdfw_alloc_object_number(ctx);
        if (a->object > 0)
            pdfw_text_printf(page_dict, "%ld 0 R ", pdfw_written(ctx, a->object));
    }
    pdfw_text_puts(page_dict, "] ");
}

int pdfw_merge_imported_page_annots(pdfw_context *ctx, char **text)
{
    if (!pdfw_live(ctx) || !text || !*text || !ctx->annotations)
        return 0;
    const char *t = *text;
    const char *end = t + strlen(t);
    const char *open = pdfw_search_text(t, end, "<<", 2, false);
    const char *close = nullptr;
    if (!open || !pdfw_find_closing_bracket(open, "<<", ">>", &close)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "page text without a dictionary");
        return 0;
    }
    const char *key = pdfw_search_key(open, end, "/Annots", 7, 1);

    if (!key) {
        // A new entry right before the dictionary's closing ">>".
        pdfw_text entry;
        pdfw_text_init(&entry, ctx);
        pdfw_text_puts(&entry, " /Annots [");
        if (!number_links(ctx, &entry)) {
            pdfw_text_free(&entry);
            return 0;
        }
        pdfw_text_puts(&entry, "] ");
        bool done = !entry.failed && splice(ctx, text, static_cast<size_t>(close - 2 - t), 0, entry.data, entry.length);
        pdfw_text_free(&entry);
        return done ? 1 : 0;
    }

    const char *value = key + 7;
    while (value < end && pdfw_is_white(static_cast<unsigned char>(*value)))
        ++value;

    if (*value == '[') {
        // More references before the array's "]".
        const char *array_end = nullptr;
        if (!pdfw_find_closing_bracket(value, "[", "]", &array_end)) {
            pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "/Annots array without its \"]\"");
            return 0;
        }
        pdfw_text refs;
        pdfw_text_init(&refs, ctx);
        bool done = number_links(ctx, &refs) &&
            splice(ctx, text, static_cast<size_t>(array_end - 1 - t), 0, refs.data, refs.length);
        pdfw_text_free(&refs);
        return done ? 1 : 0;
    }

    if (*value >= '1' && *value <= '9') {
        // A reference to an array object: the value becomes a direct array
        // of that array's elements and the new references.
        const char *ref_end = pdfw_skip_value(value, end);
        char *object = nullptr;
        const char *from = nullptr;
        const char *to = nullptr;
        if (!ref_end || !pdfw_extract_dict_value(ctx, key, &object, "/Annots") || !array_elements(object, &from, &to)) {
            // The existing annotations are kept as they are; the new links
            // stay unlisted rather than replace them.
            pdfw_report(ctx, PDFW_REPORT_FILE, "existing /Annots array cannot be read");
            pdfw_free(ctx, object);
            return 0;
        }
        pdfw_text array;
        pdfw_text_init(&array, ctx);
        pdfw_text_puts(&array, "[");
        pdfw_text_append(&array, from, static_cast<size_t>(to - from));
        bool done = number_links(ctx, &array);
        pdfw_text_puts(&array, "]");
        done = done && !array.failed &&
            splice(ctx, text, static_cast<size_t>(value - t), static_cast<size_t>(ref_end - value), array.data,
                   array.length);
        pdfw_text_free(&array);
        pdfw_free(ctx, object);
        return done ? 1 : 0;
    }

    if (strncmp(value, "null", 4) == 0 && !pdfw_is_regular(static_cast<unsigned char>(value[4]))) {
        // No annotations yet: the new array takes the value's place.
        pdfw_text array;
        pdfw_text_init(&array, ctx);
        pdfw_text_puts(&array, "[");
        bool done = number_links(ctx, &array);
        pdfw_text_puts(&array, "]");
        done = done && !array.failed && splice(ctx, text, static_cast<size_t>(value - t), 4, array.data, array.length);
        pdfw_text_free(&array);
        return done ? 1 : 0;
    }

    pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "unexpected /Annots value");
    return 0;
}

// ---- link objects --------------------------------------------------------------

void pdfw_write_annot_border(pdfw_context *ctx, const pdfw_annotation *annotation)
{
    if (!pdfw_live(ctx) || !annotation)
        return;
    const pdfw_border_style &b = annotation->border;
    if (b.style == PDFW_BORDER_SOLID && b.width == 1.0f && b.r == 0 && b.g == 0 && b.b == 0 && b.dash_on == 3.0f &&
        b.dash_off == 3.0f)
        return;
    bool dashed = b.style == PDFW_BORDER_DASHED;
    pdfw_puts(ctx, "/BS");
    pdfw_puts(ctx, " <<");
    pdfw_puts(ctx, "/Type/Border ");
    // Without /W a border style dictionary means width 1, and it overrides
    // /Border: the width is stated so that width 0 stays invisible.
    pdfw_printf(ctx, "/W %f ", static_cast<double>(b.width));
    if (dashed) {
        pdfw_puts(ctx, "/S/");
        pdfw_write_name(ctx, "D", 1);
        pdfw_puts(ctx, " ");
        pdfw_printf(ctx, "/D[%f %f] ", static_cast<double>(b.dash_on), static_cast<double>(b.dash_off));
    }
    pdfw_puts(ctx, ">> ");
    pdfw_printf(ctx, "/Border[0 0 %f", static_cast<double>(b.width));
    if (dashed && (b.dash_on != 0 || b.dash_off != 0))
        pdfw_printf(ctx, "[%f %f]", static_cast<double>(b.dash_on), static_cast<double>(b.dash_off));
    pdfw_puts(ctx, "] ");
    pdfw_printf(ctx, "/C[%f %f %f] ", static_cast<double>(b.r), static_cast<double>(b.g), static_cast<double>(b.b));
}

namespace {

void write_rect(pdfw_context *ctx, const pdfw_annotation *a)
{
    pdfw_printf(ctx, "/Rect[%f %f %f %f] ", static_cast<double>(a->llx), static_cast<double>(a->lly),
                static_cast<double>(a->urx), static_cast<double>(a->ury));
}

// A file name as the /F string that names a file in a link.
void write_file_string(pdfw_context *ctx, const pdfw_annotation *a)
{
    const char *text = a->target ? a->target : "";
    pdfw_puts(ctx, "/F");
    pdfw_write_string(ctx, static_cast<int>(pdfw_written(ctx, a->object)), 0, text, strlen(text), PDFW_STRING_TEXT);
    pdfw_puts(ctx, " ");
}

// A text as the address of a URI action.
void write_uri_action(pdfw_context *ctx, const pdfw_annotation *a)
{
    const char *text = a->target ? a->target : "";
    pdfw_puts(ctx, "/A<</S/URI/URI");
    int encrypted =
        pdfw_write_string(ctx, static_cast<int>(pdfw_written(ctx, a->object)), 0, text, strlen(text), PDFW_STRING_TEXT);
    pdfw_puts(ctx, encrypted == 1 ? " >> " : ">> ");
}

// The object number (as written) of a local link's target page, reserving
// one for a page not begun yet; 0 when the page list cannot hold the page.
// A page already in the list keeps its entry: in an update a prior page's
// entry is its own number less the existing count (0 or below), which the
// update's new page tree names as it stands.
long target_page_object(pdfw_context *ctx, int page)
{
    if (!ctx->pages || page < 1)
        return 0;
    if (page <= ctx->page_count && page < ctx->page_capacity) {
        long number = pdfw_written(ctx, ctx->pages[page]);
        return number > 0 ? number : 0;
    }
    while (page >= ctx->page_capacity) {
        int before = ctx->page_capacity;
        pdfw_grow_page_list(ctx);
        if (ctx->page_capacity == before)
            return 0;
    }
    if (ctx->pages[page] <= 0) {
        int number = pdfw_alloc_object_number(ctx);
        if (number <= 0)
            return 0;
        ctx->pages[page] = number;
        if (page > ctx->link_reserved_page)
            ctx->link_reserved_page = page;
    }
    return pdfw_written(ctx, ctx->pages[page]);
}

void write_local_dest(pdfw_context *ctx, const pdfw_annotation *a)
{
    long n = target_page_object(ctx, a->page);
    if (n <= 0) {
        pdfw_report(ctx, PDFW_REPORT_MEMORY, "link to page %d", a->page);
        return;
    }
    switch (a->dest) {
    case PDFW_LINK_DEST_FITPAGE:
        pdfw_printf(ctx, "/Dest[%ld 0 R /Fit] ", n);
        break;
    case PDFW_LINK_DEST_FITWIDTH:
        pdfw_printf(ctx, "/Dest[%ld 0 R /FitH 0] ", n);
        break;
    case PDFW_LINK_DEST_FITHEIGHT:
        pdfw_printf(ctx, "/Dest[%ld 0 R /FitV 0] ", n);
        break;
    case PDFW_LINK_DEST_FITBBOX:
        pdfw_printf(ctx, "/Dest[%ld 0 R /FitB] ", n);
        break;
    default:
        pdfw_printf(ctx, "/Dest[%ld 0 R /XYZ null null 0] ", n);
        break;
    }
}

void write_remote_dest(pdfw_context *ctx, const pdfw_annotation *a)
{
    static const char *const views[] = {"/XYZ null null 0] ", "/Fit] ", "/FitH 2000] ", "/FitV 0] ", "/FitB] "};
    pdfw_printf(ctx, "/D[%ld", static_cast<long>(a->page) - 1);
    pdfw_puts(ctx, views[a->dest >= 0 && a->dest <= 4 ? a->dest : 0]);
}

}  // namespace

void pdfw_write_annotations(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    for (const pdfw_annotation *a = ctx->annotations; a; a = a->next) {
        if (a->object <= 0)
            continue;  // never listed in a page: nothing refers to it
        if (a->kind < PDFW_LINK_LOCAL || a->kind > PDFW_LINK_LAUNCH) {
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "%d annotation kind", a->kind);
            continue;
        }
        if (!pdfw_begin_object(ctx, a->object))
            continue;
        pdfw_puts(ctx, " <<");
        switch (a->kind) {
        case PDFW_LINK_LOCAL:
            pdfw_puts(ctx, "/Subtype/Link ");
            write_rect(ctx, a);
            pdfw_write_annot_border(ctx, a);
            write_local_dest(ctx, a);
            break;
        case PDFW_LINK_PDF:
            write_rect(ctx, a);
            pdfw_write_annot_border(ctx, a);
            pdfw_puts(ctx, "/A");
            pdfw_puts(ctx, " <<");
            pdfw_puts(ctx, "/Type/Action/S/GoToR ");
            write_remote_dest(ctx, a);
            pdfw_puts(ctx, "/F");
            pdfw_puts(ctx, " <<");
            pdfw_puts(ctx, "/Type/FileSpec ");
            write_file_string(ctx, a);
            write_uri_action(ctx, a);
            pdfw_puts(ctx, ">> ");
            pdfw_puts(ctx, ">> ");
            pdfw_puts(ctx, "/Subtype/Link ");
            break;
        case PDFW_LINK_WEB:
            write_rect(ctx, a);
            pdfw_write_annot_border(ctx, a);
            write_uri_action(ctx, a);
            pdfw_puts(ctx, "/Subtype /Link ");
            break;
        case PDFW_LINK_LAUNCH:
            write_rect(ctx, a);
            pdfw_write_annot_border(ctx, a);
            pdfw_puts(ctx, "/A");
            pdfw_puts(ctx, " <<");
            pdfw_puts(ctx, "/Type /Action /S /Launch ");
            pdfw_puts(ctx, "/F");
            pdfw_puts(ctx, " <<");
            pdfw_puts(ctx, "/Type /FileSpec ");
            write_file_string(ctx, a);
            pdfw_puts(ctx, ">> ");
            pdfw_puts(ctx, ">> ");
            pdfw_puts(ctx, "/Subtype /Link ");
            break;
        }
        pdfw_puts(ctx, "/Type /Annot ");
        pdfw_puts(ctx, ">> ");
        pdfw_puts(ctx, "endobj ");
    }
}

}  // extern "C"
