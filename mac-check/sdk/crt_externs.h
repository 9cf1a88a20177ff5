// Stand-in for the macOS SDK header of the same name, for checking Mac sources on other systems.
#pragma once

extern "C" char ***_NSGetEnviron(void);
