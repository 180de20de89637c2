// transparency_scan.cpp - the scans of a page for what PostScript cannot
// draw and for what its image costs (transparency_scan.h).
#include "api/transparency_scan.h"

#include "api/conversion_internal.h"
#include "api/mesh_fill.h"

#include <Gfx.h>
#include <GfxState.h>
#include <Stream.h>

#include <algorithm>

namespace vexil {

namespace {

// Any opacity other than exactly 1 counts, so a fill at 0.999 marks the page as transparent just
// as a non-normal blend mode does.
bool transparent(double opacity, GfxBlendMode blend) { return opacity != 1 || blend != gfxBlendNormal; }

// Reads past the data of an image in the content stream.
void skipInlineImage(Stream *str, long long bytes)
{
    // Reading the image's data bytes moves the content stream past them, so parsing resumes after
    // the inline image; an early EOF ends the skip.
    str->reset();
    for (long long i = 0; i < bytes && str->getChar() != EOF; ++i) { }
    str->close();
}

// A coloured pattern's cell is scanned once, as what it draws.
void drawCell(Gfx *gfx, GfxTilingPattern *pattern, const double *mat)
{
    // The cell is drawn once through the pattern's matrix and bounding box, however many tiles the
    // pattern would repeat.
    gfx->drawForm(pattern->getContentStream(), pattern->getResDict(), mat, pattern->getBBox());
}

}  // namespace

// Always returns true, so the shaded-fill overrides that return its result tell the caller the
// fill was handled.
bool TransparencyScan::fillUsed(GfxState *state)
{
    if (transparent(state->getFillOpacity(), state->getBlendMode()))
        transparency_ = true;
    return true;
}

void TransparencyScan::stroke(GfxState *state)
{
    if (transparent(state->getStrokeOpacity(), state->getBlendMode()))
        transparency_ = true;
}

bool TransparencyScan::tilingPatternFill(GfxState *state, Gfx *gfx, Catalog *, GfxTilingPattern *pattern,
                                         const double *mat, int x0, int y0, int x1, int y1, double, double)
{
    // A pattern whose paint type is not 1 draws in the fill's colour and is noted only as a fill;
    // its cell is not scanned.
    if (pattern->getPaintType() != 1)
        return fillUsed(state);
    // A tile range other than one by one is a real tiling: x0=0, x1=3 gives tiles. The bool adds 1
    // to the counter, so nested tilings stack and unwind.
    const bool tiles = x1 - x0 != 1 || y1 - y0 != 1;
    inTiling_ += tiles;
    drawCell(gfx, pattern, mat);
    inTiling_ -= tiles;
    return true;
}

void TransparencyScan::beginStringOp(GfxState *state)
{
    const int render = state->getRender();
    // Modes 0, 2, 4 and 6 fill, since bit 0 is clear; modes 1, 2, 5 and 6 stroke. Modes 3 and 7 do
    // neither.
    if (!(render & 1))
        fillUsed(state);
    if ((render & 3) == 1 || (render & 3) == 2)
        stroke(state);
}

void TransparencyScan::drawImageMask(GfxState *state, Object *, Stream *str, int width, int height, bool, bool,
                                     bool inlineImg)
{
    fillUsed(state);
    // At level 1, an image mask painted with a pattern colour space, or inside a multi-tile
    // pattern, forces the page to an image.
    if (levelOne() && (state->getFillColorSpace()->getMode() == csPattern || inTiling_ > 0))
        patternImageMask_ = true;
    if (inlineImg)
        skipInlineImage(str, static_cast<long long>(height) * ((width + 7) / 8));
}

void TransparencyScan::drawImage(GfxState *state, Object *, Stream *str, int width, int height,
                                 GfxImageColorMap *colorMap, bool, const int *, bool inlineImg)
{
    fillUsed(state);
    if (levelOne() && inTiling_ > 0)
        patternImageMask_ = true;
    if (inlineImg)
        skipInlineImage(
            str,
            static_cast<long long>(height) *
                ((static_cast<long long>(width) * colorMap->getNumPixelComps() * colorMap->getBits() + 7) / 8));
}

// At 144 dpi each point is 2 dots wide, so one square point is 4 dots.
MeshImageCost::MeshImageCost(conv::RunLimits &limits, double dpi, double budget)
    : limits_(limits), dotsPerSquarePoint_((dpi / 72) * (dpi / 72)), budget_(budget)
{
}

bool MeshImageCost::goOn()
{
    // Once set, over_ stays set, and the false return stops the mesh splitting.
    if (!over_ && (seconds() > budget_ || !limits_.within()))
        over_ = true;
    return !over_;
}

bool MeshImageCost::tilingPatternFill(GfxState *, Gfx *gfx, Catalog *, GfxTilingPattern *pattern, const double *mat,
                                      int, int, int, int, double, double)
{
    // The rasterizer draws a cell once and repeats its image.
    if (pattern->getPaintType() == 1)
        drawCell(gfx, pattern, mat);
    return true;
}

bool MeshImageCost::gouraudTriangleShadedFill(GfxState *state, GfxGouraudTriangleShading *shading)
{
    // While set, fill() counts pieces; fills outside a mesh are ignored.
    inMesh_ = true;
    fillGouraudMesh(this, state, shading, goOn_);
    inMesh_ = false;
    return true;
}

bool MeshImageCost::patchMeshShadedFill(GfxState *state, GfxPatchMeshShading *shading)
{
    inMesh_ = true;
    fillPatchMesh(this, state, shading, goOn_);
    inMesh_ = false;
    return true;
}

void MeshImageCost::fill(GfxState *state)
{
    if (!inMesh_)
        return;
    // Each filled piece counts toward pieces_, even one lying wholly off the page.
    ++pieces_;
    bool first = true;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const GfxPath *path = state->getPath();
    for (int i = 0; i < path->getNumSubpaths(); ++i) {
        const GfxSubpath *sub = path->getSubpath(i);
        for (int j = 0; j < sub->getNumPoints(); ++j) {
            double x, y;
            state->transform(sub->getX(j), sub->getY(j), &x, &y);
            // The first point seeds all four bounds; later points widen them.
            x0 = first ? x : std::min(x0, x);
            x1 = first ? x : std::max(x1, x);
            y0 = first ? y : std::min(y0, y);
            y1 = first ? y : std::max(y1, y);
            first = false;
        }
    }
    // What of it lies on the page.
    x0 = std::max(x0, 0.0);
    y0 = std::max(y0, 0.0);
    x1 = std::min(x1, state->getPageWidth());
    y1 = std::min(y1, state->getPageHeight());
    // Adding 1 to each side means a box from (10,10) to (12,15) adds 3 × 6 = 18 square points. A
    // box clipped away entirely has x1 < x0 and adds nothing.
    if (!first && x1 >= x0 && y1 >= y0)
        area_ += (x1 - x0 + 1) * (y1 - y0 + 1);
}

}  // namespace vexil
