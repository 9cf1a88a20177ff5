import QtQuick
import QtQuick.Controls

ApplicationWindow {
    title: "Harborly"
    width: 640
    height: 420
    visible: true
}
