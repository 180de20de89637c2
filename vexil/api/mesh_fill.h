// mesh_fill.h - mesh shadings (types 4 to 7) drawn as flat pieces within a
// run's limits.
//
// Poppler's Gfx draws a free-form or lattice triangle mesh (types 4 and 5)
// and a Coons or tensor-product patch mesh (6 and 7) on a device that has no
// drawing of its own for them by splitting every triangle or patch into up to
// 4^6 pieces of nearly even colour and filling each piece; it checks nothing
// while it does, so that one mesh of a million triangles keeps a PostScript
// conversion busy for hours.  These functions split the same way (the same
// thresholds, depths, order and paths, so the device receives exactly the
// fills Poppler's own drawing would give it) and ask `goOn` every few
// hundred pieces (whether the run is within its limits); once it says no
// they stop, leaving the rest undrawn.
#ifndef VEXIL_API_MESH_FILL_H
#define VEXIL_API_MESH_FILL_H

#include <functional>

class GfxGouraudTriangleShading;
class GfxPatchMeshShading;
class GfxState;
class OutputDev;

namespace vexil {

// Fills the triangles of `shading` (type 4 or 5) on `out`, whose state is
// `state` with the shading's colour space set (as Poppler sets it up for the
// device's own mesh drawing).  False when `goOn` stopped it.
bool fillGouraudMesh(OutputDev *out, GfxState *state, GfxGouraudTriangleShading *shading,
                     const std::function<bool()> &goOn);

// Fills the patches of `shading` (type 6 or 7) the same way.
bool fillPatchMesh(OutputDev *out, GfxState *state, GfxPatchMeshShading *shading, const std::function<bool()> &goOn);

}  // namespace vexil

#endif
