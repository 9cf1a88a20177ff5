#pragma once

#include <QObject>

// Says when the last critical stretch held has ended.
class CriticalStretchWatch : public QObject {
    Q_OBJECT
signals:
    void ended();
};

// Work that Harborly must not quit in the middle of: a QProcess destroyed at quit kills its
// child, and cutting some children off halfway leaves the Mac worse off than either end (the
// container removed and not yet made again; the administrator prompt and the DNS change behind
// it). Held for the length of such a stretch; quitting waits until none is held. Main thread only.
class CriticalStretch {
public:
    CriticalStretch();
    ~CriticalStretch();
    CriticalStretch(const CriticalStretch &) = delete;
    CriticalStretch &operator=(const CriticalStretch &) = delete;

    static bool active();
    static CriticalStretchWatch &watch();
};
