import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The tip card at the top of the home screen: one drawn tip and its confirmation button. It
// fades out and folds away when acknowledged, and comes back at the next apply of the account.
Item {
    id: root
    objectName: "tipsView"
    property alias viewModel: vm
    readonly property bool shown: vm.shown
    implicitHeight: shown ? card.implicitHeight + 12 : 0
    clip: true

    TipsViewModel { id: vm }

    Behavior on implicitHeight { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

    Rectangle {
        id: card
        objectName: "tipCard"
        x: 12
        y: 6
        width: root.width - 24
        implicitHeight: row.implicitHeight + 8
        height: implicitHeight
        radius: 16
        color: Theme.tipCard
        opacity: root.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        // A soft shadow, 4 pixels down.
        Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: 4; anchors.bottomMargin: -4; radius: 16; color: Theme.tipShadow }

        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            spacing: 8

            Icon {
                id: bulb
                glyph: "\ue0f0"
                size: 22
                color: Theme.tipBulb
                transformOrigin: Item.Bottom
                // Rocks between -0.05 and +0.05 of a turn, 600 ms each way.
                SequentialAnimation on rotation {
                    running: root.shown
                    loops: Animation.Infinite
                    NumberAnimation { from: -18; to: 18; duration: 600; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 18; to: -18; duration: 600; easing.type: Easing.InOutQuad }
                }
            }
            Label {
                objectName: "tipContent"
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                text: vm.content
                wrapMode: Text.Wrap
                color: Theme.tipText
                font.pixelSize: Theme.fontSmall
                lineHeight: 1.4
            }
            ToolButton {
                id: confirm
                objectName: "tipConfirm"
                // What a screen reader says for the drawn face.
                Accessible.name: vm.buttonText
                Layout.maximumWidth: root.width * 0.4
                leftPadding: 8
                rightPadding: 8
                onClicked: vm.acknowledge()
                contentItem: RowLayout {
                    spacing: 4
                    Label {
                        objectName: "tipConfirmText"
                        Layout.fillWidth: true
                        text: vm.buttonText
                        color: Theme.tipAction
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.Bold
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    Icon {
                        glyph: "\ue5c8"
                        size: 14
                        color: Theme.tipAction
                    }
                }
            }
        }
    }
}
