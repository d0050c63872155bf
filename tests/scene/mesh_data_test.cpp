// Proves that the built-in mesh has the form the program draws: the draw list piece by piece,
// every vertex used, unit normals, the bounding box, x order, z symmetry, outward winding, the
// fixed vertex rows, and the counts of positions and triangles that follow from the design.
#include "scene/mesh_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Vec {
    double x, y, z;
};
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(Vec a) {
    return std::sqrt(dot(a, a));
}

Vec position(int i) {
    return {meshVertices[3 * i], meshVertices[3 * i + 1], meshVertices[3 * i + 2]};
}
Vec normal(int i) {
    return {meshNormals[3 * i], meshNormals[3 * i + 1], meshNormals[3 * i + 2]};
}

bool isStrip(int piece) {
    return meshPieces[piece - 1].primitive == MeshPrimitive::triangleStrip;
}
int countOf(int piece) {
    return meshPieces[piece - 1].indexCount;
}
int firstIndexOf(int piece) {
    int first = 0;
    for (int p = 1; p < piece; ++p) {
        first += countOf(p);
    }
    return first;
}

using Triangle = std::array<int, 3>;

// Every triangle as OpenGL draws it: in a strip, every second one has its first two swapped.
std::vector<Triangle> drawnTriangles() {
    std::vector<Triangle> out;
    int first = 0;
    for (const MeshPiece& piece : meshPieces) {
        const std::uint16_t* ix = meshIndices + first;
        if (piece.primitive == MeshPrimitive::triangleStrip) {
            for (int j = 0; j + 2 < piece.indexCount; ++j) {
                out.push_back(j % 2 == 0 ? Triangle{ix[j], ix[j + 1], ix[j + 2]}
                                         : Triangle{ix[j + 1], ix[j], ix[j + 2]});
            }
        } else {
            for (int j = 0; j + 2 < piece.indexCount; j += 3) {
                out.push_back({ix[j], ix[j + 1], ix[j + 2]});
            }
        }
        first += piece.indexCount;
    }
    return out;
}

bool hasRepeatedIndex(const Triangle& t) {
    return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
}

TEST(MeshPieces, TakeAllIndicesAs132StripsAnd44SingleTriangles) {
    int total = 0, strips = 0, shortest = MESH_INDEX_COUNT, longest = 0;
    for (const MeshPiece& piece : meshPieces) {
        total += piece.indexCount;
        if (piece.primitive == MeshPrimitive::triangleStrip) {
            ++strips;
            shortest = std::min(shortest, piece.indexCount);
            longest = std::max(longest, piece.indexCount);
        } else {
            ASSERT_EQ(piece.primitive, MeshPrimitive::triangles);
            EXPECT_EQ(piece.indexCount, 3);
        }
    }
    EXPECT_EQ(total, MESH_INDEX_COUNT);
    EXPECT_EQ(strips, 132);
    EXPECT_EQ(MESH_PIECE_COUNT - strips, 44);
    EXPECT_EQ(shortest, 4);
    EXPECT_EQ(longest, 947);
}

TEST(MeshPieces, MatchTheTellingRows) {
    struct Row {
        int piece;
        bool strip;
        int count, first;
    };
    const Row rows[] = {{1, true, 12, 0},     {2, true, 78, 12},      {28, true, 234, 1037},
                        {41, false, 3, 2166}, {122, true, 947, 4351}, {176, true, 7, 6898}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.piece);
        EXPECT_EQ(isStrip(r.piece), r.strip);
        EXPECT_EQ(countOf(r.piece), r.count);
        EXPECT_EQ(firstIndexOf(r.piece), r.first);
    }
    // Byte offsets as drawMeshFromBuffers passes them, at both ends of the list.
    EXPECT_EQ(2 * firstIndexOf(2), 24);
    EXPECT_EQ(2 * firstIndexOf(176), 13796);
}

TEST(MeshPieces, FallEvenlyInTheFourRuns) {
    struct Run {
        int firstPiece, lastPiece, firstCount, step;
    };
    const Run runs[] = {{10, 19, 45, 4}, {30, 40, 71, 2}, {42, 64, 50, 2}, {159, 176, 75, 4}};
    for (const Run& run : runs) {
        for (int p = run.firstPiece; p <= run.lastPiece; ++p) {
            SCOPED_TRACE(p);
            EXPECT_TRUE(isStrip(p));
            EXPECT_EQ(countOf(p), run.firstCount - run.step * (p - run.firstPiece));
        }
    }
}

