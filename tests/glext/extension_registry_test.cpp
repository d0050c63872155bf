// Proves, against a fake platform and without a display, how the registry gathers and sorts the
// names, answers queries, and loads the entry points: which names it looks up, in which order,
// and what it stores.
#include "glext/extension_registry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glext/entry_points.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "tests/glext/fake_platform.h"

namespace {

using readback::test::fakeDisplay;
using readback::test::FakePlatform;
using readback::test::pointerValue;
using readback::test::rowFunctions;
using Names = std::vector<std::string>;

// Every test starts from a freshly reset fake with all entry points null. The platform in use is
// shared by the whole process, so TearDown puts the default one back; otherwise a later test would
// still talk to the fake. TearDown does not clear the entry-point pointers, the next SetUp does.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { readback::test::installFakePlatform(); }
    void TearDown() override { glext::restoreDefaultPlatform(); }

    // Refers to the one fake of the process. Resetting assigns over that same object, so the
    // reference stays good when a test installs the fake again inside a loop.
    FakePlatform& fake = readback::test::fakePlatform();

    // Every lookup after the one gathering makes for the extension-string function.
    Names entryPointLookups() const {
        // Edits a copy, so that fake.lookups still shows the full call order. At most one name is
        // dropped, and only from the front: a second gathering would leave its own lookup in the
        // result.
        Names lookups = fake.lookups;
        if (!lookups.empty() && lookups.front() == "glXQueryExtensionsString") {
            lookups.erase(lookups.begin());
        }
        return lookups;
    }
};

