import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The container's log: the last snapshot, or while following the live lines of `follow`.
ColumnLayout {
    id: view

    required property AppModel model
    required property OperationRunner follow

    // What Copy and Save act on: every line the follower holds, or the snapshot. Read on a
    // click only; the pane binds to the follower's tail instead.
    function chosenText() {
        return view.model.lifecycle.following ? view.follow.lines.join("\n") : view.model.lifecycle.logText
    }
    readonly property string shownText: model.lifecycle.following ? follow.tailText : model.lifecycle.logText

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 6

        Button {
            text: "Refresh"
            enabled: !view.model.lifecycle.following
            onClicked: view.model.lifecycle.refreshLogText()
        }

        ModelSwitch {
            id: followSwitch
            text: "Follow"
            // A refused start puts the switch back.
            value: view.model.lifecycle.following
            onPicked: on => view.model.lifecycle.setFollowing(on)
        }

        Button {
            text: "Copy"
            onClicked: Clipboard.setText(view.chosenText())
        }

        Button {
            text: "Save..."
            onClicked: view.model.lifecycle.saveLogs(view.chosenText())
        }

        Item { Layout.fillWidth: true }
    }

    LogTextView {
        Layout.fillWidth: true
        Layout.preferredHeight: 260
        text: view.shownText === "" ? view.model.lifecycle.logRefreshHint : view.shownText
        count: view.model.lifecycle.following ? view.follow.received : view.model.lifecycle.logText.length
    }
}
