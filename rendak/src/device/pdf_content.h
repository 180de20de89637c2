// What the files of the direct PDF device share: numbers, matrices and
// object references as its content streams and objects write them, the
// boxes of paths, the device's forms and levels.
#ifndef RENDAK_DEVICE_PDF_CONTENT_H
#define RENDAK_DEVICE_PDF_CONTENT_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf_device.h"

namespace rendak {

// A number as PDF content takes it: no exponent, at most the digits that
// matter (five decimals, nine below 1), followed by a space.
void put_number(std::string &s, double v);
// The same without the space.
std::string num(double v);
// The six numbers of a matrix, each followed by a space.
std::string matrix_text(const Matrix &m);
bool invertible(const Matrix &m);
Matrix inverse(const Matrix &m);
// "n 0 R".
std::string ref(int object);
// The bounding box of a path's points (x0, y0, x1, y1); false when empty.
bool path_box(const DevicePath &path, double box[4]);

struct PdfForm : DeviceForm {
    int object = 0;
};

// The categories of a level's resources, by their number in Level::resources.
inline const char *const kCategories[] = {"ExtGState", "Pattern", "Shading", "XObject", "Font"};

// The page, a group or a form being drawn: its content and resources.
struct PdfDevice::Level {
    std::string content;
    std::set<std::pair<int, int>> resources;  // (category, object)
    Matrix ctm;  // user space to the level's initial space
    std::vector<Matrix> saved;
    Matrix base;  // the level's initial space to its default space
    Matrix to_out;  // the level's initial space to the output (points, y down)
    double bounds[4] = {0, 0, 0, 0};  // a form's (x, y, w, h)
    double extent[4] = {0, 0, 0, 0};  // what the level can cover, in its initial space (x0, y0, x1, y1)
    bool form = false;
};

}  // namespace rendak

#endif
