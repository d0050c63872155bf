// Include-order probe: glx.h before gl_api.h; the formatter is kept off the order.
// clang-format off
#include <GL/glx.h>

#include "glext/gl_api.h"

#include "tests/glext/include_order_probes.h"

#include <type_traits>
// clang-format on

// The library's own glXQueryExtensionsString keeps its declaration; the swap-interval name is
// our pointer, of glxext.h's type.
static_assert(std::is_function_v<decltype(::glXQueryExtensionsString)>);
static_assert(std::is_same_v<decltype(glXSwapIntervalEXT), PFNGLXSWAPINTERVALEXTPROC>);

readback::test::IncludeOrderProbe readback::test::probeGlxFirst() {
    return {"glx.h before gl_api.h", &glBindFramebuffer, &glActiveTexture, &glXSwapIntervalEXT};
}
