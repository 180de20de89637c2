// mesh_fill.cpp - mesh shadings drawn as flat pieces within a run's limits
// (mesh_fill.h).
#include "api/mesh_fill.h"

#include <GfxState.h>
#include <OutputDev.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace vexil {

namespace {

// The splitting of Poppler's own mesh drawing: a piece is split into four
// until its colours lie within these bounds of each other, at most
// kMaxDepth times (4^6 pieces of one triangle or patch).
constexpr int kMaxDepth = 6;
// Colour components of unparameterized meshes (1/65536 units): 3/256.
constexpr int kColourDelta = 3 * gfxColorComp1 / 256;
// Parameterized meshes: this share of the function's domain.
constexpr double kParameterShare = 5e-3;
// `goOn` is asked after this many pieces.
constexpr unsigned kPiecesBetweenChecks = 256;

class MeshFill {
public:
    MeshFill(OutputDev *out, GfxState *state, const std::function<bool()> &goOn) : out_(out), state_(state), goOn_(goOn)
    {
    }

    void triangles(GfxGouraudTriangleShading *shading);
    void patches(GfxPatchMeshShading *shading);
    bool stopped() const { return stopped_; }

private:
    // Counts a piece; false once `goOn` said no.
    bool piece()
    {
        if (stopped_)
            return false;
        if (++pieces_ % kPiecesBetweenChecks == 0 && !goOn_())
            stopped_ = true;
        return !stopped_;
    }
    void fillTriangle(GfxState::ReusablePathIterator &path, const GfxColor &colour, const double x[3],
                      const double y[3]);
    void colourTriangle(GfxState::ReusablePathIterator &path, const double x[3], const double y[3],
                        const GfxColor *colour[3], int comps, int depth);
    void parameterTriangle(GfxState::ReusablePathIterator &path, GfxGouraudTriangleShading *shading, const double x[3],
                           const double y[3], const double t[3], double threshold, int depth);
    void patch(const GfxPatch &p, GfxPatchMeshShading *shading, int comps, int patchComps, double threshold, int depth);

