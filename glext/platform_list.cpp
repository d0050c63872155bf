// Finding a back end by name: a file of its own, so that only programs that choose among the
// back ends (the lab) link the list and, with it, every back end of the build.
#include <string>

#include "glext/platform.h"

namespace glext {

const Platform* findPlatform(const std::string& name) {
    for (const Platform* platform : builtPlatforms()) {
        if (name == platform->name) {
            return platform;
        }
    }
    return nullptr;
}

}  // namespace glext
