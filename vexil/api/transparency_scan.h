// transparency_scan.h - the scans of a page that decide whether PostScript
// can draw it or must be given an image of it, and whether that image can
// be drawn within the run's limits.
//
// PostScript has no transparency: Poppler's PostScript device draws a page
// that uses it (an opacity below 1, a blend mode, a soft mask) as an image,
// and so a page that paints an image mask with a pattern at level 1.  Its
// own scan for these (PreScanOutputDev, not exported by the library) hands
// a mesh shading to Poppler's drawing, which splits it into every piece of
// the page's later drawing, for hours without a check.  This scan looks at
// the same things and at a mesh once: every piece of it has the fill's
// opacity and blend mode.
//
// The image of a page is drawn by Poppler's own rasterizer inside its
// PostScript device, which no check reaches while it draws a mesh: split
// into pieces, every piece filled on its own.  MeshImageCost splits the
// page's meshes the same way without drawing (mesh_fill.h, within the run's
// limits) and counts the pieces and their area, from which the time of the
// drawing is known beforehand.
#ifndef VEXIL_API_TRANSPARENCY_SCAN_H
#define VEXIL_API_TRANSPARENCY_SCAN_H

#include <OutputDev.h>
#include <PSOutputDev.h>

#include <functional>

namespace vexil {

namespace conv {
class RunLimits;
}

class TransparencyScan : public OutputDev {
public:
    explicit TransparencyScan(PSLevel level) : level_(level) { }

    // The page needs drawing as an image.
    bool needsImage() const { return transparency_ || patternImageMask_; }
    // The page paints mesh shadings.
    bool hasMeshes() const { return meshes_; }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool useTilingPatternFill() override { return true; }
    bool useShadedFills(int) override { return true; }
    bool interpretType3Chars() override { return true; }

    void stroke(GfxState *state) override;
    void fill(GfxState *state) override { fillUsed(state); }
    void eoFill(GfxState *state) override { fillUsed(state); }
    bool tilingPatternFill(GfxState *state, Gfx *gfx, Catalog *cat, GfxTilingPattern *pattern, const double *mat,
                           int x0, int y0, int x1, int y1, double xStep, double yStep) override;
    bool functionShadedFill(GfxState *state, GfxFunctionShading *) override { return fillUsed(state); }
    bool axialShadedFill(GfxState *state, GfxAxialShading *, double, double) override { return fillUsed(state); }
    bool radialShadedFill(GfxState *state, GfxRadialShading *, double, double) override { return fillUsed(state); }
    bool gouraudTriangleShadedFill(GfxState *state, GfxGouraudTriangleShading *) override
    {
        meshes_ = true;
        return fillUsed(state);
    }
    bool patchMeshShadedFill(GfxState *state, GfxPatchMeshShading *) override
    {
        meshes_ = true;
        return fillUsed(state);
    }
    void beginStringOp(GfxState *state) override;
    // Type 3 glyphs are drawn, each time they are shown.
    bool beginType3Char(GfxState *, double, double, double, double, CharCode, const Unicode *, int) override
    {
        return false;
    }
    void drawImageMask(GfxState *state, Object *ref, Stream *str, int width, int height, bool invert, bool interpolate,
                       bool inlineImg) override;
    void drawImage(GfxState *state, Object *ref, Stream *str, int width, int height, GfxImageColorMap *colorMap,
                   bool interpolate, const int *maskColors, bool inlineImg) override;
    void drawMaskedImage(GfxState *state, Object *, Stream *, int, int, GfxImageColorMap *, bool, Stream *, int, int,
                         bool, bool) override
    {
        fillUsed(state);
    }
    void drawSoftMaskedImage(GfxState *, Object *, Stream *, int, int, GfxImageColorMap *, bool, Stream *, int, int,
                             GfxImageColorMap *, bool) override
    {
        transparency_ = true;
    }
    void paintTransparencyGroup(GfxState *state, const double *) override { fillUsed(state); }
    void setSoftMask(GfxState *, const double *, bool, Function *, GfxColor *) override { transparency_ = true; }

private:
    // Notes a fill with the state's fill opacity and blend mode; true.
    bool fillUsed(GfxState *state);
    bool levelOne() const { return level_ == psLevel1 || level_ == psLevel1Sep; }

    PSLevel level_;
    int inTiling_ = 0;  // tiling patterns of more than one tile being scanned
    bool transparency_ = false;
    bool patternImageMask_ = false;
    bool meshes_ = false;
};

class MeshImageCost : public OutputDev {
public:
    // The page's image is to be drawn at `dpi` dots per inch within
    // `budget` seconds of processor time.
    MeshImageCost(conv::RunLimits &limits, double dpi, double budget);

    // Processor seconds Poppler's rasterizer takes for the meshes counted
    // so far: kSecondsPerPiece for every piece it fills and kSecondsPerDot
    // for every dot of the pieces' bounding boxes (measured on meshes of
    // small and of page-sized pieces).
    double seconds() const { return pieces_ * kSecondsPerPiece + area_ * dotsPerSquarePoint_ * kSecondsPerDot; }
    // True when the meshes take more than the budget, or the run ended
    // while they were counted (counting stops at either).
    bool overBudget() const { return over_ || seconds() > budget_; }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return false; }
    bool interpretType3Chars() override { return true; }
    bool useTilingPatternFill() override { return true; }
    bool useShadedFills(int type) override { return type >= 4 && type <= 7; }
    bool tilingPatternFill(GfxState *state, Gfx *gfx, Catalog *cat, GfxTilingPattern *pattern, const double *mat,
                           int x0, int y0, int x1, int y1, double xStep, double yStep) override;
    bool gouraudTriangleShadedFill(GfxState *state, GfxGouraudTriangleShading *shading) override;
    bool patchMeshShadedFill(GfxState *state, GfxPatchMeshShading *shading) override;
    bool beginType3Char(GfxState *, double, double, double, double, CharCode, const Unicode *, int) override
    {
        return false;
    }
    // A piece of a mesh: counted with the area of its bounding box on the page.
    void fill(GfxState *state) override;

private:
    static constexpr double kSecondsPerPiece = 3e-6;
    static constexpr double kSecondsPerDot = 2e-9;

    bool goOn();

    conv::RunLimits &limits_;
    const double dotsPerSquarePoint_;
    const double budget_;
    const std::function<bool()> goOn_ = [this] { return goOn(); };
    bool inMesh_ = false;
    bool over_ = false;
    double pieces_ = 0;
    double area_ = 0;  // square points
};

}  // namespace vexil

#endif