    OutputDev *out_;
    GfxState *state_;
    const std::function<bool()> &goOn_;
    unsigned pieces_ = 0;
    bool stopped_ = false;
};

// The midpoints of the three sides of a triangle, in the order 01, 12, 20.
void sideMidpoints(const double v[3], double mid[3])
{
    mid[0] = 0.5 * (v[0] + v[1]);
    mid[1] = 0.5 * (v[1] + v[2]);
    mid[2] = 0.5 * (v[2] + v[0]);
}

void MeshFill::fillTriangle(GfxState::ReusablePathIterator &path, const GfxColor &colour, const double x[3],
                            const double y[3])
{
    state_->setFillColor(&colour);
    out_->updateFillColor(state_);
    path.reset();
    for (int corner = 0; corner < 4; ++corner) {
        path.setCoord(x[corner % 3], y[corner % 3]);
        path.next();
    }
    out_->fill(state_);
}

// The four corner-and-middle triangles of a split, each as indexes into the
// corners (0-2) and the side midpoints (3: 01, 4: 12, 5: 20), in the order
// they are drawn.
const int kQuarters[4][3] = {{0, 3, 5}, {3, 1, 4}, {3, 4, 5}, {5, 4, 2}};

void MeshFill::colourTriangle(GfxState::ReusablePathIterator &path, const double x[3], const double y[3],
                              const GfxColor *colour[3], int comps, int depth)
{
    if (!piece())
        return;
    int i = 0;
    while (i < comps && std::abs(colour[0]->c[i] - colour[1]->c[i]) <= kColourDelta &&
           std::abs(colour[1]->c[i] - colour[2]->c[i]) <= kColourDelta)
        ++i;
    if (i == comps || depth == kMaxDepth) {
        fillTriangle(path, *colour[0], x, y);
        return;
    }
    double px[6] = {x[0], x[1], x[2]}, py[6] = {y[0], y[1], y[2]};
    sideMidpoints(x, px + 3);
    sideMidpoints(y, py + 3);
    GfxColor mid[3];
    for (int c = 0; c < comps; ++c) {
        mid[0].c[c] = (colour[0]->c[c] + colour[1]->c[c]) / 2;
        mid[1].c[c] = (colour[1]->c[c] + colour[2]->c[c]) / 2;
        mid[2].c[c] = (colour[2]->c[c] + colour[0]->c[c]) / 2;
    }
    const GfxColor *pc[6] = {colour[0], colour[1], colour[2], &mid[0], &mid[1], &mid[2]};
    for (const auto &q : kQuarters) {
        const double qx[3] = {px[q[0]], px[q[1]], px[q[2]]}, qy[3] = {py[q[0]], py[q[1]], py[q[2]]};
        const GfxColor *qc[3] = {pc[q[0]], pc[q[1]], pc[q[2]]};
        colourTriangle(path, qx, qy, qc, comps, depth + 1);
    }
}

void MeshFill::parameterTriangle(GfxState::ReusablePathIterator &path, GfxGouraudTriangleShading *shading,
                                 const double x[3], const double y[3], const double t[3], double threshold, int depth)
{
    if (!piece())
        return;
    const double mean = (t[0] + t[1] + t[2]) / 3;
    if ((std::fabs(t[0] - mean) < threshold && std::fabs(t[1] - mean) < threshold &&
         std::fabs(t[2] - mean) < threshold) ||
        depth == kMaxDepth) {
        GfxColor colour;
        shading->getParameterizedColor(mean, &colour);
        fillTriangle(path, colour, x, y);
        return;
    }
    double px[6] = {x[0], x[1], x[2]}, py[6] = {y[0], y[1], y[2]};
    sideMidpoints(x, px + 3);
    sideMidpoints(y, py + 3);
    double pt[6] = {t[0], t[1], t[2], (t[0] + t[1]) / 2., (t[1] + t[2]) / 2., (t[2] + t[0]) / 2.};
    for (const auto &q : kQuarters) {
        const double qx[3] = {px[q[0]], px[q[1]], px[q[2]]}, qy[3] = {py[q[0]], py[q[1]], py[q[2]]};
        const double qt[3] = {pt[q[0]], pt[q[1]], pt[q[2]]};
        parameterTriangle(path, shading, qx, qy, qt, threshold, depth + 1);
    }
}

void MeshFill::triangles(GfxGouraudTriangleShading *shading)
{
    // One closed path of three sides, its points set for every piece.
    state_->moveTo(0, 0);
    state_->lineTo(1, 0);
    state_->lineTo(0, 1);
    state_->closePath();
    std::unique_ptr<GfxState::ReusablePathIterator> path(state_->getReusablePath());
    double x[3], y[3];
    if (shading->isParameterized()) {
        const double threshold =
            kParameterShare * (shading->getParameterDomainMax() - shading->getParameterDomainMin());
        double t[3];
        for (int i = 0; i < shading->getNTriangles() && !stopped_; ++i) {
            shading->getTriangle(i, &x[0], &y[0], &t[0], &x[1], &y[1], &t[1], &x[2], &y[2], &t[2]);
            parameterTriangle(*path, shading, x, y, t, threshold, 0);
        }
    } else {
        const int comps = shading->getColorSpace()->getNComps();
        GfxColor c[3];
        const GfxColor *colour[3] = {&c[0], &c[1], &c[2]};
        for (int i = 0; i < shading->getNTriangles() && !stopped_; ++i) {
            shading->getTriangle(i, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
            colourTriangle(*path, x, y, colour, comps, 0);
        }
    }
    path.reset();
    state_->clearPath();
}

// Splits the cubic p0..p3 at its middle: the first half lo0..lo3, the
// second hi0..hi3 (lo3 == hi0).
void splitCubic(const double p[4], double lo[4], double hi[4])
{
    const double middle = 0.5 * (p[1] + p[2]);
    lo[0] = p[0];
    lo[1] = 0.5 * (p[0] + p[1]);
    hi[2] = 0.5 * (p[2] + p[3]);
    hi[3] = p[3];
    lo[2] = 0.5 * (lo[1] + middle);
    hi[1] = 0.5 * (middle + hi[2]);
    lo[3] = hi[0] = 0.5 * (lo[2] + hi[1]);
}

// The quarters of a patch, split in the middle along both directions:
// [low/high first index][low/high second index].
void splitPatchPoints(const double p[4][4], double quarter[2][2][4][4])
{
    double half[2][4][4];  // [low/high second index][first index][second index]
    for (int i = 0; i < 4; ++i)
        splitCubic(p[i], half[0][i], half[1][i]);
    for (int h = 0; h < 2; ++h) {
        for (int j = 0; j < 4; ++j) {
            const double column[4] = {half[h][0][j], half[h][1][j], half[h][2][j], half[h][3][j]};
            double lo[4], hi[4];
            splitCubic(column, lo, hi);
            for (int i = 0; i < 4; ++i) {
                quarter[0][h][i][j] = lo[i];
                quarter[1][h][i][j] = hi[i];
            }
        }
    }
}

void MeshFill::patch(const GfxPatch &p, GfxPatchMeshShading *shading, int comps, int patchComps, double threshold,
                     int depth)
{
    if (!piece())
        return;
    const auto &c = p.color;
    int i = 0;
    while (i < patchComps && std::fabs(c[0][0].c[i] - c[0][1].c[i]) <= threshold &&
           std::fabs(c[0][1].c[i] - c[1][1].c[i]) <= threshold && std::fabs(c[1][1].c[i] - c[1][0].c[i]) <= threshold &&
           std::fabs(c[1][0].c[i] - c[0][0].c[i]) <= threshold)
        ++i;
    if (i == patchComps || depth == kMaxDepth) {
        GfxColor flat;
        if (shading->isParameterized()) {
            shading->getParameterizedColor(c[0][0].c[0], &flat);
        } else {
            for (int k = 0; k < comps; ++k)
                flat.c[k] = static_cast<GfxColorComp>(c[0][0].c[k]);
        }
        state_->setFillColor(&flat);
        out_->updateFillColor(state_);
        // Round the boundary: the first row, the last column, the last row
        // backwards, the first column backwards.
        state_->moveTo(p.x[0][0], p.y[0][0]);
        state_->curveTo(p.x[0][1], p.y[0][1], p.x[0][2], p.y[0][2], p.x[0][3], p.y[0][3]);
        state_->curveTo(p.x[1][3], p.y[1][3], p.x[2][3], p.y[2][3], p.x[3][3], p.y[3][3]);
        state_->curveTo(p.x[3][2], p.y[3][2], p.x[3][1], p.y[3][1], p.x[3][0], p.y[3][0]);
        state_->curveTo(p.x[2][0], p.y[2][0], p.x[1][0], p.y[1][0], p.x[0][0], p.y[0][0]);
        state_->closePath();
        out_->fill(state_);
        state_->clearPath();
        return;
    }
    double qx[2][2][4][4], qy[2][2][4][4];
    splitPatchPoints(p.x, qx);
    splitPatchPoints(p.y, qy);
    GfxPatch quarter[2][2];
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            for (int r = 0; r < 4; ++r) {
                for (int s = 0; s < 4; ++s) {
                    quarter[a][b].x[r][s] = qx[a][b][r][s];
                    quarter[a][b].y[r][s] = qy[a][b][r][s];
                }
            }
        }
    }
    for (int k = 0; k < patchComps; ++k) {
        // The corners' colours, the middles of the sides, the centre.
        const double c00 = c[0][0].c[k], c01 = c[0][1].c[k], c11 = c[1][1].c[k], c10 = c[1][0].c[k];
        const double top = (c00 + c01) / 2., right = (c01 + c11) / 2., bottom = (c11 + c10) / 2.,
                     left = (c10 + c00) / 2., centre = (left + right) / 2.;
        const double corner[2][2][2][2] = {
            {{{c00, top}, {left, centre}}, {{top, c01}, {centre, right}}},
            {{{left, centre}, {c10, bottom}}, {{centre, right}, {bottom, c11}}},
        };
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                for (int r = 0; r < 2; ++r)
                    for (int s = 0; s < 2; ++s)
                        quarter[a][b].color[r][s].c[k] = corner[a][b][r][s];
    }
    // The order of Poppler's drawing: first half of the first index before
    // the second, within each half of the second index.
    const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto &o : order)
        patch(quarter[o[0]][o[1]], shading, comps, patchComps, threshold, depth + 1);
}

void MeshFill::patches(GfxPatchMeshShading *shading)
{
    // Meshes of many patches start further down, as Poppler's do.
    const int n = shading->getNPatches();
    const int start = n > 128 ? 3 : n > 64 ? 2 : n > 16 ? 1 : 0;
    const int comps = shading->getColorSpace()->getNComps();
    const bool parameterized = shading->isParameterized();
    const double threshold = parameterized
        ? kParameterShare * (shading->getParameterDomainMax() - shading->getParameterDomainMin())
        : static_cast<double>(kColourDelta);
    for (int i = 0; i < n && !stopped_; ++i)
        patch(*shading->getPatch(i), shading, comps, parameterized ? 1 : comps, threshold, start);
}

}  // namespace

bool fillGouraudMesh(OutputDev *out, GfxState *state, GfxGouraudTriangleShading *shading,
                     const std::function<bool()> &goOn)
{
    MeshFill fill(out, state, goOn);
    fill.triangles(shading);
    return !fill.stopped();
}

bool fillPatchMesh(OutputDev *out, GfxState *state, GfxPatchMeshShading *shading, const std::function<bool()> &goOn)
{
    MeshFill fill(out, state, goOn);
    fill.patches(shading);
    return !fill.stopped();
}

}  // namespace vexil
