// part_names.cpp - part names of an XPS package from the URIs its markup gives them.
#include "part_names.h"

#include <vector>

namespace rendak {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Adds the segments of `path` to `segments`: empty ones and "." dropped,
// ".." taking back the last one.
void add_segments(const std::string &path, std::vector<std::string> &segments)
{
    size_t p = 0;
    while (p <= path.size()) {
        size_t q = path.find('/', p);
        if (q == std::string::npos)
            q = path.size();
        const std::string segment = path.substr(p, q - p);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        p = q + 1;
    }
}

}  // namespace

std::string resolve_part_name(const std::string &base, const std::string &uri)
{
    size_t b = 0, e = uri.size();
    while (b < e && is_blank(uri[b]))
        ++b;
    while (e > b && is_blank(uri[e - 1]))
        --e;
    std::string path = uri.substr(b, e - b);
    const size_t cut = path.find_first_of("#?");
    if (cut != std::string::npos)
        path.resize(cut);
    std::vector<std::string> segments;
    if (path.empty() || path[0] != '/') {
        const size_t slash = base.rfind('/');
        if (slash != std::string::npos)
            add_segments(base.substr(0, slash), segments);
    }
    add_segments(path, segments);
    std::string name;
    for (const std::string &segment : segments)
        name += (name.empty() ? "" : "/") + segment;
    return name;
}

}  // namespace rendak
