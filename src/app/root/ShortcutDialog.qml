import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The list of the window's shortcuts (F1). The window builds it the first time it is asked for;
// a file of its own, so that nothing of it is compiled at start-up.
Dialog {
    id: dialog
    // Maps with "keys" and "text", in the order listed (KeyboardViewModel.shortcuts).
    required property var shortcuts
    objectName: "shortcutDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 440, 440)
    height: Math.min(implicitHeight, parent ? parent.height - 64 : 700)
    modal: true
    focus: true
    title: "快捷键"
    Overlay.modal: ModalDim {}
    ListView {
        id: shortcutList
        objectName: "shortcutList"
        anchors.fill: parent
        implicitHeight: contentHeight
        clip: true
        focus: true
        model: dialog.shortcuts
        Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(shortcutList, event.key) }
        delegate: RowLayout {
            required property var modelData
            width: shortcutList.width
            spacing: 12
            Label {
                Layout.preferredWidth: shortcutList.width * 0.4
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                text: modelData.keys
                font.pixelSize: Theme.fontBody
                font.bold: true
                color: Theme.textHeading
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: modelData.text
                font.pixelSize: Theme.fontBody
                color: Theme.textBody
                wrapMode: Text.Wrap
            }
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "closeShortcuts"
            text: "关闭"
            flat: true
            onClicked: dialog.close()
        }
    }
}
