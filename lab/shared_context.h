// A second OpenGL context in the current context's share group, for a readback thread: made on
// the thread whose context is current, made current on the worker, destroyed on the first
// thread again. Textures, buffers and fences are shared between the two; framebuffers are not,
// so the worker makes its own around the shared texture. GLX for now: the worker's context is
// current on the window's drawable, never drawn to, and Xlib must be made thread-safe before
// its first call.
//     prepareForReadbackThreads();             // before the window is opened
//     std::unique_ptr<SharedContext> shared = SharedContext::create();
//     worker: shared->makeCurrent(); ... shared->release();
#pragma once

#include <memory>
#include <string>

// XInitThreads, so the readback thread's GLX calls may share the window's display connection.
void prepareForReadbackThreads();

// Empty when a shared context can be made for the current one; otherwise what is missing.
std::string sharedContextMissing();

class SharedContext {
  public:
    // Null when there is no current GLX context or the driver refuses a shared one.
    static std::unique_ptr<SharedContext> create();
    ~SharedContext();
    SharedContext(const SharedContext&) = delete;
    SharedContext& operator=(const SharedContext&) = delete;

    // On the worker thread: true once the shared context is current there.
    bool makeCurrent();
    // On the worker thread: nothing current there any more.
    void release();

  private:
    struct Handles;
    explicit SharedContext(std::unique_ptr<Handles> made);
    std::unique_ptr<Handles> handles;
};
