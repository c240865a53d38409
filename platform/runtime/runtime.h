#pragma once
// The program's long-lived services, made in order by one object that a program's main (or a
// test program's) makes before anything uses them, and ended in reverse when it goes:
//
//   I/O engine       net::Engine            the one libcurl thread every transfer runs on
//   worker pool      assets (internal)      file work off the main thread
//   transfer engine  assets (internal)      fetches and downloads, on the I/O thread and workers
//   web transport    net::WebTransport      web requests on the I/O thread
//   render pipeline  render::RenderPipeline the GPU backend, renderers and the frame
//
//   int main() {
//       runtime::Runtime runtime;   // first: everything made after it ends before it
//       engine::Player player;
//       ...
//   }
//
// This layer sits above net, assets and render, and nothing below it knows of it: each
// service notes itself while it lives, so its own layer reaches it through its Instance()
// accessor. With no runtime those accessors throw std::logic_error naming the service. No
// default runtime is made on first use: it would be a static again, ended in whatever order
// the statics die, which is the fault this object removes. What only ends work (a request
// disposed, a download cancelled, a texture handle released after the end, from an owner that
// outlived the runtime) does nothing then, since nothing of it runs any more.
//
// One runtime at a time (a second one throws std::logic_error); another may follow an ended
// one. Made and ended on the main thread.
#include <memory>

namespace runtime {

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

}  // namespace runtime
