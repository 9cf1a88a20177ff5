/*
 * Turns what the application shows into a flat list of Seen entries and acts on an entry with
 * input of its own making. look() goes through the windows with Walk, then the dialogs with
 * lookAtDialog(), then the menu-bar actions, and gives each of these surfaces a number. labelled()
 * picks controls from such a list by their own text or by a label nearby, and click() and type()
 * take an entry from it. An entry describes the moment of the look, so it should be used before
 * the event loop runs on. picture() draws the same windows and dialogs into one image.
 */
#include "ScriptScreen.h"

#include "HarborlyApp.h"
#include "ScriptParser.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtTest/qtestkeyboard.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

using Control = Seen::Control;

// Qt's own dialogs mark their shortcut letters with "&".
QString withoutMnemonics(QString text)
{
    // A doubled "&&" stands for a real ampersand, so it is parked on a control character while the
    // single ones are removed: "&Save && close" becomes "Save & close".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

QList<QQuickWindow *> windows(HarborlyApp *app)
{
    // The main window goes first, so its texts lead the list and picture() places the dialogs over
    // it. contains() keeps it from being added twice.
    QList<QQuickWindow *> found;
    if (app && app->mainWindow() && app->mainWindow()->isVisible())
        found << app->mainWindow();
    const auto all = QGuiApplication::topLevelWindows();
    for (QWindow *window : all)
        if (auto *quick = qobject_cast<QQuickWindow *>(window);
            quick && quick->isVisible() && !found.contains(quick))
            found << quick;
    return found;
}

// Widget dialogs only; the sheets of Qt Quick live inside their window and are found by Walk.
QList<QDialog *> dialogs()
{
    QList<QDialog *> found;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets)
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            found << dialog;
    return found;
}

// Rows from top to bottom (what overlaps the first of a row vertically belongs to it), each
// from left to right.
void readingOrder(QList<Seen> &seen)
{
    // Stable, as is the sort within a row, so entries at the same place keep the order they were
    // found in.
    std::stable_sort(seen.begin(), seen.end(),
                     [](const Seen &a, const Seen &b) { return a.rect.top() < b.rect.top(); });
    qsizetype start = 0;
    while (start < seen.size()) {
        // The row is measured by its topmost entry alone, so a staircase of overlapping entries
        // does not grow into one row. If the first spans 10 to 30, an entry from 14 to 34 has its
        // centre at 24 and joins it, while one from 30 to 50 starts the next row.
        const QRectF first = seen.at(start).rect;
        qsizetype end = start + 1;
        while (end < seen.size() && seen.at(end).rect.center().y() < first.bottom())
            ++end;
        std::stable_sort(
            seen.begin() + start, seen.begin() + end,
            [](const Seen &a, const Seen &b) { return a.rect.left() < b.rect.left(); });
        start = end;
    }
}

// Accessible's attached object is a child of the item, and its class is private to Qt, so it is
// known by its class name. An item without one has an empty name.
QString accessibleName(const QObject *item)
{
    const auto children = item->children();
    for (const QObject *child : children)
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child->property("name").toString();
    return {};
}

