import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Not built yet: the wizard alone.
Item {
    id: root

    required property AppModel model

    implicitWidth: 860
    implicitHeight: 620

    WizardView {
        anchors.fill: parent
        model: root.model
    }
}
