// Proves that the entry-point group table holds its rows with their functions in the given
// order, that every function owns exactly one pointer of its own name, and that gl_api.h
// coexists with glx.h and freeglut.h in either include order.
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "glext/entry_points.h"
#include "glext/gl_api.h"
#include "tests/glext/include_order_probes.h"

namespace {

// What is checked of a row: its size and both ends. A swap of two functions in the middle would
// not be noticed through this.
struct ExpectedRow {
    std::string_view extension;
    std::size_t count;
    std::string_view first;
    std::string_view last;
};

// The position in this list is the row's index in the table, which other tests here rely on: row 0
// is GL_ARB_framebuffer_object and row 11 is GL_ARB_direct_state_access.
constexpr ExpectedRow expectedRows[] = {
    {"GL_ARB_framebuffer_object", 20, "glGenFramebuffers", "glIsRenderbuffer"},
    {"GL_ARB_multisample", 1, "glSampleCoverageARB", "glSampleCoverageARB"},
    {"GL_ARB_texture_multisample", 4, "glTexImage2DMultisample", "glSampleMaski"},
    {"GL_ARB_multitexture", 1, "glActiveTexture", "glActiveTexture"},
    {"GL_ARB_vertex_buffer_object", 8, "glGenBuffers", "glUnmapBuffer"},
    {"GL_ARB_shader_objects", 40, "glAttachShader", "glValidateProgram"},
    {"GL_ARB_sync", 7, "glFenceSync", "glGetSynciv"},
    {"GL_ARB_vertex_array_object", 4, "glGenVertexArrays", "glIsVertexArray"},
    {"GL_ARB_vertex_shader", 3, "glBindAttribLocation", "glGetAttribLocation"},
    {"GL_ARB_vertex_program", 45, "glDisableVertexAttribArray", "glVertexAttribPointer"},
    {"GL_ARB_debug_output", 4, "glDebugMessageControl", "glGetDebugMessageLog"},
    {"GL_ARB_direct_state_access", 97, "glCreateTransformFeedbacks", "glGetQueryBufferObjectui64v"},
    {"GL_ARB_instanced_arrays", 3, "glDrawArraysInstanced", "glVertexAttribDivisor"},
    {"WGL_ARB_pixel_format", 3, "wglGetPixelFormatAttribivARB", "wglChoosePixelFormatARB"},
    {"WGL_ARB_create_context", 1, "wglCreateContextAttribsARB", "wglCreateContextAttribsARB"},
    {"WGL_EXT_swap_control", 2, "wglSwapIntervalEXT", "wglGetSwapIntervalEXT"},
};

TEST(GroupTable, HasTheSixteenRowsInOrderWithTheirFunctionCounts) {
    const auto table = glext::groupTable();
    // Stops the test on a mismatch, because the loop uses one index for both lists and would run
    // past the end of the shorter one.
    ASSERT_EQ(table.size(), std::size(expectedRows));
    std::size_t total = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expectedRows[i].extension);
        EXPECT_EQ(table[i].extension, expectedRows[i].extension);
        // Also stops the test, since front() and back() below need a row that is not empty.
        ASSERT_EQ(table[i].functions.size(), expectedRows[i].count);
        EXPECT_EQ(table[i].functions.front().name, expectedRows[i].first);
        EXPECT_EQ(table[i].functions.back().name, expectedRows[i].last);
        total += table[i].functions.size();
    }
    EXPECT_EQ(total, 243u);
}

// The GLX row is kept in a table of its own, so code that must reach every entry point has to walk
// both tables.
TEST(GroupTable, GlxSwapControlStandsBesideTheTable) {
    const auto rows = glext::windowSystemGroupTable();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].extension, "GLX_EXT_swap_control");
    ASSERT_EQ(rows[0].functions.size(), 1u);
    EXPECT_EQ(rows[0].functions[0].name, "glXSwapIntervalEXT");
    // Compares with the address of the pointer variable, not with its value, so it holds whether
    // or not the function is loaded.
    EXPECT_EQ(rows[0].functions[0].pointer, &glXSwapIntervalEXT);
}

