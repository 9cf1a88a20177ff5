#pragma once

// The main window's scenes for its tests and screenshots, and the checks they share. Kept apart
// from the tests' own files because moc cannot read raw string literals.

#include "UiScene.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace WindowScenes {
// The main window's content on `model`.
QString rootView();
// The main window's content and, beside it, the settings window, both on `model`.
QString rootAndSettingsWindow();
// The settings screen alone on `model`.
QString settingsView();
} // namespace WindowScenes

// The item named `name` in `root` or below it in the item tree (delegates included).
QQuickItem *findItem(QQuickItem *root, const QString &name);
// The items shown in `root` and below it (those of another window included).
QList<QQuickItem *> shownUnder(QQuickItem *root, const std::function<bool(QQuickItem *)> &which);
