import QtQuick
import QtQuick.Controls

// An area that scrolls one column, `body`, vertically, with its x and y as the margins around
// it. It keeps the control that Tab moved to in view.
Flickable {
    id: flick

    required property Item body

    clip: true
    contentWidth: width
    contentHeight: body.implicitHeight + 2 * body.y
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: {
        let item = focused
        while (item && item !== contentItem)
            item = item.parent
        if (!item)
            return
        const top = focused.mapToItem(contentItem, 0, 0).y
        const bottom = top + focused.height
        if (top < contentY)
            contentY = Math.max(0, top - body.y)
        else if (bottom > contentY + height)
            contentY = Math.min(bottom + body.y - height, contentHeight - height)
    }
}
