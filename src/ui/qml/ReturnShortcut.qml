import QtQuick
import QtQuick.Templates as T

// Return, or Enter on the keypad, presses the window's one default button, as in a Mac window:
// wherever the focus is, a text field too, and only while it is drawn as the default. Only a
// button that changes nothing on the Mac or in Pi-hole may be it (the wizard's "Next"):
// installing, starting, recreating or changing the DNS run from their own buttons alone, never
// from a Return meant to finish typing.
Shortcut {
    required property T.Button button

    sequences: ["Return", "Enter"]
    enabled: button.visible && button.enabled && button.highlighted
    onActivated: button.clicked()
}
