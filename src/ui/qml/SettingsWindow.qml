import QtQuick.Controls
import Harborly

// The settings window of the application menu: the same screen as the main window's sheet.
ApplicationWindow {
    id: window

    required property AppModel model

    title: "Settings"
    width: 520
    height: 520
    minimumWidth: 520
    maximumWidth: 520
    minimumHeight: 520
    maximumHeight: 520

    SettingsView {
        anchors.fill: parent
        model: window.model
    }
}
