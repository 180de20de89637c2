// child_limits.cpp - the time, memory and output limits of a call in the
// helper process, and the messages of a call stopped at one.
#include "child_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace rendak {

namespace {

// The whole number from lo to hi that the environment variable `name`
// holds; false when it is unset or holds anything else.
bool env_number(const char *name, long lo, long hi, long &value)
{
    const char *s = std::getenv(name);
    if (s == nullptr || *s == '\0')
        return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

}  // namespace

ChildLimits child_limits_for(const std::string &input)
{
    ChildLimits limits;
    uint64_t size = 0;
    struct stat st;
    if (!input.empty() && ::stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<uint64_t>(st.st_size);
    double per_page = 30;
    long n = 0;
    if (env_number("RENDAK_SECONDS_PER_PAGE", 1, 3600, n))
        per_page = static_cast<double>(n);
    // Reading and checking the package takes time with its size: a third of
    // a page's time per MiB.
    limits.base_seconds = 4 * per_page + per_page / 3 * static_cast<double>(size >> 20);
    limits.seconds_per_page = per_page;
    // Drawing takes time with the pages, but the count is the document's
    // word: a page listed ten thousand times costs the input a few bytes a
    // time.  Pages are counted as far as the input could hold them.
    limits.counted_pages = kPagesFree + size / kInputBytesPerPage;
    limits.ceiling_seconds = 4 * 3600;
    if (env_number("RENDAK_TIME_LIMIT_SECONDS", 1, 604800, n))
        limits.ceiling_seconds = static_cast<double>(n);
#if defined(__SANITIZE_ADDRESS__)
    // Checked builds run several times slower.
    limits.base_seconds *= kCheckedBuildSlowdown;
    limits.seconds_per_page *= kCheckedBuildSlowdown;
    limits.ceiling_seconds *= kCheckedBuildSlowdown;
#endif
    if (sizeof(void *) >= 8)
        limits.memory_bytes = (uint64_t(3) << 30) + 4 * std::min<uint64_t>(size, uint64_t(1) << 32);
    if (env_number("RENDAK_MEMORY_LIMIT_MB", 16, 1048576, n))
        limits.memory_bytes = static_cast<uint64_t>(n) << 20;
    limits.output_bytes = uint64_t(16) << 30;
    if (env_number("RENDAK_OUTPUT_LIMIT_MB", 1, 1073741824, n))
        limits.output_bytes = static_cast<uint64_t>(n) << 20;
    return limits;
}

double allowed_seconds(const ChildLimits &limits, bool have_pages, uint64_t pages)
{
    const double counted = have_pages ? static_cast<double>(std::min<uint64_t>(pages, limits.counted_pages)) : 0;
    return std::min(limits.base_seconds + limits.seconds_per_page * counted, limits.ceiling_seconds);
}

std::string time_limit_message(double allowed)
{
    return "stopped after " + std::to_string(static_cast<long long>(allowed)) +
        " seconds (the time limit, RENDAK_SECONDS_PER_PAGE and RENDAK_TIME_LIMIT_SECONDS)";
}

std::string output_limit_message(const ChildLimits &limits)
{
    return "stopped: the output grew past " + std::to_string(limits.output_bytes >> 20) +
        " MiB (the output limit, RENDAK_OUTPUT_LIMIT_MB)";
}

}  // namespace rendak
