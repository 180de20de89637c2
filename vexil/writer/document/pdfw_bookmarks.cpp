// Bookmarks: the outline tree, built while pages are written and written
// after the catalog at close.

#include <string.h>

#include "pdfw_document.h"
#include "pdfw_info_internal.h"

namespace {

// Keeps every bookmark of a document in one growable array: slot 0 is the outline root and slots
// 1..bookmark_count are the items in the order they were added. Each item is linked to its parent,
// siblings and children by index or object number. add_bookmark fills the next slot, updates the
// parent's first and last child and raises the visible counts, and takes its page from the page
// count at the time of the call. The module's hooks free the array for each document, put
// /Outlines into the catalog and, right after the catalog, write the root and then every item. The
// array starts with 256 slots and doubles when full.
constexpr int kBookmarkCapacity = 256;

// Makes the array and the root with the first bookmark of a document.
bool make_root(pdfw_context *ctx)
{
    // Zeroed, so the root's title, links and counts start empty; pdfw_free_bookmarks later frees
    // slot 0's title like any other, and here it is null.
    pdfw_bookmark *items = static_cast<pdfw_bookmark *>(pdfw_zalloc(ctx, sizeof(pdfw_bookmark) * kBookmarkCapacity));
    if (!items)
        return false;
    int root = pdfw_alloc_object_number(ctx);
    if (root == 0) {
        pdfw_free(ctx, items);
        return false;
    }
    items[0].object = root;
    items[0].open = 1;
    ctx->bookmarks = items;
    ctx->bookmark_capacity = kBookmarkCapacity;
    ctx->bookmark_count = 0;
    // A page mode already chosen is kept; the value 2 indexes /UseOutlines in write_catalog's mode
    // table.
    if (ctx->page_mode == 0)
        ctx->page_mode = 2;  // show the outline on opening
    return true;
}

bool grow(pdfw_context *ctx)
{
    int old = ctx->bookmark_capacity;
    // Doubling past this would overflow int, so the array is left as it is and the caller refuses
    // the bookmark.
    if (old > INT32_MAX / 2)
        return false;
    pdfw_bookmark *items = static_cast<pdfw_bookmark *>(pdfw_grow_array(
        ctx, ctx->bookmarks, static_cast<size_t>(old), static_cast<size_t>(old) * 2, sizeof(pdfw_bookmark)));
    if (!items)
        return false;
    ctx->bookmarks = items;
    ctx->bookmark_capacity = old * 2;
    return true;
}

void write_title(pdfw_context *ctx, const pdfw_bookmark &item)
{
    const unsigned char *title = nullptr;
    size_t length = 0;
    pdfw_info_value_bytes(item.title, &title, &length);
    // The item's written object number and generation 0 go along with the bytes; a null title
    // pointer is written as an empty literal.
    pdfw_write_string(ctx, static_cast<int>(pdfw_written(ctx, item.object)), 0,
                      title ? title : reinterpret_cast<const unsigned char *>(""), length, PDFW_STRING_LITERAL);
}

int add_bookmark(pdfw_context *ctx, const void *title, size_t count, int counted, int parent, int open);

}  // namespace

const pdfw_module pdfw_bookmark_module = {
    "bookmarks",
    pdfw_reset_bookmarks,  // reset
    nullptr,  // page_begin
    nullptr,  // page_end
    nullptr,  // page_entries
    nullptr,  // page_objects
    nullptr,  // page_resources
    nullptr,  // page_done
    nullptr,  // close_objects
    pdfw_write_outlines_ref,  // catalog_entries
    pdfw_write_outlines,  // after_catalog
    nullptr,  // final_objects
    pdfw_free_bookmarks,  // free_tables
};

extern "C" {

int pdfw_add_bookmark(pdfw_context *ctx, const char *title, int parent, int open)
{
    // counted 0: the title runs up to its terminating zero.
    return add_bookmark(ctx, title, title ? strlen(title) : 0, 0, parent, open);
}

int pdfw_add_bookmark_len(pdfw_context *ctx, const void *title, size_t count, int parent, int open)
{
    // counted 1: exactly count bytes, which may include zero bytes; a null title gives count 0 and
    // so leads to the empty-title report.
    return add_bookmark(ctx, title, title ? count : 0, 1, parent, open);
}

}  // extern "C"

