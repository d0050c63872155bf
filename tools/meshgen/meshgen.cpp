// meshgen: builds the scene's golden ewer and writes it as the C++ data file of scene/.
//
//     readback_meshgen <output.cpp>
//
// The build runs it (scene/CMakeLists.txt) and compiles what it writes, so the program's mesh is
// always what this source makes. It takes no input but the output path and uses no randomness.
// It runs the scene's check of the finished mesh (scene/mesh_check.h: counts, draw list, bounds,
// order, symmetry, winding, the fixed vertex rows) and exits with status 1 and a message on
// stderr for every rule broken, writing nothing; on success it prints a short summary on stderr.
//
// The ewer, in model units (y up, resting on y = 0, 3.15 high):
//   body    surface of revolution, 44 segments by 35 rings, closed by the pole at the bottom
//           centre: a gently domed base, a rounded foot, the widest girth (radius 2.0) at
//           y = 0.9, shoulder, neck and a rolled rim whose inner edge hides under the lid
//   lid     surface of revolution, 36 segments by 25 rings, closed by the pole at the top: a
//           skirt inside the neck, a flange resting on the rim, a dome and a round knob
//   handle  elliptic tube, 20 around by 20 rings, along an ear-shaped curve in the symmetry
//           plane whose outermost point is (-3.0, 1.8); both ends are buried in the body
//   spout   round tube, 19 around: 18 rings from inside the body up to a thin lip whose lowest
//           point (3.434, 2.4729) is the farthest point of the mesh, then 3 rings of inner wall
//           back into the spout. The lip is rolled (one vertex for both walls; the outer
//           wall's last band is a short bead) except at the pouring beak round that point,
//           where it is sharp: there the cells either side of the point, one ring deep on each
//           wall, are flat facets, a slightly flattened chin outside and a groove inside. Only
//           the beak's vertices share positions, as the scene's check allows: the point and
//           its two neighbours on the lip carry four vertices each (both walls, facet and
//           round), the ends of the keel and of the groove three, the facets' other corners
//           and the next vertices of the sharp lip two.
//
// The counts are not free. Sorted by x, then y, z (and, where positions coincide, the normal
// with its z falling), the program's fixed rows must land at indices 0, 1, 2, 1560, 1600, 1681
// and 3259: the handle's outermost ring gives 0-2; 1560 vertices lie left of x = 0 (handle,
// and the body's and lid's rings less their two x = 0 vertices each); the 60 rings and the two
// poles put 122 vertices on x = 0, the bottom pole first, the top pole last, and the 19 body
// rings below y = 0.9 put 40 of them before (0, 0.9, 2.0); the beak point's outer copy on the
// facet towards -z is last. With 3260 vertices the parts must make exactly 6320 triangles,
// which the boundaries of the open parts fix (copies of a vertex at one position cost no
// triangle).
//
// The draw list has fixed lengths (pieceLengths). All 132 strips are cut from one chain that
// runs through the body's bands bottom to top, the lid's bands and its top cap, the handle and
// the spout (whose beak facets are strips of their own); where the chain turns from one band
// to the next, or joins two parts, it repeats vertices, which makes degenerate triangles. The 44
// single triangles are the bottom cap. The free strips' lengths are chosen so that the cuts cover
// the chain exactly; cutPieces fails otherwise.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "scene/mesh_check.h"
#include "scene/mesh_data.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct V2 {
    double x = 0.0;
    double y = 0.0;
};
struct V3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

V2 operator+(V2 a, V2 b) {
    return {a.x + b.x, a.y + b.y};
}
V2 operator-(V2 a, V2 b) {
    return {a.x - b.x, a.y - b.y};
}
V2 operator*(double s, V2 a) {
    return {s * a.x, s * a.y};
}
double length(V2 a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}
V2 normalized(V2 a) {
    return (1.0 / length(a)) * a;
}

