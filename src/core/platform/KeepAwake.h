#pragma once

#include "platform/Platform.h"
#include "platform/mac/MacServices.h"

// While it lives, macOS does not put Harborly to App Nap, which would let a 15-second wait
// run for minutes while the window is closed. Nothing elsewhere.
class KeepAwake {
public:
    explicit KeepAwake(const char *reason)
    {
        if constexpr (Platform::mac)
            m_token = MacServices::beginActivity(reason);
        else
            static_cast<void>(reason);
    }
    ~KeepAwake()
    {
        if constexpr (Platform::mac)
            MacServices::endActivity(m_token);
    }
    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;

private:
    void *m_token = nullptr;
};
