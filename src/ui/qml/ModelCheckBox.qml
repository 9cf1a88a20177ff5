import QtQuick.Controls

// A check box for a choice that a later button acts on, showing the model's `value` the way
// ModelSwitch does: the user's click says what they picked, and the box then follows the model
// again.
CheckBox {
    id: control

    required property bool value

    // The user ticked the box (`on`) or cleared it.
    signal picked(bool on)

    checked: value
    onToggled: {
        picked(checked)
        checked = Qt.binding(() => control.value)
    }
}
