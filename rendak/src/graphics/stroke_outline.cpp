// stroke_outline.cpp - strokes as pieces and caps, for the devices that draw
// such caps themselves.
#include "stroke_outline.h"

#include <algorithm>
#include <cmath>

namespace rendak {

namespace {

// Past this many pieces stroke_pieces gives up and returns false; kMaxCurveSteps caps the lines
// one curve becomes, whatever the tolerance asks.
constexpr size_t kMaxPieces = 200000;
constexpr int kMaxCurveSteps = 1000;

}  // namespace

// A round start and end with no dashes gives false; a triangle anywhere, or a dash cap other than
// the start cap, gives true. Since a differing end cap already returns true, testing only the
// start cap for a triangle covers both ends.
bool stroke_needs_own_caps(const StrokeStyle &style)
{
    const bool dashed = !style.dashes.empty();
    return style.start_cap != style.end_cap || style.start_cap == StrokeStyle::Triangle ||
        (dashed && (style.dash_cap != style.start_cap || style.dash_cap == StrokeStyle::Triangle));
}

std::vector<FlatFigure> flatten_path(const DevicePath &path, double tolerance)
{
    // A zero, negative or NaN tolerance falls back to 0.1, which keeps the step count below
    // finite.
    if (!(tolerance > 0))
        tolerance = 0.1;
    std::vector<FlatFigure> figures;
    StrokePt cur {0, 0}, start {0, 0};
    // Whether the last figure still takes points: after a 'Z', an 'L' or 'C' opens a new figure at
    // `cur`, which is the closed figure's start.
    bool open = false;
    auto begin_at = [&](StrokePt p) {
        figures.emplace_back();
        figures.back().pts.push_back(p);
        open = true;
    };
    for (const Geometry::Op &op : path.ops) {
        switch (op.kind) {
        case 'M':
            cur = start = StrokePt {op.p[0], op.p[1]};
            begin_at(cur);
            break;
        case 'L':
            if (!open)
                begin_at(cur);
            cur = StrokePt {op.p[0], op.p[1]};
            figures.back().pts.push_back(cur);
            break;
        case 'C': {
            if (!open)
                begin_at(cur);
            const double x0 = cur.x, y0 = cur.y;
            const double x1 = op.p[0], y1 = op.p[1], x2 = op.p[2], y2 = op.p[3], x3 = op.p[4], y3 = op.p[5];
            // Cut into n equal steps of the parameter: the distance to
            // the curve is at most 3/4 of the larger second difference
            // of the control points over n squared.
            const double d = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                                      std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
            // Example: a second difference of 40 at tolerance 0.1 gives ceil(sqrt(300)) = 18
            // steps; a straight curve (d = 0) or a NaN gives 0 or NaN, which becomes 1.
            double steps = std::ceil(std::sqrt(0.75 * d / tolerance));
            if (!(steps >= 1))
                steps = 1;
            const int n = static_cast<int>(std::min<double>(steps, kMaxCurveSteps));
            for (int i = 1; i <= n; ++i) {
                const double t = static_cast<double>(i) / n, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
                figures.back().pts.push_back(
                    StrokePt {a * x0 + b * x1 + c * x2 + e * x3, a * y0 + b * y1 + c * y2 + e * y3});
            }
            cur = StrokePt {x3, y3};
            break;
        }
        case 'Z':
            if (open) {
                figures.back().closed = true;
                open = false;
            }
            // Drawing after a close goes on from the figure's start point, not from its last
            // point.
            cur = start;
            break;
        // Any other op kind is skipped and adds no points.
        default:
            break;
        }
    }
    return figures;
}

namespace {

// Cuts the figure of points `pts` into the dashes of `style` (whose
// lengths add up to `total`), the pattern starting afresh; `first` and
// `last` are the ways its first and last segments run.  False when there
// would be too many pieces.
bool cut_into_dashes(const std::vector<StrokePt> &pts, bool is_closed, StrokePt first, StrokePt last,
                     const StrokeStyle &style, double total, std::vector<StrokePiece> &out)
{
    const std::vector<double> &d = style.dashes;
    // Where the pattern stands at the figure's start.
    size_t di = 0;
    // The offset is folded into one period. Example: dashes {3, 2} with offset 7 give pos 2,
    // inside the first dash, with 1 left. Offset -1 gives pos 4, which lands in the gap with 1
    // left.
    double pos = std::fmod(style.dash_offset, total);
    if (pos < 0)
        pos += total;
    // The loop stops while pos is 0, so a zero-length first entry is kept. That dash then ends at
    // once, as two equal points, which is a dot for its caps. Because total > 0, pos stays below
    // the period and the loop ends.
    while (pos >= d[di] && pos > 0) {
        pos -= d[di];
        di = (di + 1) % d.size();
    }
    double left = d[di] - pos;
    // Even entries of the pattern are dashes and odd ones are gaps.
    bool on = di % 2 == 0;
    StrokePiece cur;
    if (on) {
        cur.pts.push_back(pts.front());
        // At a closed figure's start there is no real end, so a dash that begins there gets the
        // dash cap.
        cur.start = is_closed ? style.dash_cap : style.start_cap;
        cur.start_dir = first;
    }
    for (size_t k = 1; k < pts.size(); ++k) {
        StrokePt a = pts[k - 1];
        const StrokePt b = pts[k];
        double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0))
            continue;
        const StrokePt dir {(b.x - a.x) / len, (b.y - a.y) / len};
        // The segment is walked in steps of what remains of the current entry. `break` leaves the
        // entry unfinished for the next segment; otherwise the entry ends here and the next one
        // begins at point `a`.
        while (len > 0) {
            const double step = std::min(left, len);
            a = StrokePt {a.x + dir.x * step, a.y + dir.y * step};
            len -= step;
            left -= step;
            if (left > 0)
                break;
            // A dash or a gap ends here.
            if (on) {
                cur.pts.push_back(a);
                cur.end = style.dash_cap;
                cur.end_dir = dir;
                out.push_back(std::move(cur));
                cur = StrokePiece();
                if (out.size() > kMaxPieces)
                    return false;
            } else {
                // A gap ends here: the next dash starts at this point, with the dash cap facing
                // back along the segment.
                cur.pts.push_back(a);
                cur.start = style.dash_cap;
                cur.start_dir = dir;
            }
            on = !on;
            di = (di + 1) % d.size();
            left = d[di];
        }
        // An open dash takes each segment's end point, and its end_dir follows the latest segment
        // it runs along.
        if (on)
            cur.pts.push_back(b);
        if (on && len <= 0)
            cur.end_dir = dir;
    }
    // The dash still open at the figure's end gets the figure's end cap and `last`, or the dash
    // cap on a closed figure.
    if (on && !cur.pts.empty()) {
        cur.end = is_closed ? style.dash_cap : style.end_cap;
        cur.end_dir = last;
        out.push_back(std::move(cur));
    }
    return true;
}

}  // namespace

