import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// The full-width indigo button of the login screens: its text, a progress circle while busy,
// a check mark once done.
Button {
    id: root
    property bool busy: false
    property bool done: false
    property string label
    implicitHeight: 56
    enabled: !busy
    Material.background: "#6366F1"
    background: Rectangle {
        radius: 16
        color: root.enabled || root.busy ? "#6366F1" : "#A5A6F6"
        opacity: root.down ? 0.85 : 1
    }
    contentItem: Item {
        implicitHeight: 24
        Label {
            anchors.centerIn: parent
            visible: !root.busy && !root.done
            text: root.label
            color: "white"
            font.pixelSize: 17
            font.bold: true
        }
        BusyIndicator {
            objectName: "busy"
            anchors.centerIn: parent
            visible: root.busy
            running: root.busy
            width: 28
            height: 28
            Material.accent: "white"
        }
        Label {
            objectName: "doneMark"
            anchors.centerIn: parent
            visible: root.done && !root.busy
            text: "\ue5ca"
            font.family: Theme.iconFamily
            font.pixelSize: 28
            color: "white"
        }
    }
}
