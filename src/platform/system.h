// Which system the program is built for, for the texts that name its places.
#pragma once

#if defined(_WIN32)
inline constexpr bool windowsBuild = true;
#else
inline constexpr bool windowsBuild = false;
#endif