bool stroke_pieces(const std::vector<FlatFigure> &figures, const StrokeStyle &style, std::vector<StrokePiece> &out)
{
    const std::vector<double> &d = style.dashes;
    double total = 0;
    for (double x : d)
        total += x;
    // A pattern whose lengths add up to zero or less is not a pattern: such figures are stroked
    // whole.
    const bool dashed = !d.empty() && total > 0;
    for (const FlatFigure &fig : figures) {
        std::vector<StrokePt> pts = fig.pts;
        const bool is_closed = fig.closed;
        // A closed figure of one point is kept as a piece.
        if (pts.size() < 2 && !is_closed)
            continue;  // a lone move draws nothing
        // The first point is repeated so that the closing segment is walked and stroked too.
        if (is_closed && pts.size() > 1)
            pts.push_back(pts.front());
        // The way of the first and last segments that have a length.
        StrokePt first {1, 0}, last {1, 0};
        bool found = false;
        for (size_t k = 1; k < pts.size(); ++k) {
            const double dx = pts[k].x - pts[k - 1].x, dy = pts[k].y - pts[k - 1].y, l = std::hypot(dx, dy);
            if (l > 0) {
                if (!found)
                    first = StrokePt {dx / l, dy / l};
                found = true;
                last = StrokePt {dx / l, dy / l};
            }
        }
        if (!dashed) {
            StrokePiece p;
            p.pts = pts;
            p.closed = is_closed;
            // A closed undashed figure has no ends, so neither end gets a cap.
            p.start = is_closed ? StrokeStyle::Flat : style.start_cap;
            p.end = is_closed ? StrokeStyle::Flat : style.end_cap;
            p.start_dir = first;
            p.end_dir = last;
            out.push_back(std::move(p));
            if (out.size() > kMaxPieces)
                return false;
            continue;
        }
        if (!cut_into_dashes(pts, is_closed, first, last, style, total, out))
            return false;
        // cut_into_dashes checks the limit only when a dash closes, not after its final push, so
        // the limit is checked again here.
        if (out.size() > kMaxPieces)
            return false;
    }
    return true;
}

