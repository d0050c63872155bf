/*
 * Runs a mesh through a fixed sequence of rules and collects a sentence for those it breaks. Array
 * sizes come first and end the run if wrong, because the later steps index the arrays by the
 * design's counts. The draw-list and index steps each leave a flag, and the triangle step, which
 * follows indices into the vertices, works only when both are set. The other steps run whatever
 * failed before them, so one call can report several independent faults.
 */
#include "scene/mesh_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace {

// The bounding box, exact in single precision.
constexpr std::array<float, 3> LOWEST = {-3.0f, 0.0f, -2.0f};
// Compared with ==, which works because the mesh stores floats too; the y limit follows
// MESH_HEIGHT.
constexpr std::array<float, 3> HIGHEST = {3.434f, MESH_HEIGHT, 2.0f};

// This vertex and TOP_VERTEX also stand in MESH_VERTEX_ROWS, so a change in the sorted order must
// reach both places.
constexpr int BOTTOM_VERTEX = 1560;  // the only one at y = 0
constexpr int TOP_VERTEX = 1681;     // the only one at the top

// Vertices share a position only where the surface creases, each with the normal of its side.
constexpr int DISTINCT_POSITIONS = 3241;
// 3260 vertices on 3241 positions leave 19 extra vertices, spread over these 11 positions.
constexpr int SHARED_POSITIONS = 11;
constexpr int MOST_AT_ONE_POSITION = 4;
// A piece of n indices gives n - 2 triangles, a single triangle included: 6905 - 2 * 176 = 6553.
constexpr int DRAWN_TRIANGLES = 6553;
constexpr int DEGENERATE_TRIANGLES = 233;  // a strip repeats an index: no area, never drawn

