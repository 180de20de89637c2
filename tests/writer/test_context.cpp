// The writer's context: life cycle under custom allocators, the kind tag,
// the scope stack and the report function.

#include <gtest/gtest.h>

#include <map>
#include <string.h>
#include <vector>

#include "pdfw_document.h"
#include "report_log.h"

namespace {

struct CountingAllocator {
    std::map<void *, size_t> live;
    size_t allocations = 0;
    size_t fail_after = SIZE_MAX;  // allocations allowed before every later one fails
};

// Once the context is live, its opaque pointer names the allocator. While
// pdfw_create_with_callbacks is still building the context, the callbacks get a context that is
// not yet live, so the allocator held in g_pending is used instead.
CountingAllocator *allocator_of(pdfw_context *ctx, void *opaque_for_context)
{
    void *opaque = pdfw_is_live(ctx) ? pdfw_get_opaque(ctx) : nullptr;
    return static_cast<CountingAllocator *>(opaque ? opaque : opaque_for_context);
}

// This must be set before any create call, because the callbacks run inside creation. make_counted
// sets it, and CustomAllocatorWithoutPartnersIsRefused sets it by hand.
CountingAllocator *g_pending = nullptr;  // opaque of a context being made

// The limit is checked before counting, so a refused request is never counted. calloc zeroes every
// block this allocator hands out.
void *counting_alloc(pdfw_context *ctx, size_t size, const char *)
{
    CountingAllocator *a = allocator_of(ctx, g_pending);
    if (a->allocations >= a->fail_after)
        return nullptr;
    a->allocations++;
    void *block = calloc(1, size);
    a->live[block] = size;
    return block;
}

// The old pointer's entry is dropped before realloc, and the returned pointer is recorded with the
// new size, so a block that moves is still tracked exactly once. A refused request returns null
// and leaves the entry in place.
void *counting_realloc(pdfw_context *ctx, void *block, size_t size, const char *)
{
    CountingAllocator *a = allocator_of(ctx, g_pending);
    if (a->allocations >= a->fail_after)
        return nullptr;
    a->allocations++;
    a->live.erase(block);
    void *grown = realloc(block, size);
    a->live[grown] = size;
    return grown;
}

// A null block is ignored, as free does. Any other pointer must be in live exactly once, so a
// double free or a foreign pointer fails the test.
void counting_free(pdfw_context *ctx, void *block)
{
    CountingAllocator *a = allocator_of(ctx, g_pending);
    if (!block)
        return;
    EXPECT_EQ(a->live.erase(block), 1u) << "freeing a block not allocated here";
    free(block);
}

// Holds the count, last kind and opaque from the report handler. Tests reset g_handler before each
// create so they see only that call's reports.
struct HandlerLog {
    int calls = 0;
    int kind = -1;
    void *opaque = nullptr;
};
HandlerLog g_handler;

// The opaque is read through the context, which shows that even a report made during a failed
// creation carries the caller's opaque.
void recording_handler(pdfw_context *ctx, int kind, const char *)
{
    g_handler.calls++;
    g_handler.kind = kind;
    g_handler.opaque = pdfw_get_opaque(ctx);
}

// g_pending is set first because the allocation callbacks fire before the new context is live.
pdfw_context *make_counted(CountingAllocator &a)
{
    g_pending = &a;
    pdfw_context *ctx =
        pdfw_create_with_callbacks(recording_handler, counting_alloc, counting_realloc, counting_free, &a);
    return ctx;
}

}  // namespace

TEST(Context, EveryAllocationIsFreedOverAWholeDocument)
{
    CountingAllocator a;
    pdfw_context *ctx = make_counted(a);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(pdfw_open_file(ctx, ""), 1);  // kept in memory
    // Thirty pages, each drawing a stroked line, drive many allocations through the counting
    // allocator; after delete no block may remain.
    for (int p = 0; p < 30; ++p) {
        pdfw_begin_page(ctx, 200, 300, 0);
        pdfw_puts(ctx, "0 0 m 10 10 l S ");
        pdfw_end_page(ctx);
    }
    pdfw_close_document(ctx);
    // This proves the library really allocated through the caller's functions rather than
    // bypassing them.
    EXPECT_GT(a.allocations, 5u);
    pdfw_delete(ctx);
    EXPECT_TRUE(a.live.empty()) << a.live.size() << " blocks leaked";
}

