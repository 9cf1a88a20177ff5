/*
 * Counts the stretches held; only the destructor that brings the count to 0 emits ended(), so
 * overlapping stretches signal once.
 */
#include "CriticalStretch.h"

namespace {
int held = 0;
}

CriticalStretch::CriticalStretch() { ++held; }

CriticalStretch::~CriticalStretch()
{
    if (--held == 0)
        emit watch().ended();
}

bool CriticalStretch::active() { return held > 0; }

CriticalStretchWatch &CriticalStretch::watch()
{
    static CriticalStretchWatch instance;
    return instance;
}
