// Proves the three drawing routes on the real driver, rendering into an off-screen framebuffer:
// drawMesh leaves both client arrays off and the material and colour set, a display list made
// earlier and buffer objects give drawMesh's picture pixel for pixel, the winding shows the lit
// golden outside with back-face culling, and line mode shows the edges.
#include "scene/mesh.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/projection.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "scene/mesh_data.h"
#include "tests/support/gl_test_context.h"

namespace {

constexpr int imageSize = 256;
using Image = std::vector<std::uint8_t>;  // RGBA, bottom row first

// The program's values, written out here so that a slip in the data shows.
constexpr std::array<float, 4> diffuse = {0.929524f, 0.796542f, 0.178823f, 1.0f};
constexpr std::array<float, 4> specular = {1.0f, 0.980392f, 0.549020f, 1.0f};

struct Coverage {
    int covered = 0;
    double red = 0, green = 0, blue = 0;  // means over the covered pixels
};

Coverage measure(const Image& image) {
    Coverage c;
    for (std::size_t i = 0; i < image.size(); i += 4) {
        if (image[i] + image[i + 1] + image[i + 2] > 0) {
            ++c.covered;
            c.red += image[i];
            c.green += image[i + 1];
            c.blue += image[i + 2];
        }
    }
    if (c.covered > 0) {
        c.red /= c.covered;
        c.green /= c.covered;
        c.blue /= c.covered;
    }
    return c;
}

int differingPixels(const Image& a, const Image& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        n += (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ? 1 : 0;
    }
    return n;
}

class MeshDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        readback::test::ensureGlContext();
        ExtensionRegistry& registry = ExtensionRegistry::instance();
        ASSERT_TRUE(registry.isSupported("GL_ARB_framebuffer_object"));
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(2, renderbuffers.data());
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, imageSize, imageSize);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, imageSize, imageSize);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

        // The program's fixed state and light (as its start-up sets them).
        glShadeModel(GL_SMOOTH);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
        const float ambient[] = {0.2f, 0.2f, 0.2f, 1.0f}, light[] = {0.7f, 0.7f, 0.7f, 1.0f};
        const float white[] = {1.0f, 1.0f, 1.0f, 1.0f}, place[] = {0.0f, 0.0f, 20.0f, 1.0f};
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        glLightfv(GL_LIGHT0, GL_POSITION, place);
        glEnable(GL_LIGHT0);
    }

    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(2, renderbuffers.data());
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glCullFace(GL_BACK);
    }

    // Clears to opaque black and sets the view of the frame's off-screen pass, turned so that
    // the handle, the spout and the lid all show.
    static void beginScene() {
        glViewport(0, 0, imageSize, imageSize);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(FIELD_OF_VIEW_DEGREES, 1.0, 1.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, -6.0f);
        glRotatef(20.0f, 1.0f, 0.0f, 0.0f);
        glRotatef(-25.0f, 0.0f, 1.0f, 0.0f);
        glTranslatef(0.0f, -1.575f, 0.0f);
    }

    static Image readImage() {
        Image image(imageSize * imageSize * 4);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, imageSize, imageSize, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        return image;
    }

    static Image drawnByDrawMesh() {
        beginScene();
        drawMesh();
        return readImage();
    }

    GLuint framebuffer = 0;
    std::array<GLuint, 2> renderbuffers{};
};

TEST_F(MeshDrawTest, DrawMeshLeavesArraysOffAndMaterialAndColourSet) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    beginScene();
    std::array<float, 16> before{}, after{};
    glGetFloatv(GL_MODELVIEW_MATRIX, before.data());

    drawMesh();

    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    std::array<float, 4> colour{};
    glGetFloatv(GL_CURRENT_COLOR, colour.data());
    EXPECT_EQ(colour, diffuse);
    glGetFloatv(GL_MODELVIEW_MATRIX, after.data());
    EXPECT_EQ(before, after);
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        SCOPED_TRACE(face == GL_FRONT ? "front" : "back");
        std::array<float, 4> value{};
        float shininess = 0.0f;
        glGetMaterialfv(face, GL_SHININESS, &shininess);
        EXPECT_EQ(shininess, 15.0f);
        glGetMaterialfv(face, GL_SPECULAR, value.data());
        EXPECT_EQ(value, specular);
        glGetMaterialfv(face, GL_DIFFUSE, value.data());
        EXPECT_EQ(value, diffuse);
        glGetMaterialfv(face, GL_AMBIENT, value.data());
        EXPECT_EQ(value, diffuse);
    }
}

