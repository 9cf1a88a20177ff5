#include "FirstFrame.h"
#include "TestMain.h"

#include <QGuiApplication>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QtTest>

#include <atomic>

class TestFirstFrame : public QObject {
    Q_OBJECT
private slots:
    // The loop ends with status 0 once a frame has been drawn, not before, and says so with the
    // window's size.
    void endsAfterAFrame()
    {
        QQuickWindow window;
        window.setColor(Qt::darkCyan);
        window.resize(120, 80);
        // Counted where the frame is swapped, whichever thread that is.
        std::atomic<int> frames = 0;
        connect(&window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; },
                Qt::DirectConnection);
        QStringList said;
        int framesWhenSaid = -1;
        quitAfterFirstFrame(window, [&](const QString &line) {
            said << line;
            framesWhenSaid = frames;
        });
        window.show();

        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(said, QStringList{QStringLiteral("Harborly drew its first frame (120x80)")});
        QVERIFY2(framesWhenSaid >= 1, "it quit before a frame was drawn");
    }
};

HARBORLY_TEST_MAIN(QGuiApplication, TestFirstFrame)
#include "test_firstframe.moc"
