// ExtensionRegistry: learns once per process which extensions the current OpenGL context and its
// GLX binding offer, answers whether a name is among them, and fills the entry-point pointers of
// gl_api.h for every listed row of the group table (entry_points.h).
// Prints nothing and reports no errors: a lookup that fails leaves a null pointer, and a registry
// built without a current context stays empty. All platform calls go through glext/platform.h.
//     ExtensionRegistry& registry = ExtensionRegistry::instance();  // context must be current
//     if (registry.isSupported("GL_ARB_framebuffer_object")) { ... }
// Main thread only (the one-time building itself is guarded).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ExtensionRegistry {
  public:
    // The one registry of the process. The first call builds it, which gathers the names and
    // loads the entry points, and registers its destruction for process exit; later calls
    // return it at once and look nothing up.
    static ExtensionRegistry& instance();

    // Gathers the names of the current context, then loads the entry points of every listed row.
    // instance() builds the one registry with it; tests build their own.
    ExtensionRegistry();
    ~ExtensionRegistry() = default;
    ExtensionRegistry(const ExtensionRegistry&) = delete;
    ExtensionRegistry& operator=(const ExtensionRegistry&) = delete;

    // True when some listed name equals name letter for letter, ignoring the case of ASCII
    // letters. Whole names only: the beginning of a listed name is not found.
    bool isSupported(std::string_view name) const;

    // The sorted list. While it is empty, gathers first (no entry points are loaded).
    const std::vector<std::string>& names();

  private:
    // Appends the OpenGL names, then the GLX names of the current display, and sorts byte-wise
    // with duplicates kept. Nothing at all without a current context.
    void gatherNames();

    // For every listed name, in list order, that equals a row's extension name exactly, looks up
    // each function of that row in row order and stores the result, null included.
    void loadEntryPoints();

    std::vector<std::string> extensionNames;
};
