// Part names of an XPS package from the URIs its markup gives them.
#ifndef RENDAK_PART_NAMES_H
#define RENDAK_PART_NAMES_H

#include <string>

namespace rendak {

// The name of the part that `uri` names in the markup of part `base` (both
// part names without the leading slash), in the case written:
// - blanks (space, tab, CR, LF) around the URI are ignored;
// - a fragment ("#...") or query ("?...") is cut off: it picks something
//   inside a part or asks a server, it never names another part;
// - a URI starting with "/" starts at the package's root, any other at the
//   folder of `base`;
// - empty segments and "." are dropped and ".." takes back one segment
//   (never above the root), in the folder of `base` as in the URI;
// - percent escapes stay as written: a package's zip items are named with
//   the escaped form.
// Part names compare without regard to case; callers that look names up
// lower both sides.
std::string resolve_part_name(const std::string &base, const std::string &uri);

}  // namespace rendak

#endif