QString plainText(const QQuickItem *item)
{
    const QString text = item->property("text").toString();
    // The values that QML's Text.textFormat takes.
    enum { plain = 0, rich = 1, automatic = 2, markdown = 3, styled = 4 };
    const int format = item->property("textFormat").toInt();
    if (format == markdown) {
        QTextDocument document;
        document.setMarkdown(text);
        return document.toPlainText();
    }
    // Scripts match what can be read on screen, so "<b>Done</b>" counts as "Done". With the
    // automatic format Qt's own guess decides, and plain text keeps its tags.
    if (format == rich || format == styled || (format == automatic && Qt::mightBeRichText(text)))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// Collects the entries of one window: construct it, walk() from the content item, then take
// result(). Sheets are kept in a list of their own, so their texts follow those of the window
// instead of mixing with what they cover.
class Walk {
public:
    Walk(QQuickWindow *window, int surface)
        : m_surface(surface)
        , m_place(QStringLiteral("window \"%1\"").arg(window->title()))
    {
        // Under a modal sheet nothing of the window takes a click.
        const auto top = window->contentItem()->childItems();
        // Settled before the walk, since items of the window may be reached before the sheet that
        // blocks them. The flag is read from the popup item's QObject parent, not from the item
        // itself.
        for (QQuickItem *child : top)
            if (child->inherits("QQuickOverlay"))
                for (QQuickItem *popup : child->childItems())
                    if (popup->inherits("QQuickPopupItem") && popup->isVisible() &&
                        popup->parent() && popup->parent()->property("modal").toBool())
                        m_modal = true;
    }

    // Goes depth first. `clip` is the part of the scene, in scene coordinates, where items can be
    // seen, and `sheet` stays true for everything below a popup item. A hidden or fully
    // transparent item takes its whole subtree with it.
    void walk(QQuickItem *item, QRectF clip, bool sheet)
    {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // An item without a size is not listed itself, but its children are still visited, because
        // a plain container may well have no size of its own.
        const bool sized = item->width() > 0 && item->height() > 0;
        const bool inView = sized && rect.intersects(clip);
        sheet = sheet || item->inherits("QQuickPopupItem");
        if (item->inherits("QQuickFlickable")) {
            // What scrolls out of the view is still there to be scrolled to.
            if (!rect.intersects(clip))
                return;
            // Practically without bounds, so a row 2000 pixels further down is still listed. A
            // clipping item further in narrows the area again.
            clip = QRectF(-1e9, -1e9, 2e9, 2e9);
        } else if (item->clip()) {
            clip = clip.intersected(rect);
        }
        Seen seen;
        seen.place = sheet ? QStringLiteral("sheet") : m_place;
        seen.item = item;
        seen.surface = m_surface;
        seen.rect = rect;
        // Controls below a modal sheet count as disabled, so a command that acts on one waits for
        // the sheet to close instead of clicking in vain.
        seen.enabled = item->isEnabled() && (sheet || !m_modal);
        const QString accessible = accessibleName(item);
        if (!accessible.isEmpty())
            seen.names << accessible;
        // inherits() compares class names along the whole inheritance chain, so it covers derived
        // types without Qt's private headers.
        if (item->inherits("QQuickAbstractButton")) {
            seen.text = item->property("text").toString();
            // The walk ends at the button, so the texts inside it are gathered here and are not
            // listed a second time as texts of their own.
            QStringList parts;
            collectTexts(item, parts);
            // A button drawn from texts of its own: those are its title when it has none.
            if (seen.text.isEmpty())
                seen.text = parts.join(u' ');
            // With the text "Save" and the parts "Save" and "Ctrl+S", only "Ctrl+S" is kept as
            // drawn. Without a text, the parts "Backup" and "Daily" give the title "Backup Daily",
            // and each part stays in `drawn`, so either can be matched alone.
            for (const QString &part : std::as_const(parts))
                if (part != seen.text && !seen.drawn.contains(part))
                    seen.drawn << part;
            seen.control =
                item->property("checkable").toBool() ? Control::checkable : Control::button;
            seen.checked = item->property("checked").toBool();
            add(seen, inView, sheet);
            return;
        }
        if (item->inherits("QQuickComboBox")) {
            seen.text = item->property("displayText").toString();
            seen.control = Control::picker;
            add(seen, inView, sheet);
            return;
        }
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
            const bool input = item->inherits("QQuickTextInput");
            // Kept as a name too, so that the field can still be found by its placeholder once it
            // has content.
            const QString placeholder = item->property("placeholderText").toString();
            if (!placeholder.isEmpty() && !seen.names.contains(placeholder))
                seen.names << placeholder;
            if (input) {
                // displayText and not text: a password field then gives its mask characters, as on
                // screen.
                seen.text = item->property("displayText").toString();
            } else {
                // getText() gives the plain characters, where the `text` of a rich TextEdit would
                // be HTML.
                const int length = item->property("length").toInt();
                QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, seen.text),
                                          Q_ARG(int, 0), Q_ARG(int, length));
            }
            if (seen.text.isEmpty())
                seen.text = placeholder;
            // A read-only one is a text and not a control, and is left out when it is empty.
            if (!item->property("readOnly").toBool())
                seen.control = Control::field;
            if (seen.control != Control::none || !seen.text.isEmpty())
                add(seen, inView, sheet);
            return;
        }
        // There is no return here: a text can have child items, which are visited below.
        if (item->inherits("QQuickText")) {
            seen.text = plainText(item);
            if (!seen.text.isEmpty())
                add(seen, inView, sheet);
        }
        const auto children = item->childItems();
        for (QQuickItem *child : children)
            walk(child, clip, sheet);
    }

    QList<Seen> result()
    {
        readingOrder(m_window);
        readingOrder(m_sheets);
        return m_window + m_sheets;
    }

