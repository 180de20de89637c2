// The reports a writer context sends while a test runs: the log installs
// itself as the context's report hook and keeps each report's kind and text.
// A log may serve several contexts; each context reports to one log at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pdfw.h"

namespace testutil {

struct Report {
    int kind;
    std::string text;
    bool operator==(const Report &other) const { return kind == other.kind && text == other.text; }
};

class ReportLog {
public:
    std::vector<Report> reports;

    ReportLog() = default;
    explicit ReportLog(pdfw_context *ctx) { attach(ctx); }
    ~ReportLog()
    {
        for (const pdfw_context *ctx : contexts_) {
            auto it = logs().find(ctx);
            if (it != logs().end() && it->second == this)
                logs().erase(it);
        }
    }
    ReportLog(const ReportLog &) = delete;
    ReportLog &operator=(const ReportLog &) = delete;

    // Collects the reports of ctx from now on.  A context deleted before the
    // log needs nothing more; its reports simply stop.
    void attach(pdfw_context *ctx)
    {
        if (!ctx)
            return;
        logs()[ctx] = this;
        contexts_.push_back(ctx);
        pdfw_set_report_hook(ctx, record);
    }
    // Takes the hook off a live context.
    void detach(pdfw_context *ctx)
    {
        auto it = logs().find(ctx);
        if (it != logs().end() && it->second == this) {
            logs().erase(it);
            pdfw_set_report_hook(ctx, nullptr);
        }
    }

    void clear() { reports.clear(); }
    bool empty() const { return reports.empty(); }
    size_t size() const { return reports.size(); }
    const Report &operator[](size_t i) const { return reports[i]; }
    const Report &front() const { return reports.front(); }
    const Report &back() const { return reports.back(); }
    std::vector<Report>::const_iterator begin() const { return reports.begin(); }
    std::vector<Report>::const_iterator end() const { return reports.end(); }

    std::vector<int> kinds() const
    {
        std::vector<int> out;
        for (const Report &r : reports)
            out.push_back(r.kind);
        return out;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Report &r : reports)
            out.push_back(r.text);
        return out;
    }
    int count(int kind) const
    {
        int n = 0;
        for (const Report &r : reports)
            n += r.kind == kind;
        return n;
    }
    // A report of that kind whose text contains part.
    bool has(int kind, const std::string &part = "") const
    {
        for (const Report &r : reports)
            if (r.kind == kind && r.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // "[kind text] " for every report, for failure messages.
    std::string describe() const
    {
        std::string s;
        for (const Report &r : reports)
            s += "[" + std::to_string(r.kind) + " " + r.text + "] ";
        return s;
    }

private:
    std::vector<const pdfw_context *> contexts_;

    static std::map<const pdfw_context *, ReportLog *> &logs()
    {
        // Never destroyed: a log that outlives main's return still finds it.
        static auto *map = new std::map<const pdfw_context *, ReportLog *>;
        return *map;
    }
    static void record(pdfw_context *ctx, int kind, const char *text)
    {
        auto it = logs().find(ctx);
        if (it != logs().end())
            it->second->reports.push_back({kind, text ? text : ""});
    }
};

}  // namespace testutil
