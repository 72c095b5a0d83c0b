#pragma once

// Export macro of the Pelicast library (the phone-mirroring RTMP receiver).
#if defined(_WIN32)
#if defined(PELICAST_BUILDING)
#define PELICAST_API __declspec(dllexport)
#else
#define PELICAST_API __declspec(dllimport)
#endif
#else
#define PELICAST_API __attribute__((visibility("default")))
#endif