private:
    // Goes in the order of the item tree, not of the screen, and leaves out hidden subtrees as
    // walk() does.
    static void collectTexts(QQuickItem *item, QStringList &parts)
    {
        const auto children = item->childItems();
        for (QQuickItem *child : children) {
            if (!child->isVisible() || child->opacity() <= 0)
                continue;
            if (child->inherits("QQuickText")) {
                if (const QString text = plainText(child); !text.isEmpty())
                    parts << text;
            }
            collectTexts(child, parts);
        }
    }

    void add(const Seen &seen, bool inView, bool sheet)
    {
        if (inView)
            (sheet ? m_sheets : m_window) << seen;
    }

    int m_surface;
    QString m_place;
    bool m_modal = false;
    QList<Seen> m_window;
    QList<Seen> m_sheets;
};

// Appends to `out`. A message box gives its texts and then its buttons; another dialog gives its
// title and then its visible parts in reading order.
void lookAtDialog(QDialog *dialog, int surface, QList<Seen> &out)
{
    // Relative to the dialog and not to the screen, which is enough because positions are compared
    // only within one surface.
    const auto position = [dialog](QWidget *widget) {
        return QRectF(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
    };
    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        // These get no rectangle and go straight to `out`; only the buttons after them are sorted.
        for (const QString &text : {box->text(), box->informativeText()}) {
            if (text.isEmpty())
                continue;
            Seen seen;
            seen.place = QStringLiteral("alert");
            seen.text = text;
            seen.surface = surface;
            out << seen;
        }
        QList<Seen> buttons;
        const auto all = box->buttons();
        for (QAbstractButton *button : all) {
            if (!button->isVisible())
                continue;
            Seen seen;
            seen.place = QStringLiteral("alert");
            seen.text = button->text();
            seen.control = Control::button;
            seen.enabled = button->isEnabled();
            seen.button = button;
            seen.surface = surface;
            seen.rect = position(button);
            buttons << seen;
        }
        readingOrder(buttons);
        out << buttons;
        return;
    }
    const QString place = QStringLiteral("%1 \"%2\"")
                              .arg(qobject_cast<QFileDialog *>(dialog) ? QStringLiteral("panel")
                                                                       : QStringLiteral("dialog"),
                                   dialog->windowTitle());
    Seen title;
    title.place = place;
    title.text = dialog->windowTitle();
    title.surface = surface;
    out << title;
    QList<Seen> parts;
    const auto widgets = dialog->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(dialog))
            continue;
        // Set when an item view stands anywhere between the widget and the dialog, not just
        // directly above it.
        bool listed = false; // the files a panel lists are not its texts
        for (QWidget *up = widget->parentWidget(); up && up != dialog; up = up->parentWidget())
            listed = listed || qobject_cast<QAbstractItemView *>(up);
        if (listed)
            continue;
        Seen seen;
        seen.place = place;
        seen.surface = surface;
        seen.rect = position(widget);
        seen.enabled = widget->isEnabled();
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            seen.text = withoutMnemonics(label->text());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            seen.text = withoutMnemonics(button->text());
            seen.control = Control::button;
            seen.button = button;
        } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
            // Listed for its text alone. It gets no control kind, so the `type` command does not
            // find it.
            seen.text = line->text();
        }
        // Frames, containers and other widgets have no text by now and drop out here.
        if (!seen.text.isEmpty())
            parts << seen;
    }
    readingOrder(parts);
    out << parts;
}

