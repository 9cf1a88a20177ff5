#include "platform/mac/MacHost.h"

#include <crt_externs.h>
#include <sys/sysctl.h>

namespace MacHost {

bool isAppleSilicon()
{
    int value = 0;
    size_t size = sizeof value;
    return sysctlbyname("hw.optional.arm64", &value, &size, nullptr, 0) == 0 && value == 1;
}

char **environment() { return *_NSGetEnviron(); }

} // namespace MacHost
