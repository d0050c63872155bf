// Include-order probe: freeglut.h before gl_api.h; blank lines keep the order from being sorted.
#include <GL/freeglut.h>

#include "glext/gl_api.h"

#include "tests/glext/include_order_probes.h"

readback::test::IncludeOrderProbe readback::test::probeFreeglutFirst() {
    return {"freeglut.h before gl_api.h", &glBindFramebuffer, &glActiveTexture,
            &glXSwapIntervalEXT};
}