namespace {

// Returns the new item's index, which callers can pass as a later parent, or 0 when nothing was
// added. Parent 0 is the root, so any index from 0 to the current count is accepted; an empty
// title is reported but still stored.
int add_bookmark(pdfw_context *ctx, const void *title, size_t count, int counted, int parent, int open)
{
    if (!pdfw_live(ctx))
        return 0;
    if (!title || count == 0) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "empty bookmark title");
        title = "";
        count = 0;
    }
    pdfw_check_scope(ctx, PDFW_SCOPE_PAGE, "pdfw_add_bookmark");
    if (!ctx->offsets || !ctx->pages)
        return 0;  // no document to add it to
    if (parent < 0 || parent > ctx->bookmark_count) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "%d bookmark parent", parent);
        return 0;
    }
    if (!ctx->bookmarks && !make_root(ctx))
        return 0;
    // Slot bookmark_count + 1 must exist before it is filled; with capacity 256, a count of 255
    // makes the array grow to 512 first.
    if (ctx->bookmark_count + 1 >= ctx->bookmark_capacity && !grow(ctx))
        return 0;

    char *copy = pdfw_store_text(ctx, title, count, counted);
    if (!copy)
        return 0;
    // If no object number can be allocated, the stored title copy is freed, so no item holds it.
    int object = pdfw_alloc_object_number(ctx);
    if (object == 0) {
        pdfw_free(ctx, copy);
        return 0;
    }
    int index = ctx->bookmark_count + 1;
    pdfw_bookmark *items = ctx->bookmarks;
    pdfw_bookmark &item = items[index];
    memset(&item, 0, sizeof item);
    item.title = copy;
    // The destination is the most recently begun page, and the destination kind is the one set at
    // the time of the call.
    item.page = ctx->page_count;
    item.dest = ctx->bookmark_dest;
    item.object = object;
    item.open = open ? 1 : 0;
    item.parent = parent;
    ctx->bookmark_count = index;

    pdfw_bookmark &up = items[parent];
    // up.first and up.last hold indices, while prev and next hold object numbers; a new child is
    // chained after the parent's previous last child.
    if (up.last != 0) {
        item.prev = items[up.last].object;
        items[up.last].next = object;
    } else {
        up.first = index;
    }
    up.last = index;

    // Visible descendants: up the ancestors to the first closed one.
    for (int at = parent;; at = items[at].parent) {
        // With root → A (open) → B (closed), a child of B raises only B's count, while a child of
        // A raises A's count and then the root's, because the walk ends at the root.
        items[at].count++;
        if (!items[at].open || at == 0)
            break;
    }
    return index;
}

}  // namespace

