// The one way into OpenGL for every file of the program: the system's GL, glext and GLU headers,
// and one process-wide pointer per entry point beyond OpenGL 1.1, filled by ExtensionRegistry.
//
// Each pointer lives in namespace glext, so its symbol is mangled and cannot interpose libGL's
// function of the same name, and a #define gives it the plain function name:
//     glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);   // calls glext::glBindFramebuffer
// Always write the plain name: glext::glBindFramebuffer does not compile, because the macro
// expands inside it. A pointer is null until its row is loaded and keeps its value until the
// process ends; callers rely on the capability flags, not on null tests.
//
// Deliberately not here: GL_GLEXT_PROTOTYPES (no code can call an extension function around the
// registry) and <GL/glx.h> (Xlib's macros stay out of files that do not ask for them). Including
// <GL/glx.h> or <GL/freeglut.h> before or after this header is fine.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

// Declared at global scope on purpose: ::_XDisplay below then names the very struct that Xlib's
// Display is a typedef of. Inside namespace glext it would be a different type, and a Display*
// from GLX would not convert to XDisplay*. The type stays incomplete here, which is enough because
// it is passed by pointer only.
struct _XDisplay;  // Xlib's Display, declared without pulling in Xlib

namespace glext {

// What a lookup by name yields, as glXGetProcAddressARB returns it.
using ProcAddress = void (*)();

// The GLX types as Xlib and glx.h define them (platform_glx.cpp checks that they agree).
using XDisplay = ::_XDisplay;
using XDrawable = unsigned long;

// WGL signatures, with handle types of our own in place of HDC and HGLRC.
struct WglDeviceContextObject;
// A struct tag separate from WglDeviceContextObject, so the two handles are unrelated pointer
// types and the compiler rejects one in the other's place. That matters for
// wglCreateContextAttribsARB, which takes a device context first and a rendering context second.
// Neither struct has a definition here, so a handle can be passed on and compared but not
// dereferenced.
struct WglRenderingContextObject;
using WglDeviceContext = WglDeviceContextObject*;
using WglRenderingContext = WglRenderingContextObject*;
using WglBool = int;

using PFNWGLGETEXTENSIONSSTRINGARBPROC = const char* (*)(WglDeviceContext dc);
using PFNWGLSWAPINTERVALEXTPROC = WglBool (*)(int interval);
using PFNWGLGETSWAPINTERVALEXTPROC = int (*)();
using PFNWGLGETPIXELFORMATATTRIBIVARBPROC = WglBool (*)(WglDeviceContext dc, int pixelFormat,
                                                        int layerPlane, unsigned int attributeCount,
                                                        const int* attributes, int* values);
using PFNWGLGETPIXELFORMATATTRIBFVARBPROC = WglBool (*)(WglDeviceContext dc, int pixelFormat,
                                                        int layerPlane, unsigned int attributeCount,
                                                        const int* attributes, float* values);
using PFNWGLCHOOSEPIXELFORMATARBPROC = WglBool (*)(WglDeviceContext dc, const int* intAttributes,
                                                   const float* floatAttributes,
                                                   unsigned int maxFormats, int* formats,
                                                   unsigned int* formatCount);
using PFNWGLCREATECONTEXTATTRIBSARBPROC = WglRenderingContext (*)(WglDeviceContext dc,
                                                                  WglRenderingContext shareContext,
                                                                  const int* attributes);

using PFNGLXQUERYEXTENSIONSSTRINGPROC = const char* (*)(XDisplay* display, int screen);
using PFNGLXSWAPINTERVALEXTPROC = void (*)(XDisplay* display, XDrawable drawable, int interval);

// One pointer per function of the group table and of the GLX rows, all null at start.
#define READBACK_GLEXT_ROW(id, extension)
// A list entry with name N and type T becomes "inline T N = nullptr;". The inline keyword makes it
// one variable shared by all translation units, so a store by the registry is seen everywhere. The
// null is a constant initializer, in place before any constructor of a static object runs. The
// lists must be expanded before the #define lines further down: with those active, N would turn
// into ::glext::N and the declaration would not compile.
#define READBACK_GLEXT_FUNCTION(name, type) inline type name = nullptr;
// Row starts and row ends expand to nothing, since a variable does not depend on the extension it
// is listed under. The #undef lines after the two includes free all three macro names, so the same
// lists can be included again elsewhere with other definitions.
#define READBACK_GLEXT_ROW_END()
#include "glext/entry_points.inc"
#include "glext/glx_entry_points.inc"
#undef READBACK_GLEXT_ROW
#undef READBACK_GLEXT_FUNCTION
#undef READBACK_GLEXT_ROW_END

// The window-system extension-string functions, looked up and called by gathering only.
// wglGetExtensionsStringARB stays null on GLX. glx.h declares the library's own
// glXQueryExtensionsString, so this pointer has no #define: it is glext::glXQueryExtensionsString.
inline PFNWGLGETEXTENSIONSSTRINGARBPROC wglGetExtensionsStringARB = nullptr;
// No table row fills this pointer, because its result is needed before any row can be matched:
// windowSystemExtensionString() looks the function up, stores it here and calls it while names are
// still being gathered. It stays untouched when the platform in use brings its own
// windowSystemExtensions. Inside namespace glext the unqualified name finds this variable before
// the library's global function.
inline PFNGLXQUERYEXTENSIONSSTRINGPROC glXQueryExtensionsString = nullptr;

}  // namespace glext

