import QtQuick.Controls

// A switch that shows the model's `value`: the user's flip says what they picked, and the switch
// then follows the model again, so that a refused or cancelled change never leaves it showing
// the pick.
Switch {
    id: control

    required property bool value

    // The user flipped the switch to `on`.
    signal picked(bool on)

    checked: value
    onToggled: {
        picked(checked)
        checked = Qt.binding(() => control.value)
    }
}
