#pragma once

// What a script sees of the application and how it acts on it: the texts and controls of the
// windows (sheets included), of open alerts and file panels, and of the menu-bar item's menu.

#include <QAction>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>

class HarborlyApp;
class QAbstractButton;

struct Seen {
    enum class Control { none, button, checkable, field, picker, action };

    QString place; // "window \"Harborly\"", "sheet", "alert", "panel \"...\"", "menu"
    QString text;
    Control control = Control::none;
    bool enabled = true;
    bool checked = false;
    // Texts a control draws besides its title, such as a switch's own label lines.
    QStringList drawn;
    // Other names a user knows the control by: its placeholder, its accessible name.
    QStringList names;
    QPointer<QQuickItem> item;
    QPointer<QAbstractButton> button;
    QPointer<QAction> action;
    int surface = 0; // which window or dialog, in the order of look()
    QRectF rect; // in its window or dialog

    bool windowControl() const { return control != Control::none && control != Control::action; }
    // Whether `part` is part of a text this shows.
    bool shows(const QString &part) const;
    // One line of a failure report.
    QString describe() const;
};

namespace ScriptScreen {

// Everything visible now, in reading order: the main window first, then the other windows,
// the open dialogs, and last the menu (when there is an application).
QList<Seen> look(HarborlyApp *app);

// The controls of that kind (any window control when none) whose text or other name is
// `label`, or that a visible text equal to `label` labels: the nearest control beside it on
// the same row, or under it.
QList<Seen> labelled(const QList<Seen> &seen, const QString &label,
                     const QList<Seen::Control> &kinds);

// A user's click in the middle of the control, scrolled into view first.
void click(const Seen &control);
// Replaces a field's content as typing would, so that the field reports a user's edit.
void type(const Seen &field, const QString &text);
// Presses and releases the key of that name (scriptKeys()) in the window that has the focus,
// its shortcuts first as a keyboard's key reaches them; empty, or why it could not.
QString key(const QString &name);

// The windows with their sheets, and the open dialogs over the main window, in one picture.
QImage picture(HarborlyApp *app);

} // namespace ScriptScreen
