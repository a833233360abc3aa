// Loading a plugin's binary and finding a symbol in it, on Linux and Windows.
#ifndef TRIEQ_TESTS_PLUGINS_MODULE_H
#define TRIEQ_TESTS_PLUGINS_MODULE_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <cstdio>

namespace plugin_test {

class Module {
 public:
  explicit Module(const char* path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path);
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (handle_ == nullptr) std::fprintf(stderr, "cannot load %s\n", path);
  }
  ~Module() {
#if defined(_WIN32)
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_ != nullptr) dlclose(handle_);
#endif
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  void* Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace plugin_test

#endif
