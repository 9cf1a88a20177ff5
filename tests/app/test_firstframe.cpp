#include "FirstFrame.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

class TestFirstFrame : public QObject {
    Q_OBJECT
private slots:
    // The loop ends with status 0 once a frame has been drawn, not before, and says so with the
    // window's size.
    void endsAfterTheFirstFrame()
    {
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> out(std::tmpfile(), &std::fclose);
        QVERIFY(out);
        QQuickWindow window;
        window.setColor(Qt::darkCyan);
        window.resize(120, 80);
        // Counted where the frame is swapped, whichever thread that is.
        std::atomic<int> frames = 0;
        connect(&window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; },
                Qt::DirectConnection);

        quitAfterFirstFrame(window, out.get());
        window.show();
        QCOMPARE(QCoreApplication::exec(), 0);

        QVERIFY(frames >= 1);
        std::rewind(out.get());
        char line[128] = {};
        QVERIFY(std::fgets(line, sizeof line, out.get()));
        QCOMPARE(QByteArray(line), QByteArray("Harborly drew its first frame (120x80)\n"));
    }
};

QTEST_MAIN(TestFirstFrame)
#include "test_firstframe.moc"
