#pragma once

// One QML snippet shown in a window of its own, offscreen, for the view tests and the
// screenshots. The snippet sees QtQuick, QtQuick.Controls, QtQuick.Layouts and Harborly; its
// root item fills the window.

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class UiScene {
public:
    explicit UiScene(const QString &qml, const QVariantMap &properties = {},
                     QSize size = QSize(560, 420),
                     const QPalette &palette = QGuiApplication::palette());
    ~UiScene();
    UiScene(const UiScene &) = delete;
    UiScene &operator=(const UiScene &) = delete;

    // Empty once the snippet is up and its window exposed, else why not.
    QString error() const { return m_error; }
    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *root() const { return m_root; }
    QVariant eval(const QString &expression) const;

    // What a user sees: items shown (themselves and all their parents visible and opaque).
    static bool shown(const QQuickItem *item);
    QList<QQuickItem *> shownItems(const std::function<bool(QQuickItem *)> &which) const;
    // The shown item whose text is exactly `text`, or null; a visible button counts by its title.
    QQuickItem *shownText(const QString &text) const;
    bool shows(const QString &text) const { return shownText(text) != nullptr; }
    // The shown buttons' titles, top to bottom, then left to right.
    QStringList buttons() const;
    QQuickItem *button(const QString &title) const;

    // Waits until the layouts have placed everything.
    void settle() const;
    // What the window shows; first made as high as the root wants, if asked to.
    QImage picture(bool fitHeight);
    void click(QQuickItem *item);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The items that take the focus one after another on Tab, from the first, once round.
    QList<QQuickItem *> tabChain();
    // Focus where the next Tab goes to the first control.
    void focusStart();

    // The items under `item` (itself included) that an animation is still moving toward the
    // value a Behavior was given, by class name.
    static QStringList sliding(QQuickItem *item);
    static bool isButton(const QQuickItem *item);
    static bool isText(const QQuickItem *item);
    // A part of a button, such as its title.
    static bool insideButton(const QQuickItem *item);
    // The name a screen reader reads.
    static QString accessibleName(QQuickItem *item);

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_root = nullptr;
    QString m_error;
};

// The application palette for one appearance.
QPalette lightPalette();
QPalette darkPalette();

// The texts and buttons of `items` that reach past `right` or past their own box (text that
// neither wraps nor elides), and the texts that wrap a lone character onto a line of its own,
// by their first words.
QStringList sticksOut(const QList<QQuickItem *> &items, double right);
// The same for the scene's shown items.
QStringList sticksOut(const UiScene &scene, double right);
// What lies under an item: the window's colour with every filled rectangle above it laid on.
QColor backgroundOf(const QQuickItem *item, const QColor &window);

// Texts outside buttons whose contrast on what lies under them is below 4.5, with the ratio.
QStringList poorContrast(const QList<QQuickItem *> &texts, const QColor &window);

// WCAG contrast ratio of a colour drawn over a background (the colour's alpha blended in).
double contrast(const QColor &ink, const QColor &background);
