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
    Accessible.name: label
    Material.background: Theme.accent
    background: Rectangle {
        radius: 16
        color: root.enabled || root.busy ? Theme.accent : Theme.accentDisabled
        opacity: root.down ? 0.85 : 1
    }
    contentItem: Item {
        implicitHeight: 24
        Label {
            anchors.centerIn: parent
            visible: !root.busy && !root.done
            text: root.label
            color: Theme.textOnAccent
            font.pixelSize: Theme.fontButton
            font.bold: true
        }
        BusyIndicator {
            objectName: "busy"
            anchors.centerIn: parent
            visible: root.busy
            running: root.busy
            width: 28
            height: 28
            Material.accent: Theme.textOnAccent
        }
        Icon {
            objectName: "doneMark"
            anchors.centerIn: parent
            visible: root.done && !root.busy
            glyph: "\ue5ca"
            size: 28
            color: Theme.textOnAccent
        }
    }
}
