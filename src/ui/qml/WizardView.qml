import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Not built yet: the first step alone.
Item {
    id: view

    required property AppModel model

    WelcomeStepView {
        anchors.fill: parent
        model: view.model
    }
}