void add_cap_outline(DevicePath &path, StrokeStyle::Cap cap, StrokePt at, StrokePt out, double half, double back)
{
    // `n` is `half` to the left of `out`, and `b` reaches `back` into the line against `out`.
    const StrokePt n {-out.y * half, out.x * half};
    const StrokePt b {-out.x * back, -out.y * back};
    auto op = [&path](char kind, double x, double y) { path.ops.push_back(Geometry::Op {kind, {x, y, 0, 0, 0, 0}}); };
    switch (cap) {
    case StrokeStyle::Flat:
        return;
    case StrokeStyle::Round: {
        // A circle of four quarter arcs.
        const double k = 0.5522847498307936 * half;
        const double cx = at.x, cy = at.y;
        op('M', cx + half, cy);
        const double q[4][6] = {{cx + half, cy + k, cx + k, cy + half, cx, cy + half},
                                {cx - k, cy + half, cx - half, cy + k, cx - half, cy},
                                {cx - half, cy - k, cx - k, cy - half, cx, cy - half},
                                {cx + k, cy - half, cx + half, cy - k, cx + half, cy}};
        for (const auto &c : q)
            path.ops.push_back(Geometry::Op {'C', {c[0], c[1], c[2], c[3], c[4], c[5]}});
        op('Z', 0, 0);
        return;
    }
    // Example: at (0,0), out (1,0), half 2 and back 1 give the corners (-1,2), (2,2), (2,-2) and
    // (-1,-2).
    case StrokeStyle::Square:
        op('M', at.x + n.x + b.x, at.y + n.y + b.y);
        op('L', at.x + n.x + out.x * half, at.y + n.y + out.y * half);
        op('L', at.x - n.x + out.x * half, at.y - n.y + out.y * half);
        op('L', at.x - n.x + b.x, at.y - n.y + b.y);
        op('Z', 0, 0);
        return;
    case StrokeStyle::Triangle:
        // Its height is half the line's thickness.
        op('M', at.x + n.x + b.x, at.y + n.y + b.y);
        op('L', at.x + n.x, at.y + n.y);
        op('L', at.x + out.x * half, at.y + out.y * half);
        op('L', at.x - n.x, at.y - n.y);
        op('L', at.x - n.x + b.x, at.y - n.y + b.y);
        op('Z', 0, 0);
        return;
    }
}

void piece_caps(const StrokePiece &piece, double half, double back, DevicePath &start, DevicePath &end)
{
    // Both paths are emptied and set nonzero even when no cap follows, so callers always get
    // outlines they can fill as they are.
    start.ops.clear();
    end.ops.clear();
    start.nonzero = end.nonzero = true;
    // A closed piece, or one without points, gets no caps.
    if (piece.closed || piece.pts.empty())
        return;
    // `back` is held to the length of the end segment, so a cap never reaches past that segment. A
    // one-point piece gets a back of 0.
    double first_len = 0, last_len = 0;
    if (piece.pts.size() > 1) {
        const std::vector<StrokePt> &p = piece.pts;
        first_len = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
        const size_t n = p.size();
        last_len = std::hypot(p[n - 1].x - p[n - 2].x, p[n - 1].y - p[n - 2].y);
    }
    // The start cap faces against start_dir, that is, out of the piece at its start.
    add_cap_outline(start, piece.start, piece.pts.front(), StrokePt {-piece.start_dir.x, -piece.start_dir.y}, half,
                    std::min(back, first_len));
    add_cap_outline(end, piece.end, piece.pts.back(), piece.end_dir, half, std::min(back, last_len));
}

}  // namespace rendak
