// Stand-in for the macOS SDK header of the same name, for checking Mac sources on other systems.
#pragma once

#include <stddef.h>

extern "C" int sysctlbyname(const char *, void *, size_t *, void *, size_t);