TEST(GroupTable, RowNamesFunctionNamesAndPointersAreAllDistinct) {
    std::set<std::string_view> extensions;
    std::set<std::string_view> functions;
    // Holds the addresses of the pointer variables. Their values would not do, as unloaded
    // pointers are all null and would look like duplicates.
    std::set<const void*> pointers;
    std::size_t listed = 0;
    for (const auto& table : {glext::groupTable(), glext::windowSystemGroupTable()}) {
        for (const glext::EntryPointGroup& row : table) {
            // insert reports false in second when the value was already there, so a duplicate
            // fails under its own name.
            EXPECT_TRUE(extensions.insert(row.extension).second) << row.extension;
            for (const glext::EntryPoint& function : row.functions) {
                EXPECT_TRUE(functions.insert(function.name).second) << function.name;
                EXPECT_TRUE(pointers.insert(function.pointer).second) << function.name;
                ++listed;
            }
        }
    }
    // The 243 functions of the main table and the one GLX function.
    EXPECT_EQ(listed, 244u);
    // The two extension-string pointers belong to no row, so a loop over the tables does not reset
    // them; they must be cleared separately.
    EXPECT_EQ(pointers.count(&wglGetExtensionsStringARB), 0u);
    EXPECT_EQ(pointers.count(&glext::glXQueryExtensionsString), 0u);
}

// The null checks hold only while nothing in the process has stored an entry point earlier, so a
// test added ahead of this one must not leave pointers filled.
TEST(GroupTable, EveryPointerStartsNullAndHoldsWhatIsStored) {
    for (const auto& table : {glext::groupTable(), glext::windowSystemGroupTable()}) {
        for (const glext::EntryPointGroup& row : table) {
            for (const glext::EntryPoint& function : row.functions) {
                EXPECT_EQ(function.load(), nullptr) << function.name;
            }
        }
    }
    EXPECT_EQ(wglGetExtensionsStringARB, nullptr);
    EXPECT_EQ(glext::glXQueryExtensionsString, nullptr);

    // A store through one entry reaches the pointer that the plain function name calls.
    const auto fake = reinterpret_cast<glext::ProcAddress>(std::uintptr_t{0x5000});
    const auto& framebufferRow = glext::groupTable()[0];
    // Index 2 of the first row is glBindFramebuffer. The value stored is a made-up address that is
    // compared but never called.
    framebufferRow.functions[2].store(fake);
    EXPECT_EQ(reinterpret_cast<glext::ProcAddress>(glBindFramebuffer), fake);
    EXPECT_EQ(glDeleteFramebuffers, nullptr);
    EXPECT_EQ(glCheckFramebufferStatus, nullptr);
    // Puts the null back, so that no later code finds a pointer it would take for a loaded
    // function.
    framebufferRow.functions[2].store(nullptr);
    EXPECT_EQ(glBindFramebuffer, nullptr);
}

// Complements the test for distinct pointers, which would still pass if two entries had swapped
// theirs. The samples include names that differ by a few characters, such as entries 4 and 5 of
// row 11.
TEST(GroupTable, EntriesPointAtThePointerOfTheirOwnName) {
    struct Case {
        std::size_t row;
        std::size_t index;
        const void* pointer;
    };
    const Case cases[] = {
        {0, 2, &glBindFramebuffer},
        {0, 19, &glIsRenderbuffer},
        {1, 0, &glSampleCoverageARB},
        {3, 0, &glActiveTexture},
        {4, 6, &glMapBuffer},
        {11, 4, &glGetTransformFeedbacki_v},
        {11, 5, &glGetTransformFeedbacki64_v},
        {12, 2, &glVertexAttribDivisor},
        {15, 0, &wglSwapIntervalEXT},
    };
    for (const Case& c : cases) {
        const glext::EntryPoint& function = glext::groupTable()[c.row].functions[c.index];
        EXPECT_EQ(function.pointer, c.pointer) << function.name;
    }
}

TEST(GlApiHeader, NamesThePointersWhateverTheIncludeOrder) {
    // Each probe is a translation unit that includes glx.h or freeglut.h before or after
    // gl_api.h and takes the address of glBindFramebuffer and glActiveTexture by plain name.
    const void* const bindFramebuffer = &glBindFramebuffer;
    const void* const activeTexture = &glActiveTexture;
    for (const readback::test::IncludeOrderProbe& probe : readback::test::includeOrderProbes()) {
        SCOPED_TRACE(probe.order);
        // Equal addresses mean that the plain name stands for the same variable in the probe as
        // here. If another header had given the name a different meaning there, the addresses
        // would differ.
        EXPECT_EQ(probe.bindFramebuffer, bindFramebuffer);
        EXPECT_EQ(probe.activeTexture, activeTexture);
        EXPECT_EQ(probe.swapInterval, &glXSwapIntervalEXT);
    }
}

}  // namespace
