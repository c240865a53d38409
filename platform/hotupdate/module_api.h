#pragma once
// What a game code module exports. A module is a shared library linked against the engine
// layer; its entry point registers its component types with engine::ComponentRegistry and
// starts nothing by itself:
//
//   extern "C" int QuorvModuleMain(const QuorvModuleContext* context) {
//       engine::ComponentRegistry::Instance().Register<MyComponent>("MyComponent");
//       return 0;   // non-zero: the load fails with this code
//   }
#include <cstdint>

#define QUORV_MODULE_ABI 1

extern "C" {
struct QuorvModuleContext {
    std::uint32_t abiVersion;   // QUORV_MODULE_ABI of the loading client
    const char* moduleName;     // the name the client loads it under
};
typedef int (*QuorvModuleMainFn)(const QuorvModuleContext* context);
}
