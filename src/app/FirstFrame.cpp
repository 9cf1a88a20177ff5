#include "FirstFrame.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <cstdio>

void printLine(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void quitAfterFirstFrame(QQuickWindow &window, std::function<void(const QString &line)> say)
{
    // Where Qt Quick renders on a thread of its own, frameSwapped comes from there: the window
    // as context queues the handler onto the window's thread.
    const auto once = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window,
                     [&window, say = std::move(say)] {
                         say(QStringLiteral("Harborly drew its first frame (%1x%2)")
                                 .arg(window.width())
                                 .arg(window.height()));
                         // exit(), not quit(): a quit asks first while an operation runs.
                         QCoreApplication::exit(0);
                     },
                     once);
    // A window already shown may have drawn before this: ask for one more frame.
    window.update();
}
