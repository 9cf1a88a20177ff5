import QtQuick
import QtQuick.Layouts

// Read-only text that wraps and that the user can select and copy.
TextEdit {
    Layout.fillWidth: true
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: palette.windowText
    selectionColor: palette.highlight
    selectedTextColor: palette.highlightedText
    activeFocusOnTab: false
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