using Vec = std::array<double, 3>;
Vec operator-(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec operator+(const Vec& a, const Vec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// Right-handed: for corners in counter-clockwise order the result points towards the viewer, as
// (1,0,0) x (0,1,0) = (0,0,1). The winding test depends on this order of operands.
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Vec& a) {
    return std::sqrt(dot(a, a));
}

using Triangle = std::array<int, 3>;

bool repeatsAnIndex(const Triangle& t) {
    return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
}

class Checker {
  public:
    explicit Checker(const MeshView& view) : mesh(view) {}

    // The order matters: sizes() makes the indexing below valid, and pieces() and indices() set
    // the flags that triangles() reads.
    std::vector<std::string> run(MeshSummary* summary) {
        if (!sizes()) {
            return faults;
        }
        pieces();
        indices();
        vertices();
        positions(summary);
        triangles(summary);
        return faults;
    }

  private:
    void require(bool ok, const std::string& rule) {
        if (!ok) {
            faults.push_back(rule);
        }
    }

    // Widens the floats to double, so that the differences and products built on them lose less to
    // rounding.
    Vec position(int i) const {
        return {mesh.vertices[3 * i], mesh.vertices[3 * i + 1], mesh.vertices[3 * i + 2]};
    }
    Vec normal(int i) const {
        return {mesh.normals[3 * i], mesh.normals[3 * i + 1], mesh.normals[3 * i + 2]};
    }
    // Takes the piece number counted from 1, as the header's tables do, hence the - 1.
    bool isStrip(int piece) const {
        return mesh.pieces[piece - 1].primitive == MeshPrimitive::triangleStrip;
    }
    int countOf(int piece) const { return mesh.pieces[piece - 1].indexCount; }

    // Must run first: it reports success by the fault list being empty, which would be wrong after
    // any other step had added a fault.
    bool sizes() {
        require(mesh.vertices.size() == MESH_VERTEX_COUNT * 3u &&
                    mesh.normals.size() == MESH_VERTEX_COUNT * 3u,
                std::to_string(MESH_VERTEX_COUNT) + " vertices with a normal each");
        require(mesh.indices.size() == MESH_INDEX_COUNT,
                std::to_string(MESH_INDEX_COUNT) + " indices");
        require(mesh.pieces.size() == MESH_PIECE_COUNT,
                std::to_string(MESH_PIECE_COUNT) + " pieces");
        return faults.empty();
    }

    void pieces() {
        int total = 0, strips = 0, shortest = MESH_INDEX_COUNT, longest = 0;
        // One slot more than there are pieces, so that piece numbers from 1 index it directly;
        // slot 0 stays unused.
        std::vector<int> firstOf(MESH_PIECE_COUNT + 1, 0);
        bool primitivesKnown = true, singlesOfThree = true, countsInRange = true;
        for (int p = 1; p <= MESH_PIECE_COUNT; ++p) {
            firstOf[p] = total;
            const MeshPiece& piece = mesh.pieces[p - 1];
            // Comparing with what is left, before adding, keeps total between 0 and
            // MESH_INDEX_COUNT, so a huge count cannot overflow it. The loop stops at the first
            // bad count, since later starts would mean nothing.
            countsInRange = countsInRange && piece.indexCount >= 0 &&
                            piece.indexCount <= MESH_INDEX_COUNT - total;
            if (!countsInRange) {
                break;
            }
            total += piece.indexCount;
            if (piece.primitive == MeshPrimitive::triangleStrip) {
                ++strips;
                shortest = std::min(shortest, piece.indexCount);
                longest = std::max(longest, piece.indexCount);
            } else if (piece.primitive == MeshPrimitive::triangles) {
                singlesOfThree = singlesOfThree && piece.indexCount == 3;
            } else {
                primitivesKnown = false;
            }
        }
        require(primitivesKnown, "every piece is a strip or a single triangle");
        require(countsInRange && total == MESH_INDEX_COUNT, "the pieces take every index once");
        listValid = primitivesKnown && countsInRange && total == MESH_INDEX_COUNT;
        if (!listValid) {
            return;  // the list's shape is off: the rows below would only repeat it
        }
        require(strips == MESH_STRIP_COUNT && singlesOfThree,
                std::to_string(MESH_STRIP_COUNT) + " strips and " +
                    std::to_string(MESH_PIECE_COUNT - MESH_STRIP_COUNT) +
                    " single triangles of 3 indices");
        require(shortest == MESH_SHORTEST_STRIP && longest == MESH_LONGEST_STRIP,
                "strips of " + std::to_string(MESH_SHORTEST_STRIP) + " to " +
                    std::to_string(MESH_LONGEST_STRIP) + " indices");
        std::vector<bool> fixed(MESH_PIECE_COUNT + 1, false);
        // The start index also ties down the pieces before a row. Piece 28 starts at 1037: 90
        // indices in pieces 1 and 2, 270 in the run 10-19 and 677 in the free strips 3-27.
        for (const MeshPieceRow& row : MESH_PIECE_ROWS) {
            fixed[row.piece] = true;
            require(isStrip(row.piece) == row.strip && countOf(row.piece) == row.indexCount &&
                        firstOf[row.piece] == row.firstIndex,
                    "piece " + std::to_string(row.piece) + " as in the fixed rows");
        }
        for (const MeshStripRun& run : MESH_STRIP_RUNS) {
            bool falls = true;
            for (int p = run.firstPiece; p <= run.lastPiece; ++p) {
                fixed[p] = true;
                // In the run {10, 19, 45, 4}, piece 12 must have 45 - 4 * 2 = 37 indices and the
                // last, piece 19, has 9.
                falls = falls && isStrip(p) &&
                        countOf(p) == run.firstCount - run.step * (p - run.firstPiece);
            }
            require(falls, "the strips of pieces " + std::to_string(run.firstPiece) + "-" +
                               std::to_string(run.lastPiece) + " fall by " +
                               std::to_string(run.step));
        }
        const std::set<int> singles(std::begin(MESH_SINGLE_TRIANGLES),
                                    std::end(MESH_SINGLE_TRIANGLES));
        bool placed = true;
        for (int p = 1; p <= MESH_PIECE_COUNT; ++p) {
            // Tests both directions: a listed piece must not be a strip, and an unlisted one must
            // be.
            placed = placed && isStrip(p) == (singles.count(p) == 0);
        }
        require(placed, "single triangles exactly at their listed places");
        for (const MeshFreeStrips& free : MESH_FREE_STRIPS) {
            int sum = 0;
            for (int p = free.firstPiece; p <= free.lastPiece; ++p) {
                // Counts only strips that neither loop above marked in fixed, so this has to come
                // after both. In 42-121 that leaves out the run 42-64 and the single triangles.
                sum += isStrip(p) && !fixed[p] ? countOf(p) : 0;
            }
            require(sum == free.indexCount, "the free strips of pieces " +
                                                std::to_string(free.firstPiece) + "-" +
                                                std::to_string(free.lastPiece) + " take " +
                                                std::to_string(free.indexCount) + " indices");
        }
    }

    void indices() {
        std::vector<bool> used(MESH_VERTEX_COUNT, false);
        bool inRange = true;
        for (std::uint16_t i : mesh.indices) {
            if (i < MESH_VERTEX_COUNT) {
                used[i] = true;
            } else {
                inRange = false;
            }
        }
        require(inRange, "indices in range");
        require(std::all_of(used.begin(), used.end(), [](bool u) { return u; }),
                "every vertex referenced");
        // Only the range matters for triangles(); an unreferenced vertex is a fault but makes no
        // lookup invalid.
        indicesValid = inRange;
    }

    void vertices() {
        bool unit = true, sorted = true;
        // Starting from vertex 0 needs a non-empty array, which sizes() has ensured.
        std::array<float, 3> lo = {mesh.vertices[0], mesh.vertices[1], mesh.vertices[2]};
        std::array<float, 3> hi = lo;
        for (int i = 0; i < MESH_VERTEX_COUNT; ++i) {
            unit = unit && std::fabs(length(normal(i)) - 1.0) < 1e-5;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], mesh.vertices[3 * i + a]);
                hi[a] = std::max(hi[a], mesh.vertices[3 * i + a]);
            }
            // Equal x values pass, as they must where several vertices share a position.
            sorted = sorted && (i == 0 || mesh.vertices[3 * (i - 1)] <= mesh.vertices[3 * i]);
        }
        require(unit, "unit normals");
        require(lo == LOWEST && hi == HIGHEST, "the bounding box");
        require(sorted, "sorted by x");
        // The cosine of 0.01 degrees is about 1 - 1.5e-8, closer to 1 than a float can tell apart,
        // so this comparison needs doubles.
        const double cosLimit = std::cos(MESH_ROW_NORMAL_DEGREES * 3.14159265358979323846 / 180.0);
        for (const MeshVertexRow& row : MESH_VERTEX_ROWS) {
            const Vec p = position(row.index);
            const Vec n = {row.normal[0], row.normal[1], row.normal[2]};
            const bool near = std::fabs(p[0] - row.position[0]) < 1e-4 &&
                              std::fabs(p[1] - row.position[1]) < 1e-4 &&
                              std::fabs(p[2] - row.position[2]) < 1e-4;
            // Dividing by both lengths matters: the row normals are rounded to six digits, and
            // their error in length would outweigh the tiny margin in cosLimit. A zero normal
            // gives NaN, which fails the comparison and is reported.
            const bool aligned =
                dot(normal(row.index), n) / (length(normal(row.index)) * length(n)) > cosLimit;
            if (!near || !aligned) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "vertex %d at (%g, %g, %g), its normal within %g degrees", row.index,
                              row.position[0], row.position[1], row.position[2],
                              MESH_ROW_NORMAL_DEGREES);
                faults.push_back(text);
            }
        }
        bool singleEnds = true;
        for (int i = 0; i < MESH_VERTEX_COUNT; ++i) {
            const float y = mesh.vertices[3 * i + 1];
            // Every other vertex must lie strictly inside the y limits. With the box matched
            // exactly, that leaves these two as the ones that reach them.
            singleEnds = singleEnds && (i == BOTTOM_VERTEX || y > LOWEST[1]) &&
                         (i == TOP_VERTEX || y < HIGHEST[1]);
        }
        require(singleEnds, "the lowest and the highest point are single vertices");
    }

    void positions(MeshSummary* summary) {
        std::map<std::array<float, 3>, std::vector<int>> atPosition;
        for (int i = 0; i < MESH_VERTEX_COUNT; ++i) {
            // Groups by exact coordinates, without a tolerance: vertices a rounding step apart
            // count as two positions.
            atPosition[{mesh.vertices[3 * i], mesh.vertices[3 * i + 1], mesh.vertices[3 * i + 2]}]
                .push_back(i);
        }
        bool mirrored = true, distinctNormals = true;
        int shared = 0;
        std::size_t most = 0;
        for (const auto& [p, at] : atPosition) {
            // Looks up the point with z negated. A point at z = 0 finds itself, because -0.0 and
            // 0.0 compare equal as keys. Only positions are mirrored here, not normals.
            mirrored = mirrored && atPosition.count({p[0], p[1], -p[2]}) == 1;
            if (at.size() > 1) {
                ++shared;
                most = std::max(most, at.size());
            }
            for (std::size_t a = 0; a < at.size(); ++a) {
                for (std::size_t b = a + 1; b < at.size(); ++b) {
                    // For unit normals, a dot product below 0.999 means more than about 2.5
                    // degrees apart. Every pair at the position is compared.
                    distinctNormals = distinctNormals && dot(normal(at[a]), normal(at[b])) < 0.999;
                }
            }
        }
        require(mirrored, "mirror symmetry in z");
        require(atPosition.size() == DISTINCT_POSITIONS,
                std::to_string(DISTINCT_POSITIONS) + " distinct positions");
        require(shared == SHARED_POSITIONS,
                std::to_string(SHARED_POSITIONS) + " positions shared by several vertices");
        require(most <= MOST_AT_ONE_POSITION,
                "at most " + std::to_string(MOST_AT_ONE_POSITION) + " vertices at one position");
        require(distinctNormals, "vertices at one position have different normals");
        // Written even if a rule failed, so the figures count only when the returned list is
        // empty.
        if (summary != nullptr) {
            summary->distinctPositions = static_cast<int>(atPosition.size());
            summary->sharedPositions = shared;
            summary->mostAtOnePosition = static_cast<int>(most);
        }
    }

    // Every triangle as OpenGL draws it: in a strip, every second one has its first two swapped.
    void triangles(MeshSummary* summary) {
        // A bad index would read past the vertices and bad piece counts past the indices.
        if (!indicesValid || !listValid) {
            return;
        }
        int count = 0, repeated = 0, zeroArea = 0;
        bool counterClockwise = true, singlesDistinct = true;
        std::size_t first = 0;
        for (const MeshPiece& piece : mesh.pieces) {
            const std::uint16_t* ix = mesh.indices.data() + first;
            const bool strip = piece.primitive == MeshPrimitive::triangleStrip;
            // A strip moves on one index per triangle, a single triangle three. Counts below 3
            // yield nothing.
            for (int j = 0; j + 2 < piece.indexCount; j += strip ? 1 : 3) {
                // Strip a, b, c, d gives a, b, c and then c, b, d, which keeps the winding the
                // same. The parity restarts with each piece.
                const Triangle t = strip && j % 2 == 1 ? Triangle{ix[j + 1], ix[j], ix[j + 2]}
                                                       : Triangle{ix[j], ix[j + 1], ix[j + 2]};
                ++count;
                if (repeatsAnIndex(t)) {
                    ++repeated;
                    singlesDistinct = singlesDistinct && strip;
                    continue;
                }
                // Its length is twice the triangle's area, and its direction is the side from
                // which the corners run counter-clockwise.
                const Vec face =
                    cross(position(t[1]) - position(t[0]), position(t[2]) - position(t[0]));
                if (length(face) == 0.0) {
                    ++zeroArea;
                    continue;
                }
                // The sum of the corner normals stands for the outward side, so a single normal
                // tilted at a crease does not decide alone.
                const Vec normals = normal(t[0]) + normal(t[1]) + normal(t[2]);
                counterClockwise = counterClockwise && dot(face, normals) > 0.0;
            }
            first += static_cast<std::size_t>(piece.indexCount);
        }
        require(counterClockwise, "counter-clockwise winding seen from the normals' side");
        require(singlesDistinct, "single triangles never repeat an index");
        require(count == DRAWN_TRIANGLES && repeated == DEGENERATE_TRIANGLES && zeroArea == 0,
                std::to_string(DRAWN_TRIANGLES) + " triangles drawn, " +
                    std::to_string(DEGENERATE_TRIANGLES) +
                    " of them degenerate, none other of zero area");
        if (summary != nullptr) {
            summary->triangles = count;
            summary->degenerateTriangles = repeated;
            summary->zeroAreaTriangles = zeroArea;
        }
    }

    // Held by reference, so the view must outlive the Checker; checkMesh() uses it up within one
    // expression.
    const MeshView& mesh;
    std::vector<std::string> faults;
    // Both flags start false, so triangles() does nothing until the earlier steps have set them.
    bool indicesValid = false;
    bool listValid = false;
};

}  // namespace

// A new Checker for each call, so no faults or flags carry over.
std::vector<std::string> checkMesh(const MeshView& mesh, MeshSummary* summary) {
    return Checker(mesh).run(summary);
}