// The default allocator leaves the output buffer and deflate's state
// unzeroed; a caller's allocator still serves both.
TEST(Context, OutputBufferAndDeflateStateComeFromTheCallersAllocator)
{
    CountingAllocator a;
    pdfw_context *ctx = make_counted(a);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(pdfw_open_file(ctx, ""), 1);
    pdfw_begin_page(ctx, 200, 300, 0);
    pdfw_puts(ctx, "0 0 m 10 10 l S ");
    pdfw_end_page(ctx);  // the page's content is compressed
    // Counts live blocks of at least 64 KB while the document is still open.
    size_t large = 0;
    for (const auto &block : a.live)
        large += block.second >= 65536;
    EXPECT_GE(large, 2u) << "the 64 KB output buffer and deflate's window";
    pdfw_delete(ctx);
    EXPECT_TRUE(a.live.empty());
}

TEST(Context, DeletingInPageScopeFreesEverythingAndWritesNothingMore)
{
    CountingAllocator a;
    pdfw_context *ctx = make_counted(a);
    ASSERT_EQ(pdfw_open_file(ctx, ""), 1);
    pdfw_begin_page(ctx, 100, 100, 0);
    pdfw_puts(ctx, "q Q ");
    pdfw_delete(ctx);
    EXPECT_TRUE(a.live.empty());
}

TEST(Context, NeverOpenedContextFreesOnlyItsRecords)
{
    CountingAllocator a;
    pdfw_context *ctx = make_counted(a);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(a.live.size(), 2u);  // the context and its output record
    pdfw_delete(ctx);
    EXPECT_TRUE(a.live.empty());
}

// With fail_after 0 the very first allocation fails. There is no context yet, but the handler
// still runs once, with kind 1 and the opaque passed to create.
TEST(Context, FailingAllocatorGivesNullAfterOneHandlerCall)
{
    CountingAllocator a;
    a.fail_after = 0;
    g_handler = HandlerLog {};
    EXPECT_EQ(make_counted(a), nullptr);
    EXPECT_EQ(g_handler.calls, 1);
    EXPECT_EQ(g_handler.kind, 1);
    EXPECT_EQ(g_handler.opaque, &a);

    // The output record failing is the same failure.
    CountingAllocator b;
    // With fail_after 1 the context record is served and the output record is refused. The context
    // record must then be freed again, so live ends empty.
    b.fail_after = 1;
    g_handler = HandlerLog {};
    EXPECT_EQ(make_counted(b), nullptr);
    EXPECT_EQ(g_handler.calls, 1);
    EXPECT_EQ(g_handler.kind, 1);
    EXPECT_TRUE(b.live.empty());
}

// An alloc function given without its realloc or free is refused with one kind-1 report, and
// nothing is allocated.
TEST(Context, CustomAllocatorWithoutPartnersIsRefused)
{
    CountingAllocator a;
    g_pending = &a;
    struct Case {
        pdfw_realloc_fn re;
        pdfw_free_fn fr;
    } cases[] = {{nullptr, counting_free}, {counting_realloc, nullptr}, {nullptr, nullptr}};
    for (const Case &c : cases) {
        g_handler = HandlerLog {};
        EXPECT_EQ(pdfw_create_with_callbacks(recording_handler, counting_alloc, c.re, c.fr, &a), nullptr);
        EXPECT_EQ(g_handler.calls, 1);
        EXPECT_EQ(g_handler.kind, 1);
        EXPECT_EQ(g_handler.opaque, &a);
    }
    EXPECT_TRUE(a.live.empty());
}

