// The values of XPS attributes: names, numbers, points, rectangles and
// colours as the markup spells them.
#ifndef RENDAK_XPS_VALUES_H
#define RENDAK_XPS_VALUES_H

#include <string>
#include <vector>

#include "device/draw_device.h"

namespace rendak {

struct XmlNode;

// ASCII letters in lower case (part names compare without regard to case).
std::string lower(std::string s);
// Without the blanks (space, tab, CR, LF) around it.
std::string trim(const std::string &s);

// Numbers separated by commas and blanks.
bool read_numbers(const std::string &s, std::vector<double> &out);
// "x,y,w,h" and "x,y"; false when `s` is null or holds another count.
bool read_rect(const std::string *s, double r[4]);
bool read_point(const std::string *s, double &x, double &y);
// The number attribute `key` of `n` into `v`, `fallback` when absent.
// False where its value is no number or one that is not finite (Infinity,
// INF, NaN, too large), with `error` naming the attribute and its element.
bool number_attr(const XmlNode &n, const char *key, double fallback, double &v, std::string &error);

inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// "#RGB", "#ARGB", "#RRGGBB", "#AARRGGBB"; "sc#R,G,B" and "sc#A,R,G,B"
// (scRGB, converted to sRGB); "ContextColor profile A,C1,..." (the
// channels taken as grey, RGB or CMYK, the profile not applied).
bool parse_color(const std::string &text, Rgba &out);

}  // namespace rendak

#endif