void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        // Mapped anew for each Flickable on the way up, so that the shift of an inner one is
        // counted in for the next.
        const QRectF rect = item->mapRectToItem(up, QRectF(0, 0, item->width(), item->height()));
        const qreal height = up->height();
        // Vertical only, with 8 pixels to spare. In a view 300 high, an item from 400 to 440 needs
        // min(392, 148) = 148 and ends up at 252 to 292. The smaller shift matters for an item
        // taller than the view: its top is then shown, not its bottom.
        qreal shift = 0;
        if (rect.top() < 0)
            shift = rect.top() - 8;
        else if (rect.bottom() > height)
            shift = std::min(rect.top() - 8, rect.bottom() - height + 8);
        if (shift == 0)
            continue;
        // The content of a ListView need not begin at 0, so the limits count from originY. With
        // origin 0, 1000 of content and a height of 300, `most` is 700. max() covers content
        // shorter than the view and keeps `most` from falling below `origin`, which std::clamp
        // needs.
        const qreal origin = up->property("originY").toReal();
        const qreal most =
            origin + std::max<qreal>(0, up->property("contentHeight").toReal() - height);
        const qreal wanted = up->property("contentY").toReal() + shift;
        up->setProperty("contentY", std::clamp(wanted, origin, most));
    }
}

void sendClick(QQuickWindow *window, QPointF point)
{
    // Far enough apart in time never to make a double click.
    static ulong stamp = 0;
    // Qt judges a double click by the times the events carry, and two commands may really be only
    // milliseconds apart.
    stamp += 1000;
    const QPointF global = window->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, point, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    press.setTimestamp(stamp);
    QGuiApplication::sendEvent(window, &press);
    // The button is already up at a release, so the set of held buttons is empty here, while the
    // press carries the left one.
    QMouseEvent release(QEvent::MouseButtonRelease, point, point, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(stamp + 60);
    QGuiApplication::sendEvent(window, &release);
}

} // namespace

// Each text is searched by itself, so a part that runs from one drawn text into the next is not
// found in `drawn`. `names` is not searched.
bool Seen::shows(const QString &part) const
{
    return text.contains(part) ||
        std::any_of(drawn.cbegin(), drawn.cend(),
                    [&](const QString &line) { return line.contains(part); });
}

// A switch gives, for example: window "Main": [switch, on] "Sync" (also "Synchronise"). A plain
// text has no bracket.
QString Seen::describe() const
{
    QString kind;
    switch (control) {
    case Control::none:
        break;
    case Control::button:
        kind = QStringLiteral("button");
        break;
    case Control::checkable:
        kind = checked ? QStringLiteral("switch, on") : QStringLiteral("switch, off");
        break;
    case Control::field:
        kind = QStringLiteral("field");
        break;
    case Control::picker:
        kind = QStringLiteral("picker");
        break;
    case Control::action:
        kind = QStringLiteral("item");
        break;
    }
    // Left out for plain texts, where being disabled would tell a script nothing.
    if (control != Control::none && !enabled)
        kind += QStringLiteral(", disabled");
    QString line = place + QStringLiteral(": ");
    if (!kind.isEmpty())
        line += QStringLiteral("[%1] ").arg(kind);
    line += QStringLiteral("\"%1\"").arg(text);
    for (const QString &part : drawn)
        line += QStringLiteral(" \"%1\"").arg(part);
    for (const QString &name : names)
        if (name != text)
            line += QStringLiteral(" (also \"%1\")").arg(name);
    return line;
}

