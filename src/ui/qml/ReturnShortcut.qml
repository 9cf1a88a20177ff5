import QtQuick

// Return, or Enter on the keypad: a screen's default action, as in a Mac window. The screen says
// when it applies and what it does.
Shortcut {
    sequences: ["Return", "Enter"]
}