// Joins the lists in the order given and keeps repeats, because the result is compared with
// lookups one by one.
Names concat(std::initializer_list<Names> parts) {
    Names all;
    for (const Names& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// ---- Gathering ------------------------------------------------------------------------------

TEST_F(RegistryTest, SplitsOnSpacesOnlyAndSortsBytewiseKeepingDuplicates) {
    struct Case {
        const char* what;
        std::string glNames;
        Names expected;
    };
    // The order follows byte values. In the upper-case row the names first differ after "GL_A",
    // where 'B' (0x42) comes before '_' (0x5F) and that before 'a' (0x61). In the last row 0xC3
    // must sort after 'z' (0x7A), which a comparison of signed chars would turn round.
    const Case cases[] = {
        {"last name without a trailing space", "GL_B GL_A", {"GL_A", "GL_B"}},
        {"leading, double and trailing spaces", "  GL_A   GL_B ", {"GL_A", "GL_B"}},
        {"only spaces", "    ", {}},
        {"empty string", "", {}},
        {"tab and line break belong to the name", "GL_A\tGL_B GL_C\n", {"GL_A\tGL_B", "GL_C\n"}},
        {"duplicates stay side by side", "GL_X GL_Y GL_X", {"GL_X", "GL_X", "GL_Y"}},
        {"upper case before underscore before lower case",
         "GL_Aa GL_A_x GL_AB",
         {"GL_AB", "GL_A_x", "GL_Aa"}},
        {"GL_ before WGL_, shader_objects before sync",
         "WGL_ARB_pixel_format GL_ARB_sync "
         "GL_ARB_shader_objects",
         {"GL_ARB_shader_objects", "GL_ARB_sync", "WGL_ARB_pixel_format"}},
        {"a name before every longer name it begins",
         "GL_ARB_sync_x GL_ARB_sync",
         {"GL_ARB_sync", "GL_ARB_sync_x"}},
        {"bytes compare unsigned", "GL_\xC3\xA9 GL_z", {"GL_z", "GL_\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the names are set, since the reset puts every answer of the fake back
        // to its default.
        readback::test::installFakePlatform();
        fake.glNames = c.glNames;
        // An empty string means the display answers but lists nothing. A nullopt would make the
        // query return null, which is a different path.
        fake.glxNames = "";
        ExtensionRegistry registry;
        EXPECT_EQ(registry.names(), c.expected);
        // Runs of spaces must not leave an empty name in the list, or this query would find it.
        EXPECT_FALSE(registry.isSupported(""));
    }
}

TEST_F(RegistryTest, AppendsTheNamesOfTheCurrentDisplaysDefaultScreen) {
    fake.glNames = "GL_ARB_sync GL_B";
    fake.glxNames = "GLX_EXT_swap_control GLX_ARB_create_context GL_ARB_sync";
    // Differs from the fake's default of 3, so the check below can only pass if the screen number
    // came from the platform during this test.
    fake.screen = 5;
    ExtensionRegistry registry;

    // Both strings end up in one sorted list: 'X' (0x58) is below '_' (0x5F), so the GLX names
    // lead. GL_ARB_sync is in both strings and appears twice.
    EXPECT_EQ(registry.names(), (Names{"GLX_ARB_create_context", "GLX_EXT_swap_control",
                                       "GL_ARB_sync", "GL_ARB_sync", "GL_B"}));
    ASSERT_EQ(fake.queries.size(), 1u);
    EXPECT_EQ(fake.queries[0].display, fakeDisplay());
    EXPECT_EQ(fake.queries[0].screen, 5);
    // Looked up through the seam and kept in its pointer; the WGL one is never filled on GLX.
    ASSERT_FALSE(fake.lookups.empty());
    EXPECT_EQ(fake.lookups.front(), "glXQueryExtensionsString");
    // For this name the fake hands out a real function, because gathering calls the pointer it has
    // just looked up.
    EXPECT_EQ(reinterpret_cast<glext::ProcAddress>(glext::glXQueryExtensionsString),
              fake.addressOf("glXQueryExtensionsString"));
    EXPECT_EQ(wglGetExtensionsStringARB, nullptr);
}

// Each case breaks a different link on the way to the window-system names: the display, the
// function, or the string it returns. The GL names must come through sorted in all three.
TEST_F(RegistryTest, LeavesTheWindowSystemNamesOutWhenTheyCannotBeAsked) {
    struct Case {
        const char* what;
        bool deviceCurrent;
        bool queryFound;
        bool glxStringNull;
    };
    const Case cases[] = {
        {"no current display", false, true, false},
        {"extension-string function not found", true, false, false},
        {"null window-system string", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        readback::test::installFakePlatform();
        fake.glNames = "GL_B GL_A";
        if (c.glxStringNull) {
            fake.glxNames.reset();
        } else {
            fake.glxNames = "GLX_EXT_swap_control";
        }
        fake.deviceCurrent = c.deviceCurrent;
        if (!c.queryFound) {
            fake.missing.insert("glXQueryExtensionsString");
        }
        ExtensionRegistry registry;
        EXPECT_EQ(registry.names(), (Names{"GL_A", "GL_B"}));
        // The condition reads as (deviceCurrent && queryFound) ? 1 : 0. So the first two cases
        // expect no query, and the third expects one, whose answer is then null.
        EXPECT_EQ(fake.queries.size(), c.deviceCurrent && c.queryFound ? 1u : 0u);
        // The function is looked up even when no display is current. Nothing follows it, since
        // GL_A and GL_B name no row of the tables.
        EXPECT_EQ(fake.lookups, Names{"glXQueryExtensionsString"});
    }
}

// ---- Without a context ----------------------------------------------------------------------

TEST_F(RegistryTest, WithoutAContextFindsNothingAndAsksNothingElse) {
    // With nullopt the fake returns a null GL extension string, which is how it plays a missing
    // context. The GLX names are set all the same, to show that they are not asked for on their
    // own.
    fake.glNames.reset();
    fake.glxNames = "GLX_EXT_swap_control";
    ExtensionRegistry registry;

    // One attempt at the GL string is made while building, and its null result ends the work
    // before the display is asked for.
    EXPECT_EQ(fake.extensionStringCalls, 1);
    EXPECT_EQ(fake.deviceCalls, 0);
    EXPECT_TRUE(fake.lookups.empty());
    EXPECT_TRUE(fake.queries.empty());
    for (const char* name : {"GL_ARB_framebuffer_object", "GLX_EXT_swap_control", ""}) {
        EXPECT_FALSE(registry.isSupported(name)) << name;
    }
    for (const readback::test::ListedFunction& function : readback::test::allListedFunctions()) {
        EXPECT_EQ(pointerValue(function.name), nullptr) << function.name;
    }

    // A context made current later is found by names(), which loads nothing.
    fake.glNames = "GL_ARB_framebuffer_object";
    // The list is still empty, so names() gathers again and now takes in both strings.
    EXPECT_EQ(registry.names(), (Names{"GLX_EXT_swap_control", "GL_ARB_framebuffer_object"}));
    EXPECT_TRUE(registry.isSupported("GL_ARB_framebuffer_object"));
    // Both names have a row in the tables, so any loading here would show up as further lookups
    // and as non-null pointers below.
    EXPECT_EQ(fake.lookups, Names{"glXQueryExtensionsString"});
    EXPECT_EQ(glBindFramebuffer, nullptr);
    EXPECT_EQ(glXSwapIntervalEXT, nullptr);
}

TEST_F(RegistryTest, NamesGathersAgainOnlyWhileTheListIsEmpty) {
    fake.glNames = "GL_A";
    fake.glxNames = "";
    ExtensionRegistry registry;
    // A snapshot to compare with, so the test does not depend on how many calls building makes. It
    // counts string calls, display calls and lookups.
    const int callsAfterBuilding = fake.platformCalls();

    fake.glNames = "GL_B GL_C";
    // The fake already answers differently, so getting the old name back shows that a filled list
    // is kept.
    EXPECT_EQ(registry.names(), Names{"GL_A"});
    EXPECT_EQ(registry.names(), Names{"GL_A"});
    EXPECT_EQ(fake.platformCalls(), callsAfterBuilding);
}

// ---- Query ----------------------------------------------------------------------------------

TEST_F(RegistryTest, QueryIgnoresAsciiCaseAndTakesWholeNames) {
    struct Case {
        std::string listed;
        std::string asked;
        bool expected;
    };
    // The non-ASCII and symbol cases are pairs that differ by 0x20, the distance between upper and
    // lower case: 0x89 and 0xA9, '@' (0x40) and '`' (0x60), '[' (0x5B) and '{' (0x7B). Folding
    // that sets or adds this bit without checking for A to Z would match them wrongly.
    const Case cases[] = {
        {"GL_ARB_framebuffer_object", "GL_ARB_framebuffer_object", true},
        {"GL_ARB_framebuffer_object", "gl_arb_framebuffer_object", true},
        {"gl_arb_framebuffer_object", "GL_ARB_FRAMEBUFFER_OBJECT", true},
        {"GL_ARB_texture_multisample", "GL_ARB_multisample", false},
        {"WGL_EXT_swap_control_tear", "WGL_EXT_swap_control", false},
        {"GL_ARB_sync", "GL_ARB_sync_x", false},
        {"GL_ARB_sync", "GL_ARB_syn", false},
        {"GL_ARB_sync", "", false},
        {"GL_A\tGL_B", "GL_A", false},
        // Only ASCII letters fold: a different non-ASCII byte stays different, and the folding
        // does not map '@' or '[' (just outside A-Z) onto letters.
        {"GL_\xC3\xA9", "GL_\xC3\x89", false},
        {"GL_@", "GL_`", false},
        {"GL_[", "GL_{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed + " asked as " + c.asked);
        readback::test::installFakePlatform();
        // Neighbours on both sides make the query search a list instead of comparing with a single
        // entry, and fix the expected size at three.
        fake.glNames = "GL_OTHER " + c.listed + " WGL_OTHER";
        fake.glxNames = "";
        ExtensionRegistry registry;
        EXPECT_EQ(registry.isSupported(c.asked), c.expected);
        EXPECT_EQ(registry.names().size(), 3u);  // the query changes nothing
    }
}

// ---- Loading --------------------------------------------------------------------------------

TEST_F(RegistryTest, LoadsRowsInSortedListOrderAndFunctionsInRowOrder) {
    // Listed out of order on purpose: loading must follow the sorted list, neither this string nor
    // the order of rows in the table.
    fake.glNames =
        "GL_ARB_vertex_buffer_object GL_ARB_sync GL_ARB_framebuffer_object GL_ARB_multitexture";
    fake.glxNames = "GLX_EXT_swap_control";
    ExtensionRegistry registry;

    const Names expected = concat({
        rowFunctions("GLX_EXT_swap_control"),  // "GLX_" sorts before "GL_A"
        rowFunctions("GL_ARB_framebuffer_object"),
        rowFunctions("GL_ARB_multitexture"),
        rowFunctions("GL_ARB_sync"),
        rowFunctions("GL_ARB_vertex_buffer_object"),
    });
    EXPECT_EQ(entryPointLookups(), expected);
    // Pins the expectation itself to 37 names. rowFunctions returns an empty list for a row it
    // cannot find, so without this a missing row could go unnoticed. It also guards the index used
    // next.
    ASSERT_EQ(expected.size(), 1u + 20u + 1u + 7u + 8u);
    // Index 0 is the single swap-control function, so the framebuffer row starts at 1.
    EXPECT_EQ(expected[1], "glGenFramebuffers");
    EXPECT_EQ(expected.back(), "glUnmapBuffer");

    // Every listed row holds what the lookups returned; every other row stays null.
    for (const readback::test::ListedFunction& function : readback::test::allListedFunctions()) {
        // isSupported ignores case while loading does not. The two agree here because every name
        // above is spelled exactly as its row.
        const bool loaded = registry.isSupported(function.row);
        // addressOf gives the same value for a name each time, so asking again after loading
        // yields what the lookup returned.
        EXPECT_EQ(pointerValue(function.name), loaded ? fake.addressOf(function.name) : nullptr)
            << function.name;
    }
    EXPECT_TRUE(glext::framebufferEntryPointsLoaded());
    EXPECT_TRUE(glext::bufferEntryPointsLoaded());
}

TEST_F(RegistryTest, LoadingMatchesLetterCaseExactly) {
    // Two names differ from their rows only in case, and the third is one letter short, which must
    // not count as a match either.
    fake.glNames = "gl_arb_framebuffer_object GL_ARB_SYNC GL_ARB_vertex_buffer_objec";
    fake.glxNames = "glx_ext_swap_control";
    ExtensionRegistry registry;

    // Supported by query and yet not loaded: a true answer from isSupported does not promise
    // usable pointers.
    EXPECT_TRUE(registry.isSupported("GL_ARB_framebuffer_object"));
    EXPECT_TRUE(registry.isSupported("GL_ARB_sync"));
    EXPECT_TRUE(entryPointLookups().empty());
    EXPECT_EQ(glBindFramebuffer, nullptr);
    EXPECT_EQ(glXSwapIntervalEXT, nullptr);
}

TEST_F(RegistryTest, StoresNullForAFunctionNotFoundAndFillsTheRestOfTheRow) {
    fake.glNames = "GL_ARB_framebuffer_object";
    fake.glxNames = "";
    fake.missing = {"glCheckFramebufferStatus", "glIsRenderbuffer"};
    // A value left from before must be overwritten with the null result, not kept.
    glCheckFramebufferStatus =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(fake.addressOf("left over"));
    ExtensionRegistry registry;

    // The fake records a lookup before deciding that the name is missing, so the whole row is
    // expected here, the two missing names included.
    EXPECT_EQ(entryPointLookups(), rowFunctions("GL_ARB_framebuffer_object"));
    for (const std::string& name : rowFunctions("GL_ARB_framebuffer_object")) {
        const bool found = fake.missing.count(name) == 0;
        EXPECT_EQ(pointerValue(name), found ? fake.addressOf(name) : nullptr) << name;
    }
    // Two null pointers in the row are enough to make this false, although the other 18 were
    // filled.
    EXPECT_FALSE(glext::framebufferEntryPointsLoaded());
}

TEST_F(RegistryTest, ANameListedTwiceLoadsItsRowTwiceWithTheSameResults) {
    // The same name comes once from the GL string and once from the window-system string. Neither
    // gathering nor loading removes the repeat.
    fake.glNames = "GL_ARB_sync";
    fake.glxNames = "GL_ARB_sync";
    ExtensionRegistry registry;

    EXPECT_EQ(registry.names(), (Names{"GL_ARB_sync", "GL_ARB_sync"}));
    EXPECT_TRUE(registry.isSupported("gl_arb_sync"));
    EXPECT_EQ(entryPointLookups(),
              concat({rowFunctions("GL_ARB_sync"), rowFunctions("GL_ARB_sync")}));
    EXPECT_EQ(reinterpret_cast<glext::ProcAddress>(glFenceSync), fake.addressOf("glFenceSync"));
}

TEST_F(RegistryTest, DirectStateAccessLooksUpAll97FunctionsUnderTheirExactNames) {
    fake.glNames = "GL_ARB_direct_state_access";
    fake.glxNames = "";
    ExtensionRegistry registry;

    const Names lookups = entryPointLookups();
    EXPECT_EQ(lookups.size(), 97u);
    EXPECT_EQ(lookups, rowFunctions("GL_ARB_direct_state_access"));
    // Takes the lookups at indexes 3, 4 and 5, three names so alike that a slip in spelling or
    // order would be easy to miss.
    const Names transformFeedback(lookups.begin() + 3, lookups.begin() + 6);
    EXPECT_EQ(transformFeedback, (Names{"glGetTransformFeedbackiv", "glGetTransformFeedbacki_v",
                                        "glGetTransformFeedbacki64_v"}));
    EXPECT_NE(glGetTransformFeedbacki64_v, nullptr);
    EXPECT_NE(glGetQueryBufferObjectui64v, nullptr);
    // A function outside the listed row stays null, so loading one row does not spill into
    // another.
    EXPECT_EQ(glCreateShader, nullptr);
}

TEST_F(RegistryTest, ShaderRowsWithoutVertexProgramLeaveItsFunctionsNull) {
    fake.glNames = "GL_ARB_shader_objects GL_ARB_vertex_shader";
    fake.glxNames = "";
    ExtensionRegistry registry;

    EXPECT_EQ(entryPointLookups(), concat({rowFunctions("GL_ARB_shader_objects"),
                                           rowFunctions("GL_ARB_vertex_shader")}));
    EXPECT_NE(glCreateShader, nullptr);
    EXPECT_NE(glValidateProgram, nullptr);
    EXPECT_NE(glBindAttribLocation, nullptr);
    EXPECT_NE(glGetAttribLocation, nullptr);
    // These two stay null even though both shader rows were loaded, so code that has only those
    // rows must not call them.
    EXPECT_EQ(glIsProgram, nullptr);
    EXPECT_EQ(glIsShader, nullptr);
    for (const std::string& name : rowFunctions("GL_ARB_vertex_program")) {
        EXPECT_EQ(pointerValue(name), nullptr) << name;
    }
}

TEST_F(RegistryTest, InstancedArraysAreLookedUpWithoutSuffixes) {
    fake.glNames = "GL_ARB_instanced_arrays";
    fake.glxNames = "";
    fake.missing = {"glDrawArraysInstanced"};  // not found: no other spelling is tried
    ExtensionRegistry registry;

    // The missing first function is asked for once under its plain name, and the rest of the row
    // is still looked up after it.
    EXPECT_EQ(entryPointLookups(),
              (Names{"glDrawArraysInstanced", "glDrawElementsInstanced", "glVertexAttribDivisor"}));
    EXPECT_EQ(glDrawArraysInstanced, nullptr);
    EXPECT_NE(glVertexAttribDivisor, nullptr);
}

TEST_F(RegistryTest, WglRowsNeverMatchTheNamesOfAGlxDisplay) {
    fake.glNames = "GL_ARB_framebuffer_object GL_ARB_multisample";
    // GLX_ARB_create_context differs from a WGL row only in its prefix, so matching on the rest of
    // the name would load the wrong functions.
    fake.glxNames =
        "GLX_ARB_create_context GLX_ARB_fbconfig_float GLX_EXT_swap_control GLX_SGI_swap_control";
    ExtensionRegistry registry;

    for (const std::string& name : entryPointLookups()) {
        // rfind with position 0 can only match at the start of the name: it gives 0 for a name
        // beginning with "wgl" and npos for any other.
        EXPECT_NE(name.rfind("wgl", 0), 0u) << name;
    }
    for (const char* row :
         {"WGL_ARB_pixel_format", "WGL_ARB_create_context", "WGL_EXT_swap_control"}) {
        for (const std::string& name : rowFunctions(row)) {
            EXPECT_EQ(pointerValue(name), nullptr) << name;
        }
    }
    // The rows that do match are still loaded, so the nulls above do not come from loading having
    // been skipped altogether.
    EXPECT_NE(glSampleCoverageARB, nullptr);
    EXPECT_NE(glXSwapIntervalEXT, nullptr);
}

}  // namespace
