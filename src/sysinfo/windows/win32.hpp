// The Windows headers as every part of the facility includes them: without their rarely used
// parts and without the min and max macros that clash with std::min, winsock2 before windows
// as the network calls need.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
