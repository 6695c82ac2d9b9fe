// Which system the program is built for, for the texts that name its places
// and for what the system offers.
#pragma once

#if defined(_WIN32)
inline constexpr bool windowsBuild = true;
#else
inline constexpr bool windowsBuild = false;
#endif

// WebAssembly built without threads can start none: its runs write their
// buffers themselves.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool threadsAvailable = false;
#else
inline constexpr bool threadsAvailable = true;
#endif
