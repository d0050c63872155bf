#include "lab/catalogue.h"

#include <array>

namespace {

constexpr std::string_view PBO = "GL_ARB_pixel_buffer_object";
constexpr std::string_view SYNC = "GL_ARB_sync";

constexpr std::array<std::string_view, 0> NOTHING{};
constexpr std::array<std::string_view, 1> PACK_BUFFERS{PBO};
constexpr std::array<std::string_view, 2> FENCES{PBO, SYNC};
constexpr std::array<std::string_view, 4> PERSISTENT{PBO, SYNC, "GL_ARB_buffer_storage",
                                                     "GL_ARB_map_buffer_range"};

constexpr std::array<StrategyInfo, 10> CATALOGUE{{
    {"direct", "glReadPixels RGBA/UNSIGNED_BYTE into client memory, filtered in place", NOTHING},
    // BGRA and the reversed packed type are core since OpenGL 1.2, far below framebuffer objects.
    {"direct-bgra", "glReadPixels BGRA/UNSIGNED_INT_8_8_8_8_REV, filtered into RGBA", NOTHING},
    {"pbo-1", "one pack buffer: read into it, then map it at once", PACK_BUFFERS},
    {"pbo-2", "two pack buffers: read into one, map the other (readback-demo's path)",
     PACK_BUFFERS},
    {"pbo-3", "ring of three pack buffers, the oldest mapped", PACK_BUFFERS},
    {"pbo-4", "ring of four pack buffers, the oldest mapped", PACK_BUFFERS},
    {"pbo-fence",
     "ring of three with a fence each; maps the newest signalled, waits when all are in flight",
     FENCES},
    {"persistent", "one coherent persistently mapped buffer in three fenced regions", PERSISTENT},
    {"texture", "glGetTexImage of the colour texture into client memory", NOTHING},
    {"texture-pbo", "glGetTexImage into two pack buffers used alternately", PACK_BUFFERS},
}};

}  // namespace

std::span<const StrategyInfo> strategyCatalogue() {
    return CATALOGUE;
}

const StrategyInfo* findStrategy(std::string_view name) {
    for (const StrategyInfo& info : CATALOGUE) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}