TEST_F(MeshDrawTest, ListRecordedEarlierDrawsTheSamePictureAfterThePointersChange) {
    beginScene();
    GLuint list = buildMeshList();
    ASSERT_NE(list, 0u);
    EXPECT_EQ(measure(readImage()).covered, 0) << "recording the list drew";
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    const Image expected = drawnByDrawMesh();

    // Arrays of zeros in place of the mesh: a list that read them now would draw nothing.
    std::vector<float> zeros(MESH_VERTEX_COUNT * 3, 0.0f);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, 0, zeros.data());
    glVertexPointer(3, GL_FLOAT, 0, zeros.data());
    glColor4f(0.1f, 0.2f, 0.3f, 1.0f);
    beginScene();
    glCallList(list);
    const Image fromList = readImage();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDeleteLists(list, 1);

    EXPECT_EQ(differingPixels(fromList, expected), 0);
    EXPECT_GT(measure(fromList).covered, 0);
    std::array<float, 4> colour{};
    glGetFloatv(GL_CURRENT_COLOR, colour.data());
    EXPECT_EQ(colour, diffuse);
}

TEST_F(MeshDrawTest, BuffersDrawTheSamePictureAsClientArrays) {
    ASSERT_TRUE(ExtensionRegistry::instance().isSupported("GL_ARB_vertex_buffer_object"));
    const Image expected = drawnByDrawMesh();

    std::array<GLuint, 3> buffers{};  // vertices, normals, indices
    glGenBuffers(3, buffers.data());
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof meshVertices, meshVertices, GL_STATIC_DRAW);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof meshNormals, meshNormals, GL_STATIC_DRAW);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof meshIndices, meshIndices, GL_STATIC_DRAW);

    beginScene();
    drawMeshFromBuffers();
    const Image fromBuffers = readImage();

    GLint elementBinding = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBinding);
    EXPECT_EQ(static_cast<GLuint>(elementBinding), buffers[2]);
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(3, buffers.data());

    EXPECT_EQ(differingPixels(fromBuffers, expected), 0);
}

TEST_F(MeshDrawTest, FilledWithCullingShowsTheLitGoldenOutside) {
    const Coverage outside = measure(drawnByDrawMesh());
    // Culling the front faces instead leaves the inside, turned away from the light.
    glCullFace(GL_FRONT);
    const Coverage inside = measure(drawnByDrawMesh());
    glCullFace(GL_BACK);

    const int pixels = imageSize * imageSize;
    EXPECT_GT(outside.covered, pixels / 5);
    EXPECT_LT(outside.covered, pixels * 3 / 4);
    // Golden: red above green well above blue, and brightly lit.
    EXPECT_GT(outside.red, outside.green);
    EXPECT_GT(outside.green, 2.0 * outside.blue);
    EXPECT_GT(outside.red, 150.0);
    // The inner side is seen by ambient light only.
    EXPECT_LT(inside.red, 0.5 * outside.red);
}

TEST_F(MeshDrawTest, LineModeShowsTheEdges) {
    const Image filled = drawnByDrawMesh();
    // Draw mode "lines": no depth test, no culling.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const Image lines = drawnByDrawMesh();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);

    // Inside the filled silhouette the lines leave gaps, and they cover a good part of it.
    int gaps = 0;
    for (std::size_t i = 0; i < filled.size(); i += 4) {
        bool inFilled = filled[i] + filled[i + 1] + filled[i + 2] > 0;
        bool inLines = lines[i] + lines[i + 1] + lines[i + 2] > 0;
        gaps += (inFilled && !inLines) ? 1 : 0;
    }
    const int silhouette = measure(filled).covered;
    EXPECT_GT(gaps, silhouette / 20);
    EXPECT_GT(measure(lines).covered, silhouette / 4);
    // Across the middle row, edge after edge with gaps between them.
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < imageSize; ++x) {
        std::size_t i = (static_cast<std::size_t>(imageSize / 2) * imageSize + x) * 4;
        bool lit = lines[i] + lines[i + 1] + lines[i + 2] > 0;
        runs += (lit && !inRun) ? 1 : 0;
        inRun = lit;
    }
    EXPECT_GE(runs, 10);
}

}  // namespace
