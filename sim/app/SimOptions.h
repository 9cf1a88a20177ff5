#pragma once

// What harborly-sim is told on its command line: the scenarios of the simulated Mac, real outputs
// in place of its tools' answers, the time scale, and the script mode.

#include "ToolOverrides.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the Mac of the scenarios starts on, and so which script shows it without a person there.
enum class SimStart {
    fresh, // the wizard's first screen, and the fresh Mac's walkthrough passes
    wizard, // the wizard's first screen, but the walkthrough would fail
    mainWindow, // past the wizard: the main window
};

struct SimOptions {
    QStringList scenarios; // in the order given, each once
    QString latestTag; // what the release route offers; empty: the scenarios' own choice
    std::optional<int> releaseStatus; // the release route answers so, with releaseBody's bytes
    QString releaseBody; // absolute
    QStringList releaseHeaders; // "NAME: VALUE", added to every answer of the release route
    QList<ToolOverride> overrides; // the last one given last
    double timeScale = 1;
    QString script; // absolute; empty: the window, for a person
    QString shots; // absolute; empty: the script's own choice
    QString pictures; // absolute; set: unless given, the script is the scenarios' pictureScript
    std::optional<double> quitAfter; // seconds of real time after the window is up
    QStringList runTools; // "TOOL ARG..." to run on the simulated Mac instead of the application
    bool describe = false; // print what the simulated Mac is, instead of the application
    bool help = false;

    bool has(const QString &scenario) const { return scenarios.contains(scenario); }
    // The latest of the scenarios' starts.
    SimStart start() const;
    // The built-in script that shows a Mac starting so: its resource path.
    static QString pictureScript(SimStart start);

    // Empty when the arguments (without the program's name) make sense, else why not. A relative
    // file is taken from the current folder.
    QString parse(const QStringList &arguments);

    static QString helpText();
    // The tools an override or --run-tool may name, by bare name.
    static const QStringList &toolNames();
    static const QStringList &scenarioNames();
};
