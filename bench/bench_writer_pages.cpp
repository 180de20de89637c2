// Writing many small pages: pages per second, and the writer's peak heap
// use as the page count grows (it should grow only with the object table
// and the deferred page dictionaries).

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <map>

#include "pdfw.h"

namespace {

struct HeapMeter {
    size_t current = 0;
    size_t peak = 0;
    std::map<void *, size_t> sizes;
};
HeapMeter *g_meter = nullptr;

void *meter_alloc(pdfw_context *, size_t size, const char *)
{
    void *block = calloc(1, size);
    if (block) {
        g_meter->sizes[block] = size;
        g_meter->current += size;
        if (g_meter->current > g_meter->peak)
            g_meter->peak = g_meter->current;
    }
    return block;
}

void *meter_realloc(pdfw_context *, void *block, size_t size, const char *)
{
    size_t old = block ? g_meter->sizes[block] : 0;
    void *grown = realloc(block, size);
    if (grown) {
        if (block)
            g_meter->sizes.erase(block);
        g_meter->sizes[grown] = size;
        g_meter->current += size - old;
        if (g_meter->current > g_meter->peak)
            g_meter->peak = g_meter->current;
    }
    return grown;
}

void meter_free(pdfw_context *, void *block)
{
    if (!block)
        return;
    g_meter->current -= g_meter->sizes[block];
    g_meter->sizes.erase(block);
    free(block);
}

void BM_WritePages(benchmark::State &state)
{
    const int pages = static_cast<int>(state.range(0));
    HeapMeter meter;
    g_meter = &meter;
    for (auto _ : state) {
        pdfw_context *ctx = pdfw_create_with_callbacks(nullptr, meter_alloc, meter_realloc, meter_free, nullptr);
        pdfw_open_file(ctx, "/dev/null");
        for (int p = 1; p <= pages; ++p) {
            pdfw_begin_page(ctx, 612, 792, 0);
            pdfw_printf(ctx, "BT /F1 12 Tf 72 720 Td (Page %d) Tj ET 0 0 m 612 792 l S ", p);
            pdfw_end_page(ctx);
        }
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
    }
    state.SetItemsProcessed(state.iterations() * pages);
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pages, benchmark::Counter::kIsRate);
    state.counters["peak_heap_kB"] = static_cast<double>(meter.peak) / 1024.0;
    state.counters["heap_bytes/page"] = static_cast<double>(meter.peak) / pages;
    g_meter = nullptr;
}

}  // namespace

BENCHMARK(BM_WritePages)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