QList<Seen> ScriptScreen::look(HarborlyApp *app)
{
    QList<Seen> seen;
    // Windows, dialogs and the menu get different numbers, which keeps labelled() from pairing a
    // label in one window with a control in another.
    int surface = 0;
    for (QQuickWindow *window : windows(app)) {
        Walk walk(window, surface++);
        walk.walk(window->contentItem(), QRectF(QPointF(0, 0), window->size()), false);
        seen << walk.result();
    }
    for (QDialog *dialog : dialogs())
        lookAtDialog(dialog, surface++, seen);
    if (app) {
        // Read from the menu's actions whether the menu is open or not, as click() triggers them
        // without opening it.
        const auto actions = app->menuBar().menu().actions();
        for (QAction *action : actions) {
            if (action->isSeparator() || !action->isVisible() || action->text().isEmpty())
                continue;
            Seen item;
            item.place = QStringLiteral("menu");
            item.text = action->text();
            item.control = Control::action;
            item.enabled = action->isEnabled();
            item.action = action;
            item.surface = surface;
            seen << item;
        }
    }
    return seen;
}

// Makes two passes: first the controls that bear the label themselves, then, for each plain text
// equal to it, the control nearest to that text. Callers that take the first match thus prefer a
// control with the label of its own. No `kinds` means any window control.
QList<Seen> ScriptScreen::labelled(const QList<Seen> &seen, const QString &label,
                                   const QList<Control> &kinds)
{
    const auto wanted = [&](const Seen &s) {
        return kinds.isEmpty() ? s.windowControl() : kinds.contains(s.control);
    };
    QList<Seen> found;
    // Points into `seen`, which stays unchanged during the call, and keeps a control found in both
    // passes from being listed twice.
    QList<const Seen *> taken;
    for (const Seen &s : seen)
        if (wanted(s) && (s.text == label || s.drawn.contains(label) || s.names.contains(label)))
            found << s, taken << &s;
    for (const Seen &text : seen) {
        // Only texts of Qt Quick items serve as labels; those of dialogs and the menu have no
        // item.
        if (text.control != Control::none || text.text != label || !text.item)
            continue;
        const Seen *best = nullptr;
        qreal nearest = std::numeric_limits<qreal>::max();
        for (const Seen &s : seen) {
            if (!wanted(s) || s.surface != text.surface || !s.item)
                continue;
            const QRectF a = text.rect, b = s.rect;
            // Stays empty for a control neither beside nor closely below the label. Take a label
            // 20 to 100 across and 10 to 30 down: a field in its row starting at 120 is 20 away,
            // and one below it starting at 40 is 10 away, so the lower one wins.
            std::optional<qreal> distance;
            const bool row = b.top() < a.bottom() && b.bottom() > a.top();
            if (row && b.left() >= a.center().x())
                distance = std::abs(b.left() - a.right());
            else if (row && b.right() <= a.center().x()) // a switch or box before its label
                distance = std::abs(a.left() - b.right());
            else if (b.top() >= a.center().y() && b.left() < a.right() && b.right() > a.left() &&
                     b.top() - a.bottom() < 48)
                distance = std::abs(b.top() - a.bottom());
            // Strictly less, so of two equally near controls the earlier in the list is taken.
            if (distance && *distance < nearest)
                nearest = *distance, best = &s;
        }
        if (best && !taken.contains(best))
            found << *best, taken << best;
    }
    return found;
}

