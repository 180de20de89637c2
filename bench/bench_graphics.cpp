// Vector drawing through the writer's graphics operators: pages of filled and
// stroked rectangles and lines with colour and width changes (the drawing of
// bench/graphics/run.sh, which compares the same work with libHaru and cairo).

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "graphics/vexil_drawing.h"

namespace {

std::string temp_name()
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vexil-bench-graphics-" + std::to_string(getpid()) + ".pdf";
}

void BM_VectorPages(benchmark::State &state)
{
    const int pages = static_cast<int>(state.range(0));
    const int compression = static_cast<int>(state.range(1));
    std::string name = temp_name();
    long size = 0;
    for (auto _ : state) {
        pdfw_context *ctx = pdfw_new_document(name.c_str(), 14);
        if (!ctx) {
            state.SkipWithError("cannot open the output file");
            return;
        }
        pdfw_set_value(ctx, "compress", static_cast<float>(compression));
        for (int p = 0; p < pages; ++p)
            drawing::write_page(ctx, p);
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
        FILE *f = fopen(name.c_str(), "rb");
        if (f) {
            fseek(f, 0, SEEK_END);
            size = ftell(f);
            fclose(f);
        }
    }
    unlink(name.c_str());
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VectorPages)->Args({1000, 6})->Args({1000, 0})->Unit(benchmark::kMillisecond);

// Setters that find the value already in force write nothing.
void BM_UnchangedSetters(benchmark::State &state)
{
    pdfw_context *ctx = pdfw_new_document("", 14);
    pdfw_set_value(ctx, "compress", 0);
    pdfw_begin_page(ctx, 612, 792, 0);
    for (auto _ : state) {
        pdfw_set_color(ctx, "fill", "rgb", 0.2f, 0.3f, 0.9f, 0);
        pdfw_set_color(ctx, "stroke", "gray", 0.5f, 0, 0, 0);
        pdfw_set_line_width(ctx, 2);
        pdfw_set_line_cap(ctx, 1);
    }
    pdfw_delete(ctx);
}
BENCHMARK(BM_UnchangedSetters);

}  // namespace

BENCHMARK_MAIN();
