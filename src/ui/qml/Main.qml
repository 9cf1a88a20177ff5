import QtQuick
import QtQuick.Controls
import Harborly

ApplicationWindow {
    id: window

    required property AppModel model

    title: "Harborly"
    width: 860
    height: 620
    minimumWidth: 860
    minimumHeight: 620
    visible: true

    RootView {
        anchors.fill: parent
        model: window.model
    }
}