TEST(MeshPieces, AreSingleTrianglesExactlyAtTheListedPlaces) {
    const std::set<int> singles = {41,  65,  66,  68,  70,  72,  73,  74,  77,  80,  82,
                                   84,  85,  87,  89,  90,  92,  94,  95,  97,  99,  100,
                                   101, 105, 108, 110, 112, 114, 116, 118, 120, 129, 134,
                                   136, 138, 140, 142, 144, 146, 148, 150, 152, 155, 156};
    for (int p = 1; p <= MESH_PIECE_COUNT; ++p) {
        EXPECT_EQ(isStrip(p), singles.count(p) == 0) << "piece " << p;
    }
}

TEST(MeshPieces, HaveTheSumsThatTheFixedRowsImply) {
    auto sum = [](int first, int last, bool stripsOnly) {
        int s = 0;
        for (int p = first; p <= last; ++p) {
            s += (!stripsOnly || isStrip(p)) ? countOf(p) : 0;
        }
        return s;
    };
    EXPECT_EQ(countOf(29), 224);
    EXPECT_EQ(sum(3, 9, false) + sum(20, 27, false), 677);
    // The free strips among 41-121 and 123-175: all strips there but the falling runs.
    EXPECT_EQ(sum(41, 121, true) - sum(42, 64, true), 1448);
    EXPECT_EQ(sum(123, 175, true) - sum(159, 175, true), 830);
}

TEST(MeshIndices, ReferenceEveryVertex) {
    std::vector<bool> used(MESH_VERTEX_COUNT, false);
    int largest = 0;
    for (std::uint16_t i : meshIndices) {
        ASSERT_LT(i, MESH_VERTEX_COUNT);
        used[i] = true;
        largest = std::max<int>(largest, i);
    }
    EXPECT_EQ(largest, MESH_VERTEX_COUNT - 1);
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
}

TEST(MeshVertices, HaveUnitNormals) {
    for (int i = 0; i < MESH_VERTEX_COUNT; ++i) {
        ASSERT_NEAR(length(normal(i)), 1.0, 1e-5) << "vertex " << i;
    }
}

TEST(MeshVertices, FillTheBoundingBoxExactlyAndAreSortedByX) {
    std::array<float, 3> lo{meshVertices[0], meshVertices[1], meshVertices[2]}, hi = lo;
    for (int i = 0; i < MESH_VERTEX_COUNT; ++i) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], meshVertices[3 * i + a]);
            hi[a] = std::max(hi[a], meshVertices[3 * i + a]);
        }
        if (i > 0) {
            ASSERT_LE(meshVertices[3 * (i - 1)], meshVertices[3 * i]) << "vertex " << i;
        }
    }
    EXPECT_EQ(lo[0], -3.0f);
    EXPECT_EQ(hi[0], 3.434f);
    EXPECT_EQ(lo[1], 0.0f);
    EXPECT_EQ(hi[1], 3.15f);
    EXPECT_EQ(lo[2], -2.0f);
    EXPECT_EQ(hi[2], 2.0f);
}

TEST(MeshVertices, AreMirrorSymmetricInZ) {
    // Sorted by x, so the mirror of a vertex lies among the few with nearly the same x.
    for (int i = 0; i < MESH_VERTEX_COUNT; ++i) {
        Vec p = position(i);
        const float* begin = meshVertices;
        int j = 0;
        bool found = false;
        for (j = i; j >= 0 && meshVertices[3 * j] >= p.x - 1e-6; --j) {
        }
        for (++j; j < MESH_VERTEX_COUNT && meshVertices[3 * j] <= p.x + 1e-6 && !found; ++j) {
            found = std::fabs(begin[3 * j + 1] - p.y) <= 1e-6 &&
                    std::fabs(begin[3 * j + 2] + p.z) <= 1e-6;
        }
        ASSERT_TRUE(found) << "no mirror for vertex " << i << " (" << p.x << ", " << p.y << ", "
                           << p.z << ")";
    }
}

