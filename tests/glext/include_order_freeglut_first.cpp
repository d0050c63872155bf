// Include-order probe: freeglut.h before gl_api.h; the formatter is kept off the order.
// clang-format off
#include <GL/freeglut.h>

#include "glext/gl_api.h"

#include "tests/glext/include_order_probes.h"
// clang-format on

readback::test::IncludeOrderProbe readback::test::probeFreeglutFirst() {
    return {"freeglut.h before gl_api.h", &glBindFramebuffer, &glActiveTexture,
            &glXSwapIntervalEXT};
}
