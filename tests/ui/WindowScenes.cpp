/*
 * Supplies QML source text for window tests and two recursive searches over the resulting item
 * tree. Both go depth first, parent before children, but only shownUnder takes visibility into
 * account; findItem also returns hidden items.
 */
#include "WindowScenes.h"

#include <algorithm>

namespace WindowScenes {

QString rootView() { return QStringLiteral("RootView {}\n"); }

QString rootAndSettingsWindow()
{
    return QStringLiteral(R"(
Item {
    id: scene
    required property AppModel model
    RootView { anchors.fill: parent; model: scene.model }
    SettingsWindow { objectName: "settingsWindow"; model: scene.model; visible: true }
}
)");
}

QString settingsView() { return QStringLiteral("SettingsView {}\n"); }

} // namespace WindowScenes

QList<QQuickItem *> shownUnder(QQuickItem *root, const std::function<bool(QQuickItem *)> &which)
{
    QList<QQuickItem *> found;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        // Leaving here drops the whole subtree, since children of a transparent item are not seen
        // although their own isVisible() stays true.
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        // An item without a size is left out, yet its children are still walked.
        if (item->width() > 0 && item->height() > 0 && which(item))
            found << item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}
