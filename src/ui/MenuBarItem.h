#pragma once

#include "model/Status.h"

#include <QAction>
#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class AppModel;

// The status item in the menu bar (the system tray elsewhere): a coloured dot and its menu, both
// following the model. While it is shown, closing the main window leaves Harborly running.
class MenuBarItem : public QObject {
    Q_OBJECT
public:
    explicit MenuBarItem(AppModel &model, QObject *parent = nullptr);

    // A 16 x 16 point image drawn at 16 and 32 pixels: a circle of 12 points, inset 2 points on
    // every side. Never a mask (a template image on macOS): it keeps its colour in any menu bar.
    static QIcon dot(const QColor &color);
    static QIcon dot(MenuIcon icon) { return dot(color(icon)); }
    // macOS's system colours, fixed: green, orange, red, grey, grey.
    static QColor color(MenuIcon icon);
    // "green", "orange", "red" or "grey".
    static QString colourName(MenuIcon icon);
    static QColor systemGrey() { return QColor(142, 142, 147); }

    // What the dot shows now, as a script reads it.
    MenuIcon shownIcon() const { return m_shown; }
    QString dotColourName() const { return colourName(m_shown); }

    QSystemTrayIcon &trayIcon() { return m_tray; }
    QMenu &menu() { return m_menu; }
    // The menu's items top to bottom, separators included; the one with this text, or null.
    QList<QAction *> actions() const { return m_menu.actions(); }
    QAction *action(const QString &text) const;

signals:
    void openWindowRequested();

private:
    // The titles and enabled states from the model's fields.
    void update();
    // Connects an item that does nothing while a modal window (an alert, a file panel) is open:
    // a menu-bar item still takes clicks then.
    void onTriggered(QAction *action, std::function<void()> handler);

    AppModel &m_model;
    QMenu m_menu;
    QSystemTrayIcon m_tray;
    QAction *m_status;
    QAction *m_dashboard;
    QAction *m_pause;
    QAction *m_startStop;
    MenuIcon m_shown = MenuIcon::checking;
};
