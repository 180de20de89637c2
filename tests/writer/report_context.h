// A writer context for tests, with its reports collected; optionally with a
// document open in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfw_document.h"

namespace testutil {

struct Report {
    int kind;
    std::string text;
};

class ReportingContext {
public:
    pdfw_context *ctx = nullptr;
    std::vector<Report> reports;
    bool document;

    explicit ReportingContext(bool open_document) : document(open_document)
    {
        ctx = pdfw_create();
        ctx->version = 14;
        current() = &reports;
        pdfw_set_report_hook(ctx, record);
        if (document) {
            EXPECT_EQ(pdfw_open_file(ctx, nullptr), 1);
        }
    }
    ~ReportingContext()
    {
        if (document)
            pdfw_free_tables(ctx);
        pdfw_set_report_hook(ctx, nullptr);
        current() = nullptr;
        pdfw_delete(ctx);
    }
    ReportingContext(const ReportingContext &) = delete;
    ReportingContext &operator=(const ReportingContext &) = delete;

    int count_kind(int kind) const
    {
        int n = 0;
        for (const Report &r : reports)
            n += r.kind == kind;
        return n;
    }
    bool reported(int kind, const std::string &part = "") const
    {
        for (const Report &r : reports)
            if (r.kind == kind && r.text.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::vector<Report> *&current()
    {
        static std::vector<Report> *reports = nullptr;
        return reports;
    }
    static void record(pdfw_context *, int kind, const char *text)
    {
        if (current())
            current()->push_back({kind, text ? text : ""});
    }
};

}  // namespace testutil