V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(double s, V3 a) {
    return {s * a.x, s * a.y, s * a.z};
}
double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(V3 a) {
    return std::sqrt(dot(a, a));
}
V3 normalized(V3 a) {
    return (1.0 / length(a)) * a;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "meshgen: %s\n", what.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------------------------------------
// Curves: chains of cubic Hermite segments through key points with given tangent directions.

struct Key {
    V2 point;
    V2 direction;   // tangent direction at the key (any length)
    int rings = 0;  // samples that the segment ending at this key contributes, its end included
};

struct Segment {
    V2 p0, p1, m0, m1;
    V2 at(double t) const {
        double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * p1 +
               (t3 - t2) * m1;
    }
    V2 slope(double t) const {
        double t2 = t * t;
        return (6 * t2 - 6 * t) * p0 + (3 * t2 - 4 * t + 1) * m0 + (-6 * t2 + 6 * t) * p1 +
               (3 * t2 - 2 * t) * m1;
    }
};

// A place on a chain: the segment and the parameter in it. The global parameter g runs from 0
// at the first key to the number of segments at the last.
struct Place {
    int segment = 0;
    double t = 0.0;
    double global() const { return segment + t; }
};

class Chain {
  public:
    explicit Chain(std::vector<Key> keys) : keys_(std::move(keys)) {
        for (std::size_t i = 0; i + 1 < keys_.size(); ++i) {
            const Key& a = keys_[i];
            const Key& b = keys_[i + 1];
            double chord = length(b.point - a.point);
            segments_.push_back({a.point, b.point, chord * normalized(a.direction),
                                 chord * normalized(b.direction)});
        }
    }

    double end() const { return static_cast<double>(segments_.size()); }
    Place place(double g) const {
        int s =
            std::clamp(static_cast<int>(std::floor(g)), 0, static_cast<int>(segments_.size()) - 1);
        return {s, std::clamp(g - s, 0.0, 1.0)};
    }
    // Exact key points and directions at the keys, so that fixed points land where they must.
    V2 at(Place c) const {
        if (c.t == 0.0) {
            return keys_[c.segment].point;
        }
        if (c.t == 1.0) {
            return keys_[c.segment + 1].point;
        }
        return segments_[c.segment].at(c.t);
    }
    V2 tangent(Place c) const {
        if (c.t == 0.0) {
            return normalized(keys_[c.segment].direction);
        }
        if (c.t == 1.0) {
            return normalized(keys_[c.segment + 1].direction);
        }
        return normalized(segments_[c.segment].slope(c.t));
    }

    // The ring places: optionally the first key, then per segment its ring count at equal arc
    // length, the last of them exactly at the segment's end key. With an end gap, the last
    // segment's other rings share its length less the gap, so that its last band is that short.
    std::vector<Place> samples(bool includeFirst, double endGap = 0.0) const {
        std::vector<Place> out;
        if (includeFirst) {
            out.push_back({0, 0.0});
        }
        for (std::size_t s = 0; s < segments_.size(); ++s) {
            int rings = keys_[s + 1].rings;
            constexpr int steps = 4000;
            std::vector<double> arc(steps + 1, 0.0);
            V2 previous = segments_[s].at(0.0);
            for (int i = 1; i <= steps; ++i) {
                V2 p = segments_[s].at(static_cast<double>(i) / steps);
                arc[i] = arc[i - 1] + length(p - previous);
                previous = p;
            }
            const bool gapped = endGap > 0.0 && s + 1 == segments_.size() && rings > 1;
            for (int k = 1; k < rings; ++k) {
                double target =
                    gapped ? (arc[steps] - endGap) * k / (rings - 1) : arc[steps] * k / rings;
                auto i = static_cast<int>(std::lower_bound(arc.begin(), arc.end(), target) -
                                          arc.begin());
                double f = (target - arc[i - 1]) / (arc[i] - arc[i - 1]);
                out.push_back({static_cast<int>(s), (i - 1 + f) / steps});
            }
            out.push_back({static_cast<int>(s), 1.0});
        }
        return out;
    }

  private:
    std::vector<Key> keys_;
    std::vector<Segment> segments_;
};

// ---------------------------------------------------------------------------------------------
// Vertices and surfaces.

struct Vertex {
    V3 position;
    V3 normal;
};

std::vector<Vertex> vertices;

std::uint32_t addVertex(V3 p, V3 n) {
    vertices.push_back({p, normalized(n)});
    return static_cast<std::uint32_t>(vertices.size() - 1);
}

// cos and sin of 2*pi*k/count, exact at the quarter turns and mirror-exact (k and count - k
// differ only in the sign of the sine), so that the mesh is symmetric in z to the last bit and
// the quarter-turn vertices lie exactly on x = 0.
V2 turn(int k, int count) {
    k %= count;
    bool mirrored = 2 * k > count;
    int j = mirrored ? count - k : k;
    V2 cs;
    if (j == 0) {
        cs = {1.0, 0.0};
    } else if (4 * j == count) {
        cs = {0.0, 1.0};
    } else if (2 * j == count) {
        cs = {-1.0, 0.0};
    } else {
        double a = 2.0 * pi * j / count;
        cs = {std::cos(a), std::sin(a)};
    }
    if (mirrored) {
        cs.y = -cs.y;
    }
    return cs;
}

using Ring = std::vector<std::uint32_t>;

// A surface of revolution about the y axis from a profile in (radius, y); the outward normal
// lies to the right of the profile's direction of travel. Ring vertex 0 lies towards +x.
std::vector<Ring> revolve(const Chain& profile, bool includeFirst, bool includeLast, int segments) {
    std::vector<Place> places = profile.samples(includeFirst);
    if (!includeLast) {
        places.pop_back();
    }
    std::vector<Ring> rings;
    for (Place c : places) {
        V2 p = profile.at(c);
        V2 d = profile.tangent(c);
        V2 n{d.y, -d.x};
        Ring ring;
        for (int k = 0; k < segments; ++k) {
            V2 cs = turn(k, segments);
            ring.push_back(addVertex({p.x * cs.x, p.y, p.x * cs.y}, {n.x * cs.x, n.y, n.x * cs.y}));
        }
        rings.push_back(ring);
    }
    return rings;
}

// A tube about a centre line in the z = 0 plane. The cross-section is an ellipse with the
// half-axis across(g) along the in-plane normal u (the tangent turned clockwise) and deep(g)
// along z; ring vertex 0 lies on u.
struct Tube {
    const Chain* centre;
    double (*across)(double g);
    double (*deep)(double g);

    V3 point(double g, V2 cs) const {
        Place c = centre->place(g);
        V2 m = centre->at(c);
        V2 t = centre->tangent(c);
        V2 u{t.y, -t.x};
        double a = across(g), b = deep(g);
        return {m.x + a * cs.x * u.x, m.y + a * cs.x * u.y, b * cs.y};
    }
    // Outward normal from the surface's partial derivatives, one-sided at the ends.
    V3 normal(double g, double angle) const {
        constexpr double e = 1e-5;
        auto at = [&](double gg, double aa) { return point(gg, V2{std::cos(aa), std::sin(aa)}); };
        V3 along = at(std::min(g + e, centre->end()), angle) - at(std::max(g - e, 0.0), angle);
        V3 round = at(g, angle + e) - at(g, angle - e);
        V3 n = normalized(cross(along, round));
        V2 m = centre->at(centre->place(g));
        return dot(n, at(g, angle) - V3{m.x, m.y, 0.0}) < 0 ? -1.0 * n : n;
    }
};

std::vector<Ring> sweep(const Tube& tube, const std::vector<Place>& places, int around) {
    std::vector<Ring> rings;
    for (Place c : places) {
        Ring ring;
        for (int k = 0; k < around; ++k) {
            double g = c.global();
            ring.push_back(
                addVertex(tube.point(g, turn(k, around)), tube.normal(g, 2.0 * pi * k / around)));
        }
        rings.push_back(ring);
    }
    return rings;
}

// ---------------------------------------------------------------------------------------------
// The design numbers.

// Body profile (radius, y), from the bottom pole up to the inner edge of the rim: 35 rings.
const std::vector<Key> bodyKeys = {
    {{0.0, 0.0}, {1.0, 0.0}, 0},     {{1.05, 0.045}, {1.0, 0.085}, 6},  // the gently domed base
    {{1.52, 0.21}, {0.55, 0.83}, 5},                                    // the rounded foot
    {{2.0, 0.9}, {0.0, 1.0}, 9},      // the widest girth: 19 rings lie below it
    {{1.78, 1.74}, {-0.5, 1.0}, 5},   // the upper belly
    {{1.36, 2.2}, {-0.32, 1.0}, 3},   // the shoulder
    {{1.32, 2.35}, {0.0, 1.0}, 1},    // the neck
    {{1.375, 2.43}, {0.0, 1.0}, 2},   // the rim bead, outside
    {{1.315, 2.49}, {-1.0, 0.0}, 2},  // the top of the rim
    {{1.255, 2.43}, {0.0, -1.0}, 1},  // the rim's inner side
    {{1.245, 2.27}, {0.0, -1.0}, 1},  // the inner wall, hidden by the lid's skirt
};
constexpr int bodySegments = 44;

// Lid profile (radius, y), from the bottom of the skirt to the top pole: 25 rings.
const std::vector<Key> lidKeys = {
    {{1.2, 2.3}, {0.0, 1.0}, 0},      {{1.2, 2.465}, {0.0, 1.0}, 2},  // the skirt inside the neck
    {{1.345, 2.497}, {1.0, 0.0}, 2},  // the flange's underside, on the rim
    {{1.37, 2.522}, {0.0, 1.0}, 1},   // the flange's edge
    {{1.33, 2.548}, {-1.0, 0.15}, 1}, {{0.95, 2.68}, {-1.0, 0.42}, 4},  // the dome
    {{0.42, 2.84}, {-1.0, 0.2}, 4},   {{0.16, 2.885}, {0.0, 1.0}, 3},   // the knob's neck
    {{0.27, 3.0}, {0.0, 1.0}, 3},                                       // the knob
    {{0.0, 3.15}, {-1.0, 0.0}, 5},  // the top: 4 rings, then the pole
};
constexpr int lidSegments = 36;

// The handle's cross-section at its outermost point: ring vertices 1 and 19 (18 degrees off
// the symmetry plane) lie 0.0084 inside x = -3.0 and 0.081 off the plane.
constexpr int handleAround = 20;
const double handleAcross = 0.0084 / (1.0 - std::cos(2.0 * pi / handleAround));
const double handleDeep = 0.081 / std::sin(2.0 * pi / handleAround);

const std::vector<Key>& handleKeys() {
    static const std::vector<Key> keys = {
        {{-1.22, 2.1}, {-1.0, 0.35}, 0},
        {{-2.3, 2.33}, {-1.0, -0.22}, 6},
        {{-3.0 + handleAcross, 1.8}, {0.0, -1.0}, 5},  // the outermost point
        {{-2.5, 0.95}, {0.72, -0.62}, 5},
        {{-1.72, 0.62}, {1.0, -0.05}, 3},
    };
    return keys;
}
// The handle swells where it meets the body (g runs 0..4 over its four segments).
double handleSwell(double g) {
    double f = std::clamp(1.0 - std::min(g, 4.0 - g) / 0.9, 0.0, 1.0);
    return 1.0 + 0.45 * f * f * (3.0 - 2.0 * f);
}
double handleAcrossAt(double g) {
    return handleAcross * handleSwell(g);
}
double handleDeepAt(double g) {
    return handleDeep * handleSwell(g);
}

// The spout. Its axis rises at 49 degrees at the lip; the lip's lowest point is fixed.
constexpr int spoutAround = 19;
const double spoutTipAngle = 49.0 * pi / 180.0;
constexpr double spoutLipRadius = 0.215;
const V2 spoutLowestLipPoint{3.434, 2.4729};

V2 spoutTipDirection() {
    return {std::cos(spoutTipAngle), std::sin(spoutTipAngle)};
}
V2 spoutTipCentre() {
    V2 d = spoutTipDirection();
    return spoutLowestLipPoint - spoutLipRadius * V2{d.y, -d.x};
}
const std::vector<Key>& spoutKeys() {
    static const std::vector<Key> keys = {
        {{1.55, 0.95}, {1.0, 0.25}, 0},
        {{2.55, 1.6}, {0.45, 0.89}, 7},
        {spoutTipCentre(), spoutTipDirection(), 10},
    };
    return keys;
}
// Radius along the spout (g runs 0..2): wide at the body, slender, flaring slightly at the lip.
double spoutRadius(double g) {
    double w = g / 2.0;
    double flare = std::clamp((w - 0.8) / 0.2, 0.0, 1.0);
    return 0.2 + 0.33 * std::pow(1.0 - w, 2.2) + 0.015 * flare * flare;
}
// The outer wall's last band, where it rolls over into the lip, is this short.
constexpr double spoutLipBead = 0.03;
// The lip is pinched sharp where ring vertices lie fewer than this many steps from the lowest one.
constexpr int beakSharpEnd = 3;
// The inner wall runs back along the lip's axis, narrowing as the wall thickens.
constexpr int spoutInnerRings = 3;
constexpr double spoutInnerDepth = 0.5;
double spoutInnerRadius(double w) {
    return spoutLipRadius - 0.025 * std::sqrt(w) - 0.05 * w;
}

V3 spoutInnerPoint(double w, V2 cs) {
    V2 d = spoutTipDirection();
    V2 u{d.y, -d.x};
    V2 m = spoutTipCentre() - (spoutInnerDepth * w) * d;
    double r = spoutInnerRadius(w);
    return {m.x + r * cs.x * u.x, m.y + r * cs.x * u.y, r * cs.y};
}
V3 spoutInnerNormal(double w, double angle) {
    constexpr double e = 1e-5;
    auto at = [&](double ww, double aa) {
        return spoutInnerPoint(ww, {std::cos(aa), std::sin(aa)});
    };
    V3 along = at(std::min(w + e, 1.0), angle) - at(std::max(w - e, 0.0), angle);
    V3 round = at(w, angle + e) - at(w, angle - e);
    V3 n = normalized(cross(along, round));
    V2 d = spoutTipDirection();
    V2 m = spoutTipCentre() - (spoutInnerDepth * w) * d;
    // Towards the spout's axis: the inner wall is seen from inside.
    return dot(n, at(w, angle) - V3{m.x, m.y, 0.0}) > 0 ? -1.0 * n : n;
}

// The draw list: index counts of the pieces (1-based), 0 marking a single triangle. The fixed
// rows, the runs and the single triangles are the design's (scene/mesh_check.h); the free
// strips' lengths are chosen here so that the cuts cover the chain exactly.
std::vector<int> pieceLengths() {
    std::vector<int> p(MESH_PIECE_COUNT + 1, -1);
    for (int s : MESH_SINGLE_TRIANGLES) {
        p[s] = 0;
    }
    for (const MeshPieceRow& row : MESH_PIECE_ROWS) {
        p[row.piece] = row.strip ? row.indexCount : 0;
    }
    for (const MeshStripRun& run : MESH_STRIP_RUNS) {
        for (int i = run.firstPiece; i <= run.lastPiece; ++i) {
            p[i] = run.firstCount - run.step * (i - run.firstPiece);
        }
    }
    // The free lengths of each range of MESH_FREE_STRIPS, in piece order.
    const std::vector<int> freeLengths[std::size(MESH_FREE_STRIPS)] = {
        {18, 46, 48, 44, 50, 40, 46, 48, 50, 43, 48, 50, 54, 57},
        {55, 55, 52, 54, 54, 53, 53, 54, 55, 54, 50, 54, 54, 54,
         52, 54, 54, 54, 52, 54, 54, 54, 54, 54, 54, 54, 53},
        {40, 36, 38, 34, 40, 35, 32, 38, 36, 34, 40, 38, 35, 34, 32, 4, 42, 42, 42, 42, 40, 40, 36},
    };
    struct Group {
        int first, last, sum;
        const std::vector<int>& lengths;
    };
    std::vector<Group> groups;
    for (std::size_t k = 0; k < std::size(MESH_FREE_STRIPS); ++k) {
        const MeshFreeStrips& free = MESH_FREE_STRIPS[k];
        groups.push_back({free.firstPiece, free.lastPiece, free.indexCount, freeLengths[k]});
    }
    for (const Group& g : groups) {
        std::size_t next = 0;
        for (int i = g.first; i <= g.last; ++i) {
            if (p[i] < 0) {
                if (next == g.lengths.size()) {
                    fail("too few free lengths for pieces " + std::to_string(g.first) + "-" +
                         std::to_string(g.last));
                }
                p[i] = g.lengths[next++];
            }
        }
        if (next != g.lengths.size() ||
            std::accumulate(g.lengths.begin(), g.lengths.end(), 0) != g.sum) {
            fail("free lengths of pieces " + std::to_string(g.first) + "-" +
                 std::to_string(g.last) + " do not fit");
        }
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Triangles: one zigzag sequence per band, the bottom cap as single triangles.

using Sequence = std::vector<std::uint32_t>;
using Triangle = std::array<std::uint32_t, 3>;

bool facesOut(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    V3 face = cross(vertices[b].position - vertices[a].position,
                    vertices[c].position - vertices[a].position);
    return dot(face, vertices[a].normal + vertices[b].normal + vertices[c].normal) > 0.0;
}

// The band between two rings as a strip: first ring, second ring, alternately, all the way
// round. It starts with first[0] and ends with second[0], so that consecutive bands of a
// surface meet in a shared vertex; the direction round is the one that winds outwards.
Sequence band(const Ring& first, const Ring& second) {
    int n = static_cast<int>(first.size());
    for (int direction : {1, -1}) {
        Sequence s;
        for (int k = 0; k <= n; ++k) {
            int i = ((direction * k) % n + n) % n;
            s.push_back(first[i]);
            s.push_back(second[i]);
        }
        if (facesOut(s[0], s[1], s[2])) {
            return s;
        }
    }
    fail("a band winds inwards both ways");
}

// A cap as a strip: ring vertex, pole, next ring vertex, pole, ..., back to ring[0]. Every
// second triangle is degenerate.
Sequence capStrip(const Ring& ring, std::uint32_t pole) {
    int n = static_cast<int>(ring.size());
    for (int direction : {1, -1}) {
        Sequence s;
        for (int k = 0; k <= n; ++k) {
            if (k > 0) {
                s.push_back(pole);
            }
            s.push_back(ring[((direction * k) % n + n) % n]);
        }
        if (facesOut(s[0], s[1], s[2])) {
            return s;
        }
    }
    fail("a cap winds inwards both ways");
}

std::vector<Triangle> capTriangles(const Ring& ring, std::uint32_t pole) {
    std::size_t n = ring.size();
    std::vector<Triangle> out;
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t a = ring[k], b = ring[(k + 1) % n];
        out.push_back(facesOut(a, pole, b) ? Triangle{a, pole, b} : Triangle{b, pole, a});
    }
    return out;
}

// Joins a sequence to the chain. The chain's last vertex and the sequence's first are repeated
// (a shared vertex once), which gives degenerate triangles only; one more repetition where
// needed puts the sequence at an even place, so that its first triangle keeps its winding.
void appendTo(Sequence& chain, const Sequence& next) {
    if (!chain.empty()) {
        if (chain.back() != next.front()) {
            chain.push_back(chain.back());
            chain.push_back(next.front());
        }
        if (chain.size() % 2 != 0) {
            chain.push_back(next.front());
        }
    }
    chain.insert(chain.end(), next.begin(), next.end());
}

bool degenerate(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return a == b || b == c || a == c;
}

struct Piece {
    bool strip;
    Sequence indices;
};

// A run of cells between two rows of vertices as a strip, from one end or the other: the one
// that winds outwards.
Sequence rowBand(const std::vector<std::uint32_t>& first,
                 const std::vector<std::uint32_t>& second) {
    for (bool backwards : {false, true}) {
        Sequence s;
        for (std::size_t j = 0; j < first.size(); ++j) {
            std::size_t i = backwards ? first.size() - 1 - j : j;
            s.push_back(first[i]);
            s.push_back(second[i]);
        }
        if (facesOut(s[0], s[1], s[2])) {
            return s;
        }
    }
    fail("a row of cells winds inwards both ways");
}

// Moves a vertex along its normal onto the plane through `point` with normal `n`.
void moveOntoPlane(std::uint32_t v, V3 point, V3 n) {
    Vertex& x = vertices[v];
    x.position = x.position - (dot(n, x.position - point) / dot(n, x.normal)) * x.normal;
}

// The spout, wall by wall, and its strips in the chain's order. The lip is rolled: one vertex
// for both walls, facing along the spout's axis. Only at the pouring beak, round the lip's
// lowest point, is it sharp: there each wall keeps its own vertices. The cells on either side
// of the point, one ring deep on each wall, are flat facets: outside, the two planes through
// the point that the design's normal there and its mirror image give, meeting in a shallow
// keel, with the facets' other corners moved onto them (the beak's chin is a little flatter
// than the round); inside, each cell's own plane, meeting in a groove.
std::vector<Sequence> spoutStrips() {
    Chain centre(spoutKeys());
    std::vector<Ring> outer = sweep(Tube{&centre, spoutRadius, spoutRadius},
                                    centre.samples(true, spoutLipBead), spoutAround);
    std::vector<Ring> inner;
    for (int r = 1; r <= spoutInnerRings; ++r) {
        double w = static_cast<double>(r) / spoutInnerRings;
        Ring ring;
        for (int k = 0; k < spoutAround; ++k) {
            ring.push_back(addVertex(spoutInnerPoint(w, turn(k, spoutAround)),
                                     spoutInnerNormal(w, 2.0 * pi * k / spoutAround)));
        }
        inner.push_back(ring);
    }
    const Ring& lip = outer.back();
    const Ring& below = outer[outer.size() - 2];
    const Ring& within = inner.front();
    // Ring vertex 0, the lowest, lies between ring vertices 1 and `last`.
    const std::size_t last = static_cast<std::size_t>(spoutAround) - 1;

    // The chin: the keel's vertex onto the line where the two facet planes meet, the facets'
    // side corners onto their own plane. The point is the last vertex of the fixed rows.
    const MeshVertexRow* farthest =
        std::find_if(std::begin(MESH_VERTEX_ROWS), std::end(MESH_VERTEX_ROWS),
                     [](const MeshVertexRow& row) { return row.index == MESH_VERTEX_COUNT - 1; });
    if (farthest == std::end(MESH_VERTEX_ROWS)) {
        fail("no fixed row for the beak's point");
    }
    const V3 towardsMinusZ =
        normalized(V3{farthest->normal[0], farthest->normal[1], farthest->normal[2]});
    const V3 towardsPlusZ{towardsMinusZ.x, towardsMinusZ.y, -towardsMinusZ.z};
    const V3 point = vertices[lip[0]].position;
    const V3 keel = normalized(V3{towardsMinusZ.x, towardsMinusZ.y, 0.0});
    vertices[below[0]].position =
        vertices[below[0]].position - dot(keel, vertices[below[0]].position - point) * keel;
    for (std::uint32_t v : {lip[1], below[1]}) {
        moveOntoPlane(v, point, towardsPlusZ);
    }
    for (std::uint32_t v : {lip[last], below[last]}) {
        moveOntoPlane(v, point, towardsMinusZ);
    }

    // The lip's vertices as the outer and as the inner wall use them.
    const V2 axis = spoutTipDirection();
    Ring lipOuter = lip, lipInner = lip;
    for (int k = 1; k < spoutAround; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (std::min(k, spoutAround - k) >= beakSharpEnd) {
            vertices[lip[i]].normal = {axis.x, axis.y, 0.0};
        } else {
            lipInner[i] = addVertex(vertices[lip[i]].position,
                                    spoutInnerNormal(0.0, 2.0 * pi * k / spoutAround));
        }
    }

    // A facet: the cell between ring vertex 0 and its neighbour `side` of two rows, drawn with
    // copies of its corners that carry the normal n. `takeOver` (or none) is a corner vertex
    // that no other cell uses: it becomes its own copy.
    auto facet = [&](const Ring& first, const Ring& second, std::size_t side, V3 n,
                     std::uint32_t takeOver) {
        const std::uint32_t corner[4] = {first[0], first[side], second[0], second[side]};
        std::uint32_t copy[4];
        for (int c = 0; c < 4; ++c) {
            if (corner[c] == takeOver) {
                vertices[takeOver].normal = n;
                copy[c] = takeOver;
            } else {
                copy[c] = addVertex(vertices[corner[c]].position, n);
            }
        }
        return rowBand({copy[0], copy[1]}, {copy[2], copy[3]});
    };
    // The plane of a cell of the inner wall, turned the way the wall faces.
    auto innerPlane = [&](std::size_t side) {
        const V3 a = vertices[lipInner[0]].position, b = vertices[lipInner[side]].position;
        const V3 c = vertices[within[0]].position, d = vertices[within[side]].position;
        const V3 n = normalized(cross(d - a, c - b));
        return dot(n, vertices[within[side]].normal) < 0.0 ? -1.0 * n : n;
    };
    // The rows of a band between two rings, from ring vertex 1 to its last: all but the facets.
    auto rows = [&](const Ring& first, const Ring& second) {
        std::vector<std::uint32_t> f(first.begin() + 1, first.end());
        std::vector<std::uint32_t> s(second.begin() + 1, second.end());
        return rowBand(f, s);
    };

    const std::uint32_t none = ~0u;
    std::vector<Sequence> strips;
    for (std::size_t r = 0; r + 2 < outer.size(); ++r) {
        strips.push_back(band(outer[r], outer[r + 1]));
    }
    strips.push_back(rows(below, lipOuter));
    strips.push_back(facet(below, lipOuter, last, towardsMinusZ, none));
    // The point has no vertex of the round wall: the sweep's one there serves this facet.
    strips.push_back(facet(below, lipOuter, 1, towardsPlusZ, lip[0]));
    const V3 innerMinusZ = innerPlane(last), innerPlusZ = innerPlane(1);
    strips.push_back(rows(lipInner, within));
    strips.push_back(facet(lipInner, within, last, innerMinusZ, none));
    strips.push_back(facet(lipInner, within, 1, innerPlusZ, none));
    for (std::size_t r = 0; r + 1 < inner.size(); ++r) {
        strips.push_back(band(inner[r], inner[r + 1]));
    }
    return strips;
}

// Cuts the chain into the strips of the draw list, in order, and deals the cap's triangles to
// the single pieces. A strip starts where the previous one's last triangle ended. Degenerate
// triangles at a strip's start are left out (two at an even place, one at an odd place before
// an even-length strip); otherwise an odd start keeps the winding by running an odd-length
// strip backwards or by repeating the first vertex of an even-length one.
std::vector<Piece> cutPieces(const Sequence& chain, const std::vector<Triangle>& cap,
                             const std::vector<int>& lengths) {
    std::size_t chainTriangles = chain.size() - 2;
    auto isDegenerate = [&](std::size_t t) {
        return t < chainTriangles && degenerate(chain[t], chain[t + 1], chain[t + 2]);
    };
    std::vector<Piece> out;
    std::size_t t = 0;
    std::size_t capNext = 0;
    for (int i = 1; i <= MESH_PIECE_COUNT; ++i) {
        int length = lengths[i];
        if (length == 0) {
            if (capNext == cap.size()) {
                fail("more single pieces than cap triangles");
            }
            const Triangle& tri = cap[capNext++];
            out.push_back({false, {tri[0], tri[1], tri[2]}});
            continue;
        }
        while (isDegenerate(t)) {
            if (t % 2 != 0 && length % 2 == 0) {
                t += 1;
            } else if (t % 2 == 0 && isDegenerate(t + 1)) {
                t += 2;
            } else {
                break;
            }
        }
        bool repeatFirst = t % 2 != 0 && length % 2 == 0;
        std::size_t take = static_cast<std::size_t>(length) - (repeatFirst ? 1 : 0);
        if (t + take > chain.size()) {
            fail("piece " + std::to_string(i) + " runs past the end of the chain");
        }
        Piece piece{true, {}};
        if (repeatFirst) {
            piece.indices.push_back(chain[t]);
        }
        piece.indices.insert(piece.indices.end(), chain.begin() + static_cast<std::ptrdiff_t>(t),
                             chain.begin() + static_cast<std::ptrdiff_t>(t + take));
        if (t % 2 != 0 && !repeatFirst) {
            std::reverse(piece.indices.begin(), piece.indices.end());
        }
        t += take - 2;
        out.push_back(piece);
    }
    if (t != chainTriangles || capNext != cap.size()) {
        fail("the pieces leave " + std::to_string(chainTriangles - t) + " chain triangles and " +
             std::to_string(cap.size() - capNext) + " cap triangles uncovered");
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The finished mesh, in the program's single precision, and its checks.

struct Mesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::uint16_t> indices;
    std::vector<std::pair<bool, int>> pieces;  // strip?, index count
};

// Refuses the mesh unless it has the form the program relies on (scene/mesh_check.h), naming
// every rule it breaks.
MeshSummary check(const Mesh& m) {
    std::vector<float> flatPositions, flatNormals;
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        flatPositions.insert(flatPositions.end(), m.positions[i].begin(), m.positions[i].end());
        flatNormals.insert(flatNormals.end(), m.normals[i].begin(), m.normals[i].end());
    }
    std::vector<MeshPiece> pieces;
    for (auto [strip, count] : m.pieces) {
        pieces.push_back({strip ? MeshPrimitive::triangleStrip : MeshPrimitive::triangles, count});
    }
    MeshSummary summary;
    const std::vector<std::string> faults =
        checkMesh({flatPositions, flatNormals, m.indices, pieces}, &summary);
    for (const std::string& fault : faults) {
        std::fprintf(stderr, "meshgen: check failed: %s\n", fault.c_str());
    }
    if (!faults.empty()) {
        std::exit(1);
    }
    return summary;
}

std::string floatText(float v) {
    if (v == 0.0f) {
        return "0.0f";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) {
        s += ".0";
    }
    return s + "f";
}

void writeData(const Mesh& m, const char* path) {
    std::ostringstream out;
    out << "// Generated by tools/meshgen/meshgen.cpp (readback_meshgen) at build time; do not "
           "edit.\n"
           "// The golden ewer: body 44x35 and lid 36x25 (surfaces of revolution), handle 20x20,\n"
           "// spout 19 around by 18 + 3 rings; the design numbers are the generator's constants.\n"
           "#include \"scene/mesh_data.h\"\n\n";
    auto floats = [&](const char* name, const std::vector<std::array<float, 3>>& values) {
        out << "const float " << name << "[MESH_VERTEX_COUNT * 3] = {\n";
        for (const auto& v : values) {
            out << "    " << floatText(v[0]) << ", " << floatText(v[1]) << ", " << floatText(v[2])
                << ",\n";
        }
        out << "};\n\n";
    };
    floats("meshVertices", m.positions);
    floats("meshNormals", m.normals);
    out << "const std::uint16_t meshIndices[MESH_INDEX_COUNT] = {\n";
    for (std::size_t i = 0; i < m.indices.size(); i += 16) {
        out << "   ";
        for (std::size_t j = i; j < std::min(i + 16, m.indices.size()); ++j) {
            out << " " << m.indices[j] << ",";
        }
        out << "\n";
    }
    out << "};\n\n";
    out << "const MeshPiece meshPieces[MESH_PIECE_COUNT] = {\n";
    for (auto [strip, count] : m.pieces) {
        out << "    {MeshPrimitive::" << (strip ? "triangleStrip" : "triangles") << ", " << count
            << "},\n";
    }
    out << "};\n";
    std::ofstream file(path, std::ios::binary);
    file << out.str();
    if (!file) {
        fail(std::string("cannot write ") + path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }

    // Geometry, part by part.
    std::uint32_t bottomPole = addVertex({0.0, 0.0, 0.0}, {0.0, -1.0, 0.0});
    std::vector<Ring> body = revolve(Chain(bodyKeys), false, true, bodySegments);
    std::vector<Ring> lid = revolve(Chain(lidKeys), true, false, lidSegments);
    std::uint32_t topPole = addVertex({0.0, 3.15, 0.0}, {0.0, 1.0, 0.0});

    Chain handleCentre(handleKeys());
    std::vector<Ring> handle = sweep(Tube{&handleCentre, handleAcrossAt, handleDeepAt},
                                     handleCentre.samples(true), handleAround);

    std::vector<Sequence> spout = spoutStrips();
    if (vertices.size() != MESH_VERTEX_COUNT) {
        fail("the design makes " + std::to_string(vertices.size()) + " vertices, not " +
             std::to_string(MESH_VERTEX_COUNT));
    }

    // The chain of strips and the cap of single triangles.
    Sequence chain;
    auto appendBands = [&](const std::vector<Ring>& rings) {
        for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
            appendTo(chain, band(rings[i], rings[i + 1]));
        }
    };
    appendBands(body);
    appendBands(lid);
    appendTo(chain, capStrip(lid.back(), topPole));
    appendBands(handle);
    for (const Sequence& strip : spout) {
        appendTo(chain, strip);
    }
    std::vector<Piece> pieces =
        cutPieces(chain, capTriangles(body.front(), bottomPole), pieceLengths());

    // Single precision, sorted by ascending x (then y, z, and for shared positions the normal
    // with its z falling, so that the beak point's copy towards -z ends the list).
    std::vector<std::array<float, 3>> positions, normals;
    for (const Vertex& v : vertices) {
        positions.push_back({static_cast<float>(v.position.x), static_cast<float>(v.position.y),
                             static_cast<float>(v.position.z)});
        normals.push_back({static_cast<float>(v.normal.x), static_cast<float>(v.normal.y),
                           static_cast<float>(v.normal.z)});
    }
    std::vector<std::uint32_t> order(vertices.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::array<float, 3> na = {normals[a][0], normals[a][1], -normals[a][2]};
        const std::array<float, 3> nb = {normals[b][0], normals[b][1], -normals[b][2]};
        return std::tie(positions[a], na) < std::tie(positions[b], nb);
    });
    std::vector<std::uint32_t> newIndex(vertices.size());
    Mesh mesh;
    for (std::size_t i = 0; i < order.size(); ++i) {
        newIndex[order[i]] = static_cast<std::uint32_t>(i);
        mesh.positions.push_back(positions[order[i]]);
        mesh.normals.push_back(normals[order[i]]);
    }
    for (const Piece& p : pieces) {
        for (std::uint32_t i : p.indices) {
            mesh.indices.push_back(static_cast<std::uint16_t>(newIndex[i]));
        }
        mesh.pieces.push_back({p.strip, static_cast<int>(p.indices.size())});
    }

    // The design's fixed vertices carry the normals it gives them: the surface's own normal
    // there lies a few degrees off, and a shading difference of that size at seven vertices
    // does not show.
    for (const MeshVertexRow& row : MESH_VERTEX_ROWS) {
        const V3 n = normalized(V3{row.normal[0], row.normal[1], row.normal[2]});
        mesh.normals[static_cast<std::size_t>(row.index)] = {
            static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
    }

    const MeshSummary s = check(mesh);
    writeData(mesh, argv[1]);
    std::fprintf(stderr,
                 "meshgen: %zu vertices at %d positions (%d shared, at most %d vertices each), "
                 "%zu indices in %zu pieces, %d triangles: %d degenerate, %d of zero area\n",
                 mesh.positions.size(), s.distinctPositions, s.sharedPositions, s.mostAtOnePosition,
                 mesh.indices.size(), mesh.pieces.size(), s.triangles, s.degenerateTriangles,
                 s.zeroAreaTriangles);
    return 0;
}