// The plain function names. entry_points.cpp checks at compile time that every listed function
// has its line here and that the line names its own pointer.
// clang-format off
#define wglGetExtensionsStringARB ::glext::wglGetExtensionsStringARB
// The replacement contains the macro's own name, but the preprocessor does not expand a name again
// within its own expansion, so it stops after one step. The leading :: makes it resolve from any
// namespace. This pointer is stored only when "GLX_EXT_swap_control" is listed, and non-null is no
// proof of support, since glXGetProcAddressARB can answer non-null for any name.
#define glXSwapIntervalEXT ::glext::glXSwapIntervalEXT
// These macros have no parameter list, so they replace the bare word as well as a call: comparing
// the name with nullptr or taking its address reaches the pointer too. For the same reason, a
// local variable, struct member or method spelled like one of them fails to compile in any file
// that includes this header.
#define glGenFramebuffers ::glext::glGenFramebuffers
#define glDeleteFramebuffers ::glext::glDeleteFramebuffers
#define glBindFramebuffer ::glext::glBindFramebuffer
#define glCheckFramebufferStatus ::glext::glCheckFramebufferStatus
#define glGetFramebufferAttachmentParameteriv ::glext::glGetFramebufferAttachmentParameteriv
#define glGenerateMipmap ::glext::glGenerateMipmap
// Not among the pointers that framebufferEntryPointsLoaded() tests, and neither are
// glFramebufferTexture3D, glFramebufferTextureLayer, glIsFramebuffer and
// glRenderbufferStorageMultisample. A true result there says nothing about these five, so a new
// call to one of them needs that check extended.
#define glFramebufferTexture1D ::glext::glFramebufferTexture1D
#define glFramebufferTexture2D ::glext::glFramebufferTexture2D
#define glFramebufferTexture3D ::glext::glFramebufferTexture3D
#define glFramebufferTextureLayer ::glext::glFramebufferTextureLayer
#define glFramebufferRenderbuffer ::glext::glFramebufferRenderbuffer
#define glIsFramebuffer ::glext::glIsFramebuffer
#define glBlitFramebuffer ::glext::glBlitFramebuffer
#define glGenRenderbuffers ::glext::glGenRenderbuffers
#define glDeleteRenderbuffers ::glext::glDeleteRenderbuffers
#define glBindRenderbuffer ::glext::glBindRenderbuffer
#define glRenderbufferStorage ::glext::glRenderbufferStorage
#define glRenderbufferStorageMultisample ::glext::glRenderbufferStorageMultisample
#define glGetRenderbufferParameteriv ::glext::glGetRenderbufferParameteriv
#define glIsRenderbuffer ::glext::glIsRenderbuffer
// The ARB suffix belongs to the name: lookup is by exact spelling, and glSampleCoverage without it
// is a different function that has no pointer here.
#define glSampleCoverageARB ::glext::glSampleCoverageARB
#define glTexImage2DMultisample ::glext::glTexImage2DMultisample
#define glTexImage3DMultisample ::glext::glTexImage3DMultisample
#define glGetMultisamplefv ::glext::glGetMultisamplefv
#define glSampleMaski ::glext::glSampleMaski
// A system gl.h may declare this function itself. The macro is defined after that header has been
// included, so the declaration is left intact while later calls still go through the pointer.
#define glActiveTexture ::glext::glActiveTexture
#define glGenBuffers ::glext::glGenBuffers
#define glBindBuffer ::glext::glBindBuffer
#define glBufferData ::glext::glBufferData
// bufferEntryPointsLoaded() does not test this pointer, nor glGetBufferParameteriv; its true
// result covers only generating, binding, filling, deleting, mapping and unmapping.
#define glBufferSubData ::glext::glBufferSubData
#define glDeleteBuffers ::glext::glDeleteBuffers
#define glGetBufferParameteriv ::glext::glGetBufferParameteriv
#define glMapBuffer ::glext::glMapBuffer
#define glUnmapBuffer ::glext::glUnmapBuffer
// Pointers are stored one at a time as their row is walked, and a null result does not stop the
// walk. One shader function can therefore be null while its neighbours in the row are set, so a
// single non-null pointer does not vouch for the rest.
#define glAttachShader ::glext::glAttachShader
#define glCompileShader ::glext::glCompileShader
#define glCreateProgram ::glext::glCreateProgram
#define glCreateShader ::glext::glCreateShader
#define glDeleteProgram ::glext::glDeleteProgram
#define glDeleteShader ::glext::glDeleteShader
#define glDetachShader ::glext::glDetachShader
#define glGetActiveUniform ::glext::glGetActiveUniform
#define glGetAttachedShaders ::glext::glGetAttachedShaders
#define glGetProgramiv ::glext::glGetProgramiv
#define glGetProgramInfoLog ::glext::glGetProgramInfoLog
#define glGetShaderiv ::glext::glGetShaderiv
#define glGetShaderInfoLog ::glext::glGetShaderInfoLog
#define glGetShaderSource ::glext::glGetShaderSource
#define glGetUniformLocation ::glext::glGetUniformLocation
#define glGetUniformfv ::glext::glGetUniformfv
#define glGetUniformiv ::glext::glGetUniformiv
#define glLinkProgram ::glext::glLinkProgram
#define glShaderSource ::glext::glShaderSource
#define glUseProgram ::glext::glUseProgram
#define glUniform1f ::glext::glUniform1f
#define glUniform2f ::glext::glUniform2f
#define glUniform3f ::glext::glUniform3f
#define glUniform4f ::glext::glUniform4f
#define glUniform1i ::glext::glUniform1i
#define glUniform2i ::glext::glUniform2i
#define glUniform3i ::glext::glUniform3i
#define glUniform4i ::glext::glUniform4i
// The preprocessor matches whole identifiers, so the macro for glUniform1f leaves glUniform1fv
// alone, and the vector form needs a line and a pointer of its own.
#define glUniform1fv ::glext::glUniform1fv
#define glUniform2fv ::glext::glUniform2fv
#define glUniform3fv ::glext::glUniform3fv
#define glUniform4fv ::glext::glUniform4fv
#define glUniform1iv ::glext::glUniform1iv
#define glUniform2iv ::glext::glUniform2iv
#define glUniform3iv ::glext::glUniform3iv
#define glUniform4iv ::glext::glUniform4iv
#define glUniformMatrix2fv ::glext::glUniformMatrix2fv
#define glUniformMatrix3fv ::glext::glUniformMatrix3fv
#define glUniformMatrix4fv ::glext::glUniformMatrix4fv
#define glValidateProgram ::glext::glValidateProgram
#define glFenceSync ::glext::glFenceSync
#define glIsSync ::glext::glIsSync
#define glDeleteSync ::glext::glDeleteSync
#define glClientWaitSync ::glext::glClientWaitSync
#define glWaitSync ::glext::glWaitSync
#define glGetInteger64v ::glext::glGetInteger64v
#define glGetSynciv ::glext::glGetSynciv
#define glGenVertexArrays ::glext::glGenVertexArrays
#define glDeleteVertexArrays ::glext::glDeleteVertexArrays
#define glBindVertexArray ::glext::glBindVertexArray
#define glIsVertexArray ::glext::glIsVertexArray
#define glBindAttribLocation ::glext::glBindAttribLocation
#define glGetActiveAttrib ::glext::glGetActiveAttrib
#define glGetAttribLocation ::glext::glGetAttribLocation
#define glDisableVertexAttribArray ::glext::glDisableVertexAttribArray
#define glEnableVertexAttribArray ::glext::glEnableVertexAttribArray
#define glGetVertexAttribdv ::glext::glGetVertexAttribdv
#define glGetVertexAttribfv ::glext::glGetVertexAttribfv
#define glGetVertexAttribiv ::glext::glGetVertexAttribiv
#define glGetVertexAttribPointerv ::glext::glGetVertexAttribPointerv
#define glIsProgram ::glext::glIsProgram
#define glIsShader ::glext::glIsShader
#define glVertexAttrib1d ::glext::glVertexAttrib1d
#define glVertexAttrib1dv ::glext::glVertexAttrib1dv
#define glVertexAttrib1f ::glext::glVertexAttrib1f
#define glVertexAttrib1fv ::glext::glVertexAttrib1fv
#define glVertexAttrib1s ::glext::glVertexAttrib1s
#define glVertexAttrib1sv ::glext::glVertexAttrib1sv
#define glVertexAttrib2d ::glext::glVertexAttrib2d
#define glVertexAttrib2dv ::glext::glVertexAttrib2dv
#define glVertexAttrib2f ::glext::glVertexAttrib2f
#define glVertexAttrib2fv ::glext::glVertexAttrib2fv
#define glVertexAttrib2s ::glext::glVertexAttrib2s
#define glVertexAttrib2sv ::glext::glVertexAttrib2sv
#define glVertexAttrib3d ::glext::glVertexAttrib3d
#define glVertexAttrib3dv ::glext::glVertexAttrib3dv
#define glVertexAttrib3f ::glext::glVertexAttrib3f
#define glVertexAttrib3fv ::glext::glVertexAttrib3fv
#define glVertexAttrib3s ::glext::glVertexAttrib3s
#define glVertexAttrib3sv ::glext::glVertexAttrib3sv
// The N forms normalize integer input and the forms without it convert the plain value: a
// component of 255 arrives as 1.0 through glVertexAttrib4Nubv and as 255.0 through
// glVertexAttrib4ubv. Both take the same arguments, so a mix-up compiles.
#define glVertexAttrib4Nbv ::glext::glVertexAttrib4Nbv
#define glVertexAttrib4Niv ::glext::glVertexAttrib4Niv
#define glVertexAttrib4Nsv ::glext::glVertexAttrib4Nsv
#define glVertexAttrib4Nub ::glext::glVertexAttrib4Nub
#define glVertexAttrib4Nubv ::glext::glVertexAttrib4Nubv
#define glVertexAttrib4Nuiv ::glext::glVertexAttrib4Nuiv
#define glVertexAttrib4Nusv ::glext::glVertexAttrib4Nusv
#define glVertexAttrib4bv ::glext::glVertexAttrib4bv
#define glVertexAttrib4d ::glext::glVertexAttrib4d
#define glVertexAttrib4dv ::glext::glVertexAttrib4dv
#define glVertexAttrib4f ::glext::glVertexAttrib4f
#define glVertexAttrib4fv ::glext::glVertexAttrib4fv
#define glVertexAttrib4iv ::glext::glVertexAttrib4iv
#define glVertexAttrib4s ::glext::glVertexAttrib4s
#define glVertexAttrib4sv ::glext::glVertexAttrib4sv
#define glVertexAttrib4ubv ::glext::glVertexAttrib4ubv
#define glVertexAttrib4uiv ::glext::glVertexAttrib4uiv
#define glVertexAttrib4usv ::glext::glVertexAttrib4usv
#define glVertexAttribPointer ::glext::glVertexAttribPointer
#define glDebugMessageControl ::glext::glDebugMessageControl
#define glDebugMessageInsert ::glext::glDebugMessageInsert
#define glDebugMessageCallback ::glext::glDebugMessageCallback
#define glGetDebugMessageLog ::glext::glGetDebugMessageLog
#define glCreateTransformFeedbacks ::glext::glCreateTransformFeedbacks
#define glTransformFeedbackBufferBase ::glext::glTransformFeedbackBufferBase
#define glTransformFeedbackBufferRange ::glext::glTransformFeedbackBufferRange
#define glGetTransformFeedbackiv ::glext::glGetTransformFeedbackiv
// The underscore is part of the real name. Without it the word is glGetTransformFeedbackiv, a
// separate pointer whose signature lacks the index argument.
#define glGetTransformFeedbacki_v ::glext::glGetTransformFeedbacki_v
#define glGetTransformFeedbacki64_v ::glext::glGetTransformFeedbacki64_v
// The functions that take an object name instead of using the bound object have pointers of their
// own. bufferEntryPointsLoaded() tests glGenBuffers and its companions, not this one or the
// glNamedBuffer functions.
#define glCreateBuffers ::glext::glCreateBuffers
#define glNamedBufferStorage ::glext::glNamedBufferStorage
#define glNamedBufferData ::glext::glNamedBufferData
#define glNamedBufferSubData ::glext::glNamedBufferSubData
#define glCopyNamedBufferSubData ::glext::glCopyNamedBufferSubData
#define glClearNamedBufferData ::glext::glClearNamedBufferData
#define glClearNamedBufferSubData ::glext::glClearNamedBufferSubData
#define glMapNamedBuffer ::glext::glMapNamedBuffer
#define glMapNamedBufferRange ::glext::glMapNamedBufferRange
#define glUnmapNamedBuffer ::glext::glUnmapNamedBuffer
#define glFlushMappedNamedBufferRange ::glext::glFlushMappedNamedBufferRange
#define glGetNamedBufferParameteriv ::glext::glGetNamedBufferParameteriv
#define glGetNamedBufferParameteri64v ::glext::glGetNamedBufferParameteri64v
#define glGetNamedBufferPointerv ::glext::glGetNamedBufferPointerv
#define glGetNamedBufferSubData ::glext::glGetNamedBufferSubData
// Likewise outside framebufferEntryPointsLoaded(), which tests the bind-based framebuffer
// functions only.
#define glCreateFramebuffers ::glext::glCreateFramebuffers
#define glNamedFramebufferRenderbuffer ::glext::glNamedFramebufferRenderbuffer
#define glNamedFramebufferParameteri ::glext::glNamedFramebufferParameteri
#define glNamedFramebufferTexture ::glext::glNamedFramebufferTexture
#define glNamedFramebufferTextureLayer ::glext::glNamedFramebufferTextureLayer
#define glNamedFramebufferDrawBuffer ::glext::glNamedFramebufferDrawBuffer
#define glNamedFramebufferDrawBuffers ::glext::glNamedFramebufferDrawBuffers
#define glNamedFramebufferReadBuffer ::glext::glNamedFramebufferReadBuffer
#define glInvalidateNamedFramebufferData ::glext::glInvalidateNamedFramebufferData
#define glInvalidateNamedFramebufferSubData ::glext::glInvalidateNamedFramebufferSubData
#define glClearNamedFramebufferiv ::glext::glClearNamedFramebufferiv
#define glClearNamedFramebufferuiv ::glext::glClearNamedFramebufferuiv
#define glClearNamedFramebufferfv ::glext::glClearNamedFramebufferfv
#define glClearNamedFramebufferfi ::glext::glClearNamedFramebufferfi
#define glBlitNamedFramebuffer ::glext::glBlitNamedFramebuffer
#define glCheckNamedFramebufferStatus ::glext::glCheckNamedFramebufferStatus
#define glGetNamedFramebufferParameteriv ::glext::glGetNamedFramebufferParameteriv
#define glGetNamedFramebufferAttachmentParameteriv ::glext::glGetNamedFramebufferAttachmentParameteriv
#define glCreateRenderbuffers ::glext::glCreateRenderbuffers
#define glNamedRenderbufferStorage ::glext::glNamedRenderbufferStorage
#define glNamedRenderbufferStorageMultisample ::glext::glNamedRenderbufferStorageMultisample
#define glGetNamedRenderbufferParameteriv ::glext::glGetNamedRenderbufferParameteriv
#define glCreateTextures ::glext::glCreateTextures
#define glTextureBuffer ::glext::glTextureBuffer
#define glTextureBufferRange ::glext::glTextureBufferRange
#define glTextureStorage1D ::glext::glTextureStorage1D
#define glTextureStorage2D ::glext::glTextureStorage2D
#define glTextureStorage3D ::glext::glTextureStorage3D
#define glTextureStorage2DMultisample ::glext::glTextureStorage2DMultisample
#define glTextureStorage3DMultisample ::glext::glTextureStorage3DMultisample
#define glTextureSubImage1D ::glext::glTextureSubImage1D
#define glTextureSubImage2D ::glext::glTextureSubImage2D
#define glTextureSubImage3D ::glext::glTextureSubImage3D
#define glCompressedTextureSubImage1D ::glext::glCompressedTextureSubImage1D
#define glCompressedTextureSubImage2D ::glext::glCompressedTextureSubImage2D
#define glCompressedTextureSubImage3D ::glext::glCompressedTextureSubImage3D
#define glCopyTextureSubImage1D ::glext::glCopyTextureSubImage1D
#define glCopyTextureSubImage2D ::glext::glCopyTextureSubImage2D
#define glCopyTextureSubImage3D ::glext::glCopyTextureSubImage3D
#define glTextureParameterf ::glext::glTextureParameterf
#define glTextureParameterfv ::glext::glTextureParameterfv
#define glTextureParameteri ::glext::glTextureParameteri
#define glTextureParameterIiv ::glext::glTextureParameterIiv
#define glTextureParameterIuiv ::glext::glTextureParameterIuiv
#define glTextureParameteriv ::glext::glTextureParameteriv
#define glGenerateTextureMipmap ::glext::glGenerateTextureMipmap
#define glBindTextureUnit ::glext::glBindTextureUnit
#define glGetTextureImage ::glext::glGetTextureImage
#define glGetCompressedTextureImage ::glext::glGetCompressedTextureImage
#define glGetTextureLevelParameterfv ::glext::glGetTextureLevelParameterfv
#define glGetTextureLevelParameteriv ::glext::glGetTextureLevelParameteriv
#define glGetTextureParameterfv ::glext::glGetTextureParameterfv
#define glGetTextureParameterIiv ::glext::glGetTextureParameterIiv
#define glGetTextureParameterIuiv ::glext::glGetTextureParameterIuiv
#define glGetTextureParameteriv ::glext::glGetTextureParameteriv
#define glCreateVertexArrays ::glext::glCreateVertexArrays
#define glDisableVertexArrayAttrib ::glext::glDisableVertexArrayAttrib
#define glEnableVertexArrayAttrib ::glext::glEnableVertexArrayAttrib
#define glVertexArrayElementBuffer ::glext::glVertexArrayElementBuffer
#define glVertexArrayVertexBuffer ::glext::glVertexArrayVertexBuffer
#define glVertexArrayVertexBuffers ::glext::glVertexArrayVertexBuffers
#define glVertexArrayAttribBinding ::glext::glVertexArrayAttribBinding
#define glVertexArrayAttribFormat ::glext::glVertexArrayAttribFormat
// Has the same parameter list as glVertexArrayAttribLFormat, so exchanging the two compiles.
// glVertexArrayAttribFormat differs by an extra normalized flag.
#define glVertexArrayAttribIFormat ::glext::glVertexArrayAttribIFormat
#define glVertexArrayAttribLFormat ::glext::glVertexArrayAttribLFormat
#define glVertexArrayBindingDivisor ::glext::glVertexArrayBindingDivisor
#define glGetVertexArrayiv ::glext::glGetVertexArrayiv
#define glGetVertexArrayIndexediv ::glext::glGetVertexArrayIndexediv
// Spelled "64iv" here, but "i64v" in glGetNamedBufferParameteri64v. The spelling has to be exact,
// and on GLX a wrong one may not show up as null, because made-up names can get an address too.
#define glGetVertexArrayIndexed64iv ::glext::glGetVertexArrayIndexed64iv
#define glCreateSamplers ::glext::glCreateSamplers
#define glCreateProgramPipelines ::glext::glCreateProgramPipelines
#define glCreateQueries ::glext::glCreateQueries
#define glGetQueryBufferObjectiv ::glext::glGetQueryBufferObjectiv
#define glGetQueryBufferObjectuiv ::glext::glGetQueryBufferObjectuiv
#define glGetQueryBufferObjecti64v ::glext::glGetQueryBufferObjecti64v
#define glGetQueryBufferObjectui64v ::glext::glGetQueryBufferObjectui64v
#define glDrawArraysInstanced ::glext::glDrawArraysInstanced
#define glDrawElementsInstanced ::glext::glDrawElementsInstanced
// The divisor counts instances per attribute element: 0 advances per vertex, 1 per instance, and
// with 2 a draw of 6 instances reads 3 elements.
#define glVertexAttribDivisor ::glext::glVertexAttribDivisor
// The WGL names are defined in every build, since their types above need no Windows header. A
// pointer whose row is not listed by the context stays null.
#define wglGetPixelFormatAttribivARB ::glext::wglGetPixelFormatAttribivARB
#define wglGetPixelFormatAttribfvARB ::glext::wglGetPixelFormatAttribfvARB
#define wglChoosePixelFormatARB ::glext::wglChoosePixelFormatARB
// Filling this pointer already takes a current context, because a registry built without one has
// no names and loads no rows. A first context must therefore exist before this function can create
// another.
#define wglCreateContextAttribsARB ::glext::wglCreateContextAttribsARB
// Takes the interval alone and acts on the current context, whereas glXSwapIntervalEXT is handed a
// display and a drawable. It also returns a WglBool, while the GLX function returns nothing.
#define wglSwapIntervalEXT ::glext::wglSwapIntervalEXT
#define wglGetSwapIntervalEXT ::glext::wglGetSwapIntervalEXT
// clang-format on
