// Windows load and unload notifications: the library has nothing to set up.
#if defined(_WIN32)
#include <windows.h>

// The loader finds the entry by name; windows.h does not declare it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
