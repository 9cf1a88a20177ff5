import QtQuick
import QtQuick.Controls
import Harborly

// The one button a screen leads with, filled with the accent colour as on a Mac. Fusion draws a
// highlighted button as a faint outline only, so there the accent becomes the button's own
// colour; a native style draws `highlighted` as it means it, with its palette untouched
// (undefined puts a colour back to what the control inherits). The accent is read from the
// parent, since a palette that reads itself loops.
Button {
    id: control

    readonly property bool filled: ControlStyle.fusion && enabled && parent !== null

    highlighted: true
    // Darker than the accent, since Fusion lightens a button's colour for its gradient.
    palette.button: filled ? Qt.darker(control.parent.palette.highlight, 1.7) : undefined
    palette.buttonText: filled ? control.parent.palette.highlightedText : undefined
}