TEST(MeshTriangles, WindCounterClockwiseSeenFromTheirNormals) {
    int checked = 0;
    for (const Triangle& t : drawnTriangles()) {
        if (hasRepeatedIndex(t)) {
            continue;
        }
        Vec face = cross(position(t[1]) - position(t[0]), position(t[2]) - position(t[0]));
        Vec normals = normal(t[0]) + normal(t[1]) + normal(t[2]);
        ASSERT_GT(dot(face, normals), 0.0)
            << "triangle " << t[0] << ", " << t[1] << ", " << t[2] << " winds clockwise";
        ++checked;
    }
    EXPECT_EQ(checked, 6320);
}

TEST(MeshVertices, MatchTheTellingRows) {
    struct Row {
        int index;
        Vec position, normal;
    };
    const Row rows[] = {
        {0, {-3.0, 1.8, 0.0}, {-0.999758, 0.022018, -0.000157}},
        {1, {-2.9916, 1.8, -0.081}, {-0.974341, 0.021304, -0.224065}},
        {2, {-2.9916, 1.8, 0.081}, {-0.974389, 0.022502, 0.223741}},
        {1560, {0.0, 0.0, 0.0}, {0.0, -1.0, 0.0}},
        {1600, {0.0, 0.9, 2.0}, {-0.000059, -0.027930, 0.999610}},
        {1681, {0.0, 3.15, 0.0}, {0.0, 1.0, 0.0}},
        {3259, {3.434, 2.4729, 0.0}, {0.753961, -0.652834, -0.073157}},
    };
    const double cos10 = std::cos(10.0 * 3.14159265358979323846 / 180.0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        Vec p = position(r.index);
        EXPECT_NEAR(p.x, r.position.x, 1e-4);
        EXPECT_NEAR(p.y, r.position.y, 1e-4);
        EXPECT_NEAR(p.z, r.position.z, 1e-4);
        EXPECT_GT(dot(normal(r.index), r.normal) / length(r.normal), cos10);
    }
    // The lowest and the highest point are single vertices.
    for (int i = 0; i < MESH_VERTEX_COUNT; ++i) {
        if (i != 1560) {
            EXPECT_GT(meshVertices[3 * i + 1], 0.0f) << "vertex " << i;
        }
        if (i != 1681) {
            EXPECT_LT(meshVertices[3 * i + 1], 3.15f) << "vertex " << i;
        }
    }
}

TEST(MeshTriangles, AreDegenerateOnlyWhereAStripRepeatsAnIndex) {
    int triangles = 0, repeated = 0, zeroArea = 0;
    for (const Triangle& t : drawnTriangles()) {
        ++triangles;
        if (hasRepeatedIndex(t)) {
            ++repeated;
        } else if (length(cross(position(t[1]) - position(t[0]),
                                position(t[2]) - position(t[0]))) == 0.0) {
            ++zeroArea;
        }
    }
    EXPECT_EQ(triangles, 6553);
    EXPECT_EQ(repeated, 233);
    EXPECT_EQ(zeroArea, 0);  // so 6320 triangles have an area
    // Single triangles never repeat an index.
    int first = 0;
    for (const MeshPiece& piece : meshPieces) {
        if (piece.primitive == MeshPrimitive::triangles) {
            EXPECT_FALSE(hasRepeatedIndex(
                {meshIndices[first], meshIndices[first + 1], meshIndices[first + 2]}));
        }
        first += piece.indexCount;
    }
}

TEST(MeshVertices, ShareAPositionOnlyWithDifferentNormals) {
    std::map<std::array<float, 3>, std::vector<int>> atPosition;
    for (int i = 0; i < MESH_VERTEX_COUNT; ++i) {
        atPosition[{meshVertices[3 * i], meshVertices[3 * i + 1], meshVertices[3 * i + 2]}]
            .push_back(i);
    }
    EXPECT_EQ(atPosition.size(), 3241u);
    for (const auto& [p, shared] : atPosition) {
        if (shared.size() < 2) {
            continue;
        }
        EXPECT_LE(shared.size(), 4u);
        for (std::size_t a = 0; a < shared.size(); ++a) {
            for (std::size_t b = a + 1; b < shared.size(); ++b) {
                EXPECT_LT(dot(normal(shared[a]), normal(shared[b])), 0.999)
                    << "vertices " << shared[a] << " and " << shared[b];
            }
        }
    }
}

}  // namespace
