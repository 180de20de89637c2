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
double parse_decimal(const std::string &text);  // quick_decimal, else strtod(text)

// "a,b,c,d,e,f" (commas or blanks).  False where the text is anything else,
// a number that is not finite (Infinity, INF, NaN, too large) included;
// `why`, when given, says which.  Path data refuses such numbers alike.
bool parse_matrix(const std::string &text, Matrix &m, std::string *why = nullptr);

// Reads the abbreviated syntax into `g` (appending).  False with a message
// on malformed data.
bool parse_abbreviated(const std::string &data, Geometry &g, std::string &error);

// Reads a PathGeometry element (Figures, FillRule, Transform, PathFigure
// children).
bool parse_path_geometry(const XmlNode &element, Geometry &g, std::string &error);

}  // namespace rendak

#endif
