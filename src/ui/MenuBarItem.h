#pragma once

#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

// The status item in the menu bar (the system tray elsewhere): a coloured dot and its menu.
// While it is shown, closing the main window leaves Harborly running.
class MenuBarItem : public QObject {
    Q_OBJECT
public:
    explicit MenuBarItem(QObject *parent = nullptr);

    // A 16 x 16 point image, drawn at whatever pixel density it is asked for: a circle of
    // 12 points, inset 2 points on every side. Never a template image: it keeps its colour.
    static QIcon dot(const QColor &color);
    // macOS's system grey, the colour of the dot until Pi-hole's state is known.
    static QColor systemGrey() { return QColor(142, 142, 147); }

    QSystemTrayIcon &trayIcon() { return m_tray; }
    QMenu &menu() { return m_menu; }

private:
    QMenu m_menu;
    QSystemTrayIcon m_tray;
};