extern "C" {

void pdfw_reset_bookmarks(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    // An outline left from an earlier document was freed at its close; one
    // still held is released rather than dropped.
    pdfw_free_bookmarks(ctx);
}

// Frees the titles of slots 0..bookmark_count, bounded by the capacity; a second call finds a null
// array and only zeroes the counters.
void pdfw_free_bookmarks(pdfw_context *ctx)
{
    if (!pdfw_live(ctx))
        return;
    if (ctx->bookmarks) {
        for (int i = 0; i <= ctx->bookmark_count && i < ctx->bookmark_capacity; ++i)
            pdfw_free(ctx, ctx->bookmarks[i].title);
        pdfw_free(ctx, ctx->bookmarks);
    }
    ctx->bookmarks = nullptr;
    ctx->bookmark_count = 0;
    ctx->bookmark_capacity = 0;
}

void pdfw_write_outlines(pdfw_context *ctx)
{
    // Nothing is written when no item was added, and pdfw_write_outlines_ref makes the same test,
    // so the catalog then gets no /Outlines entry either.
    if (!pdfw_live(ctx) || !ctx->bookmarks || ctx->bookmark_count <= 0)
        return;
    const pdfw_bookmark &root = ctx->bookmarks[0];
    if (!pdfw_begin_object(ctx, root.object))
        return;
    pdfw_puts(ctx, " <<");
    if (root.count != 0)
        pdfw_printf(ctx, "/Count %d ", root.count);
    // The root's first and last fields are indices and are turned into object numbers here.
    pdfw_printf(ctx, "/First %ld 0 R ", pdfw_written(ctx, ctx->bookmarks[root.first].object));
    pdfw_printf(ctx, "/Last %ld 0 R ", pdfw_written(ctx, ctx->bookmarks[root.last].object));
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
    for (int i = 1; i <= ctx->bookmark_count; ++i)
        pdfw_write_outline_item(ctx, i);
}

void pdfw_write_outline_item(pdfw_context *ctx, int index)
{
    // An index outside 1..bookmark_count writes nothing.
    if (!pdfw_live(ctx) || !ctx->bookmarks || index < 1 || index > ctx->bookmark_count)
        return;
    const pdfw_bookmark *items = ctx->bookmarks;
    const pdfw_bookmark &item = items[index];
    if (!pdfw_begin_object(ctx, item.object))
        return;
    pdfw_puts(ctx, " <<");
    pdfw_printf(ctx, "/Parent %ld 0 R  ", pdfw_written(ctx, items[item.parent].object));

    // The page taken at add time must be within the page list and have an object number; otherwise
    // an internal report is made and the item is written without a /Dest entry.
    if (!ctx->pages || item.page < 1 || item.page > ctx->page_count || ctx->pages[item.page] <= 0) {
        pdfw_report(ctx, PDFW_REPORT_INTERNAL, "%d bookmark without a page", index);
    } else {
        long page = pdfw_written(ctx, ctx->pages[item.page]);
        switch (item.dest) {
        case PDFW_DEST_XYZ:
            // A top from 1 to 99999 is written; any other value leaves the vertical position null.
            if (item.top >= 1 && item.top <= 99999)
                pdfw_printf(ctx, "/Dest[%ld 0 R /XYZ null %ld 0] ", page, static_cast<long>(item.top));
            else
                pdfw_printf(ctx, "/Dest[%ld 0 R /XYZ null null 0] ", page);
            break;
        case PDFW_DEST_FIT:
            pdfw_printf(ctx, "/Dest[%ld 0 R /Fit] ", page);
            break;
        case PDFW_DEST_FITH:
            pdfw_printf(ctx, "/Dest[%ld 0 R /FitH 2000] ", page);
            break;
        case PDFW_DEST_FITV:
            pdfw_printf(ctx, "/Dest[%ld 0 R /FitV 0] ", page);
            break;
        case PDFW_DEST_FITB:
            pdfw_printf(ctx, "/Dest[%ld 0 R /FitB]  ", page);
            break;
        default:
            pdfw_report(ctx, PDFW_REPORT_INTERNAL, "%d destination kind", item.dest);
            break;
        }
    }

    pdfw_puts(ctx, "/Title");
    write_title(ctx, item);
    pdfw_puts(ctx, " ");

    if (item.prev)
        pdfw_printf(ctx, "/Prev %ld 0 R  ", pdfw_written(ctx, item.prev));
    if (item.next)
        pdfw_printf(ctx, "/Next %ld 0 R  ", pdfw_written(ctx, item.next));
    if (item.first) {
        pdfw_printf(ctx, "/First %ld 0 R  ", pdfw_written(ctx, items[item.first].object));
        pdfw_printf(ctx, "/Last %ld 0 R  ", pdfw_written(ctx, items[item.last].object));
    }
    // A closed item's count is written negative: a closed item with 3 children gives /Count -3.
    if (item.count != 0)
        pdfw_printf(ctx, "/Count %d  ", item.open ? item.count : -item.count);
    pdfw_puts(ctx, ">> ");
    pdfw_puts(ctx, "endobj ");
}

void pdfw_write_outlines_ref(pdfw_context *ctx)
{
    if (!pdfw_live(ctx) || !ctx->bookmarks || ctx->bookmark_count <= 0)
        return;
    pdfw_printf(ctx, "/Outlines %ld 0 R ", pdfw_written(ctx, ctx->bookmarks[0].object));
}

}  // extern "C"
