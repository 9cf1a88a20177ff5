import QtQuick
import QtQuick.Templates as T

// The keyboard focus on a highlighted button, whose highlight the style draws in the colour of
// its focus frame.
Rectangle {
    required property T.Button control

    anchors.fill: parent
    anchors.margins: -3
    visible: control.visualFocus && control.highlighted
    radius: 5
    color: "transparent"
    border.width: 2
    border.color: control.palette.highlight
}
