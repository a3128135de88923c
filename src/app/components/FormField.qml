import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// A rounded input box with a leading icon glyph; an optional red error line below it.
ColumnLayout {
    id: root
    property alias text: field.text
    property alias label: field.placeholderText
    property string glyph
    property bool password: false
    property string errorText
    property alias field: field
    spacing: 4

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 60
        radius: 16
        color: Theme.fieldBackground
        border.width: field.activeFocus ? 1.5 : 0
        border.color: Theme.accentFocus
        // A soft shadow under the box.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 3
            radius: 16
            color: Theme.shadow
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            Icon {
                glyph: root.glyph
                size: 22
                color: Theme.textHint
            }
            TextField {
                id: field
                objectName: root.objectName + "Input"
                Layout.fillWidth: true
                echoMode: root.password ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
                background: Item {}
                placeholderTextColor: Theme.textHint
                Material.accent: Theme.accent
                Accessible.name: root.label
                inputMethodHints: root.password ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone
            }
        }
    }
    Label {
        objectName: "fieldError"
        visible: root.errorText.length > 0
        text: root.errorText
        color: Theme.errorText
        font.pixelSize: Theme.fontCaption
        Layout.leftMargin: 12
    }
}
