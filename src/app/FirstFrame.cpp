#include "FirstFrame.h"

#include <QCoreApplication>
#include <QQuickWindow>

void quitAfterFirstFrame(QQuickWindow &window, std::FILE *out)
{
    // Where Qt Quick renders on a thread of its own, frameSwapped comes from there: the window
    // as context queues the handler onto the window's thread.
    const auto once = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window, out] {
        std::fprintf(out, "Harborly drew its first frame (%dx%d)\n", window.width(),
                     window.height());
        std::fflush(out);
        // exit(), not quit(): a quit asks first while an operation runs.
        QCoreApplication::exit(0);
    }, once);
}
