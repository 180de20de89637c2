// A writer context for tests, with its reports collected; optionally with a
// document open in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfw_document.h"
#include "report_log.h"

namespace testutil {

// Owns one pdfw_context with a ReportLog attached to it; copying is deleted because the destructor
// deletes the context.
class ReportingContext {
public:
    pdfw_context *ctx = nullptr;
    ReportLog log;
    // Alias of log.reports, so tests can read the collected reports directly.
    std::vector<Report> &reports = log.reports;
    bool document;

    explicit ReportingContext(bool open_document) : document(open_document)
    {
        ctx = pdfw_create();
        ctx->version = 14;
        log.attach(ctx);
        if (document) {
            // Opens a document with no file name and expects the call to return 1.
            EXPECT_EQ(pdfw_open_file(ctx, nullptr), 1);
        }
    }
    ~ReportingContext()
    {
        // Tables are freed only when a document was opened, and the log is detached before the
        // context is deleted.
        if (document)
            pdfw_free_tables(ctx);
        log.detach(ctx);
        pdfw_delete(ctx);
    }
    ReportingContext(const ReportingContext &) = delete;
    ReportingContext &operator=(const ReportingContext &) = delete;

    int count_kind(int kind) const { return log.count(kind); }
    bool reported(int kind, const std::string &part = "") const { return log.has(kind, part); }
};

}  // namespace testutil