// Dialog buttons and menu actions are triggered directly. A Qt Quick item gets mouse events
// through its window instead, so whatever lies over its centre receives them, as with a real
// mouse.
void ScriptScreen::click(const Seen &control)
{
    if (control.button) {
        control.button->click();
        return;
    }
    if (control.action) {
        control.action->trigger();
        return;
    }
    QQuickItem *item = control.item;
    if (!item || !item->window())
        return;
    // Has to come before the position is taken, because scrolling moves the item.
    scrollIntoView(item);
    sendClick(item->window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
}

void ScriptScreen::type(const Seen &field, const QString &text)
{
    QQuickItem *item = field.item;
    if (!item)
        return;
    scrollIntoView(item);
    item->forceActiveFocus(Qt::MouseFocusReason);
    // The selection is what makes the key press below replace the old content instead of adding to
    // it.
    QMetaObject::invokeMethod(item, "selectAll");
    // A key event without text would insert nothing and leave the content in place, so an empty
    // text is sent as a backspace, which deletes the selection.
    const bool erase = text.isEmpty();
    QKeyEvent press(QEvent::KeyPress, erase ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier,
                    text);
    // One event carries the whole text instead of one per character. It goes to the item itself,
    // so it arrives even when the window does not have the focus.
    QCoreApplication::sendEvent(item, &press);
    QKeyEvent release(QEvent::KeyRelease, erase ? Qt::Key_Backspace : Qt::Key_unknown,
                      Qt::NoModifier, text);
    QCoreApplication::sendEvent(item, &release);
}

QString ScriptScreen::key(const QString &name)
{
    const auto &keys = scriptKeys();
    const auto found = std::find_if(keys.cbegin(), keys.cend(), [&](const ScriptKey &k) {
        return name == QLatin1String(k.name);
    });
    if (found == keys.cend())
        return QStringLiteral("there is no key \"%1\"").arg(name);
    // The key goes to the window, not to a chosen item, so the window's own focus decides who gets
    // it. Without such a window the reason lets the caller try again.
    QWindow *window = QGuiApplication::focusWindow();
    if (!window)
        return QStringLiteral("no window has the focus");
    QTest::keyClick(window, Qt::Key(found->key), Qt::KeyboardModifiers(found->modifiers));
    return {};
}

QImage ScriptScreen::picture(HarborlyApp *app)
{
    QList<QImage> shown;
    for (QQuickWindow *window : windows(app))
        shown << window->grabWindow();
    QList<QImage> over;
    for (QDialog *dialog : dialogs())
        over << dialog->grab().toImage();
    constexpr int margin = 16;
    // Windows stand side by side with a margin around each: 800 and 400 wide give 16 + 816 + 416 =
    // 1248.
    int width = margin, height = 0;
    for (const QImage &image : shown) {
        width += image.width() + margin;
        height = std::max(height, image.height());
    }
    // Without a window this is an invalid size of -1 by -1; the max(0, ...) below then puts the
    // dialogs at the margin.
    const QSize base = shown.isEmpty() ? QSize() : shown.first().size();
    for (qsizetype i = 0; i < over.size(); ++i) {
        width = std::max(width, over.at(i).width() + 2 * margin + int(i) * 24);
        height = std::max(height, over.at(i).height() + int(i) * 24);
    }
    // Never smaller than two margins each way, so the canvas is a valid image even when nothing is
    // shown.
    QImage canvas(std::max(width, 2 * margin), height + 2 * margin, QImage::Format_ARGB32);
    canvas.fill(QColor(0x60, 0x66, 0x70));
    QPainter painter(&canvas);
    int x = margin;
    for (const QImage &image : shown) {
        painter.drawImage(x, margin, image);
        x += image.width() + margin;
    }
    // Dialogs centred over the main window, each later one a little lower and to the right.
    for (qsizetype i = 0; i < over.size(); ++i) {
        const QImage &image = over.at(i);
        // Over a window of 800 by 600, a dialog of 400 by 300 lands at 216, 116, and a second one
        // of that size at 240, 140.
        const int left = margin + std::max(0, (base.width() - image.width()) / 2) + int(i) * 24;
        const int top = margin + std::max(0, (base.height() - image.height()) / 3) + int(i) * 24;
        // A dark edge one pixel wide, to set the dialog off from a window of the same colour.
        painter.fillRect(left - 1, top - 1, image.width() + 2, image.height() + 2,
                         QColor(0x20, 0x20, 0x20));
        painter.drawImage(left, top, image);
    }
    // The painter has to let go of the canvas before the image is handed out.
    painter.end();
    return canvas;
}
