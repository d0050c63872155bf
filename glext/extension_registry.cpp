#include "glext/extension_registry.h"

#include <algorithm>
#include <span>

#include "glext/entry_points.h"
#include "glext/gl_api.h"
#include "glext/platform.h"

namespace {

// A name is a maximal run of bytes other than the space; only the space separates, so a tab or
// a line break stays part of a name.
void appendNames(const char* text, std::vector<std::string>& names) {
    const std::string_view all(text);
    std::size_t position = 0;
    while (position < all.size()) {
        const std::size_t end = std::min(all.find(' ', position), all.size());
        if (end > position) {
            names.emplace_back(all.substr(position, end - position));
        }
        position = end + 1;
    }
}

char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

void loadRowIfNamed(std::string_view listed, std::span<const glext::EntryPointGroup> rows,
                    const glext::Platform& platform) {
    for (const glext::EntryPointGroup& row : rows) {
        if (listed != row.extension) {
            continue;
        }
        for (const glext::EntryPoint& function : row.functions) {
            // The names are literals, so data() is terminated.
            function.store(platform.lookup(function.name.data()));
        }
    }
}

}  // namespace

ExtensionRegistry& ExtensionRegistry::instance() {
    // Built once, under the guard of a function-local static; its destructor is registered for
    // exit only after the constructor returned, and a constructor that throws leaves it unbuilt.
    static ExtensionRegistry registry;
    return registry;
}

ExtensionRegistry::ExtensionRegistry() {
    gatherNames();
    loadEntryPoints();
}

bool ExtensionRegistry::isSupported(std::string_view name) const {
    return std::any_of(
        extensionNames.begin(), extensionNames.end(),
        [name](const std::string& listed) { return equalIgnoringAsciiCase(listed, name); });
}

const std::vector<std::string>& ExtensionRegistry::names() {
    if (extensionNames.empty()) {
        gatherNames();
    }
    return extensionNames;
}

void ExtensionRegistry::gatherNames() {
    const glext::Platform& platform = glext::currentPlatform();
    const char* glNames = platform.extensionString();
    if (glNames == nullptr) {
        return;
    }
    appendNames(glNames, extensionNames);

    const char* windowSystemNames = glext::windowSystemExtensionString();
    if (windowSystemNames != nullptr) {
        appendNames(windowSystemNames, extensionNames);
    }

    // std::string compares its bytes as unsigned values, shorter prefix first.
    std::sort(extensionNames.begin(), extensionNames.end());
}

void ExtensionRegistry::loadEntryPoints() {
    const glext::Platform& platform = glext::currentPlatform();
    for (const std::string& listed : extensionNames) {
        loadRowIfNamed(listed, glext::groupTable(), platform);
        loadRowIfNamed(listed, glext::windowSystemGroupTable(), platform);
    }
}
