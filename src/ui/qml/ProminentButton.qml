import QtQuick
import QtQuick.Controls
import Harborly

// The one button a screen leads with, filled with the accent colour as on a Mac. Fusion draws a
// highlighted button as a faint outline only, so there the accent becomes the button's own
// colour; a native style draws `highlighted` as it means it, with its palette untouched. The
// colours come from the parent, since a palette that reads itself loops, and a disabled button
// takes the parent's plain ones (putting a colour back would not inherit it again).
Button {
    id: control

    readonly property bool fusion: ControlStyle.fusion && parent !== null

    highlighted: true
    // Darker than the accent, since Fusion lightens a button's colour for its gradient.
    palette.button: !fusion ? undefined
                    : enabled ? Qt.darker(control.parent.palette.highlight, 1.7)
                    : control.parent.palette.button
    palette.buttonText: !fusion ? undefined
                        : enabled ? control.parent.palette.highlightedText
                        : control.parent.palette.disabled.buttonText

    FocusRing { control: control }
}
