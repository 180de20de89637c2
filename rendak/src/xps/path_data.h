// The text of XPS geometries and transforms: path data in the abbreviated
// syntax ("F1 M 0,0 L ...", arcs included), PathGeometry elements (figures,
// segments, a transform) and matrices ("a,b,c,d,e,f"), read into the
// geometry value types.
#ifndef RENDAK_XPS_PATH_DATA_H
#define RENDAK_XPS_PATH_DATA_H

#include <string>

#include "graphics/geometry.h"

namespace rendak {

struct XmlNode;

// The number that [begin, end) spells as [+-]digits[.digits], the double
// nearest to it (as strtod gives it).  False where the text is anything
// else or carries more digits than a double holds exactly: callers then
// use strtod, which this saves on the numbers markup is made of.
bool quick_decimal(const char *begin, const char *end, double &v);

// `text` in double quotes for a message, cut short after 40 characters.
std::string quoted(const std::string &text);

// One number, blanks around it allowed.  False where the text is anything
// else, a number that is not finite included; `why`, when given, says which.
bool parse_number(const std::string &text, double &v, std::string *why = nullptr);

// "a,b,c,d,e,f" (commas or blanks).  False where the text is anything else,
// a number that is not finite (Infinity, INF, NaN, too large) included;
// `why`, when given, says which.  Path data refuses such numbers alike.
bool parse_matrix(const std::string &text, Matrix &m, std::string *why = nullptr);

// The message of a geometry refused for its size: more operations than
// kMaxPathOps (see document_limits.h), counted while it is read.
std::string path_too_large();

// Reads the abbreviated syntax into `g` (appending).  False with a message
// on malformed data or a geometry too large.
bool parse_abbreviated(const std::string &data, Geometry &g, std::string &error);

// Reads a PathGeometry element (Figures, FillRule, Transform, PathFigure
// children).
bool parse_path_geometry(const XmlNode &element, Geometry &g, std::string &error);

}  // namespace rendak

#endif
