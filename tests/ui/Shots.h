#pragma once

// The screenshot program's shared parts: where pictures go and what failed. Each area of the
// views draws its own shots in a file of its own (shots_<area>.cpp).

#include "UiScene.h"
#include "commands/OperationRunner.h"

#include <QDir>
#include <QQmlProperty>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <functional>

struct Shots {
    QString root; // screenshots/ in the build folder
    QString area; // the subfolder of the area being drawn
    QString appearance; // "light" or "dark"
    bool privateNetwork = false; // ports may be held, and the stand-in may take 127.0.0.1:53
    QStringList written;
    QStringList failed;

    void wait(const QString &name, const std::function<bool()> &ready, int ms = 10000)
    {
        if (!QTest::qWaitFor(ready, ms))
            failed << area + QLatin1Char('/') + name + QStringLiteral(": never got ready");
    }

    // Waits until the scene shows what it comes to by itself: what was posted handled, a frame
    // drawn (a canvas paints only once it has one), every canvas ready and every behaviour's
    // animation (a switch sliding, a spinner fading in) at its end.
    void still(const QString &name, UiScene &scene)
    {
        QCoreApplication::processEvents();
        scene.window()->grabWindow();
        wait(name, [&] { return settled(scene.window()->contentItem()); });
    }
    static bool settled(QQuickItem *item)
    {
        return UiScene::sliding(item).isEmpty() && drawn(item);
    }
    static bool drawn(QQuickItem *item)
    {
        if (item->inherits("QQuickCanvasItem") && UiScene::shown(item) &&
            !item->property("available").toBool())
            return false;
        const QList<QQuickItem *> children = item->childItems();
        return std::all_of(children.begin(), children.end(), drawn);
    }
    // Waits until the scene shows the last line `runner` holds (its log hands lines on in
    // batches), then until it is still.
    void stillWithLog(const QString &name, UiScene &scene, const OperationRunner &runner)
    {
        wait(name, [&] { return scene.shows(runner.tail(1).value(0)); });
        still(name, scene);
    }

    // screenshots/<area>/<name>-<appearance>.png; the window first made as high as the view
    // wants, unless `fitHeight` is false.
    void save(const QString &name, UiScene &scene, bool fitHeight = true)
    {
        if (!scene.error().isEmpty()) {
            failed << area + QLatin1Char('/') + name + QStringLiteral(": ") + scene.error();
            return;
        }
        const QString folder = root + QLatin1Char('/') + area;
        QDir().mkpath(folder);
        const QString file = folder + QLatin1Char('/') + name + QLatin1Char('-') + appearance +
            QStringLiteral(".png");
        if (scene.picture(fitHeight).save(file))
            written << file;
        else
            failed << file;
    }
};

// The width of a step screen's content at the main window's minimum size: 860 less the
// 250-point step list and its divider.
constexpr int screenWidth = 609;

// One function per area, each in its own file.
void componentShots(Shots &shots); // screens.cpp: the common components
void setupScreenShots(Shots &shots); // Welcome, Checks, Install, Done
void piholeScreenShots(Shots &shots); // Pi-hole, Blocking
void dnsScreenShots(Shots &shots); // DNS, Browser
void windowShots(Shots &shots); // root view, wizard frame, banner, notice, settings
void dashboardShots(Shots &shots); // dashboard and logs