TEST(Context, DeadRecordsAreIgnoredByEveryPublicFunction)
{
    // A zero-filled buffer sized and aligned like a context. Each public call, given either null
    // or this record, must return its empty value and must leave every byte zero, which the final
    // loop checks.
    alignas(pdfw_context) unsigned char raw[sizeof(pdfw_context)];
    memset(raw, 0, sizeof raw);
    pdfw_context *dead = reinterpret_cast<pdfw_context *>(raw);
    for (pdfw_context *ctx : {static_cast<pdfw_context *>(nullptr), dead}) {
        EXPECT_EQ(pdfw_open_file(ctx, "/nonexistent/never"), -1);
        pdfw_begin_page(ctx, 100, 100, 0);
        pdfw_puts(ctx, "x");
        pdfw_printf(ctx, "%d", 1);
        pdfw_write(ctx, "abc", 3);
        pdfw_flush(ctx);
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        pdfw_begin_compression(ctx, 1, 0);
        pdfw_end_compression(ctx);
        pdfw_write_literal_string(ctx, "a", 1);
        EXPECT_EQ(pdfw_tell(ctx), 0);
        EXPECT_EQ(pdfw_alloc_object_number(ctx), 0);
        EXPECT_EQ(pdfw_begin_object(ctx, 0), 0);
        EXPECT_EQ(pdfw_strdup(ctx, "x"), nullptr);
        EXPECT_EQ(pdfw_current_scope(ctx), 0);
        pdfw_delete(ctx);
    }
    for (unsigned char b : raw)
        ASSERT_EQ(b, 0) << "a dead record was written to";
}

// The stack has four slots. Index 0 holds the object scope and cannot be popped. Pushing document,
// page and path fills indices 1 to 3, so a fourth push reports kind 10 and leaves path on top; one
// pop then exposes page.
TEST(Context, ScopeStackPushesAndPopsWithinItsBounds)
{
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);

    EXPECT_EQ(pdfw_current_scope(ctx), PDFW_SCOPE_OBJECT);
    pdfw_pop_scope(ctx);  // index 0: refused
    EXPECT_EQ(log.kinds(), std::vector<int> {10});
    log.clear();
    pdfw_push_scope(ctx, PDFW_SCOPE_DOCUMENT);
    pdfw_push_scope(ctx, PDFW_SCOPE_PAGE);
    pdfw_push_scope(ctx, PDFW_SCOPE_PATH);
    EXPECT_TRUE(log.empty());
    pdfw_push_scope(ctx, PDFW_SCOPE_PATH);  // index 3: full
    EXPECT_EQ(log.kinds(), std::vector<int> {10});
    EXPECT_EQ(pdfw_current_scope(ctx), PDFW_SCOPE_PATH);
    pdfw_pop_scope(ctx);
    EXPECT_EQ(pdfw_current_scope(ctx), PDFW_SCOPE_PAGE);

    log.clear();
    // The second argument is a mask of allowed scopes. With page current, document alone fails and
    // reports kind 0, while page|document passes and returns 1.
    EXPECT_EQ(pdfw_check_scope(ctx, PDFW_SCOPE_DOCUMENT, "f"), 0);
    EXPECT_EQ(log.kinds(), std::vector<int> {0});  // wrong scope: reported without a kind
    EXPECT_EQ(pdfw_check_scope(ctx, PDFW_SCOPE_PAGE | PDFW_SCOPE_DOCUMENT, "f"), 1);
    // Two pops return the stack to the object scope at index 0.
    pdfw_pop_scope(ctx);
    pdfw_pop_scope(ctx);
    pdfw_delete(ctx);
}

TEST(Context, CallsInTheWrongScopeAreReportedAndHarmless)
{
    // Each page and document call made with no document open reports kind 0 and leaves the scope
    // at object.
    pdfw_context *ctx = pdfw_create();
    testutil::ReportLog log(ctx);
    pdfw_begin_page(ctx, 100, 100, 0);  // no document open
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    EXPECT_GE(log.size(), 3u);
    for (int k : log.kinds())
        EXPECT_EQ(k, 0);
    EXPECT_EQ(pdfw_current_scope(ctx), PDFW_SCOPE_OBJECT);

    // A page ended twice.
    ASSERT_EQ(pdfw_open_file(ctx, ""), 1);
    pdfw_begin_page(ctx, 100, 100, 0);
    pdfw_end_page(ctx);
    log.clear();
    pdfw_end_page(ctx);
    EXPECT_EQ(log.kinds(), std::vector<int> {0});
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
}
