import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// A white rounded input box with a leading icon; an optional red error line below it.
ColumnLayout {
    id: root
    property alias text: field.text
    property alias label: field.placeholderText
    property string icon
    property bool password: false
    property string errorText
    property alias field: field
    spacing: 4

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 60
        radius: 16
        color: "white"
        border.width: field.activeFocus ? 1.5 : 0
        border.color: Qt.rgba(0x63 / 255, 0x66 / 255, 0xF1 / 255, 0.5)
        // A soft shadow under the box.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 3
            radius: 16
            color: "#0F000000"
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            Label {
                text: root.icon
                font.family: Theme.iconFamily
                font.pixelSize: 22
                color: "#9E9E9E"
            }
            TextField {
                id: field
                objectName: root.objectName + "Input"
                Layout.fillWidth: true
                echoMode: root.password ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
                background: Item {}
                Material.accent: "#6366F1"
                inputMethodHints: root.password ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone
            }
        }
    }
    Label {
        objectName: "fieldError"
        visible: root.errorText.length > 0
        text: root.errorText
        color: "#D32F2F"
        font.pixelSize: 12
        Layout.leftMargin: 12
    }
}
