import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The home screen's third page: a card per secondary screen and the version card.
ListView {
    id: menu
    objectName: "menuView"
    clip: true
    // Draggable even when the cards fit.
    boundsBehavior: Flickable.DragAndOvershootBounds
    flickableDirection: Flickable.VerticalFlick
    interactive: true
    topMargin: 8
    spacing: 12
    // Arrows, PageUp/PageDown, Home/End; Tab goes from card to card.
    Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(menu, event.key, 92) }
    footer: Item {
        width: menu.width
        height: 100
        // "?": the keyboard's shortcuts (F1 anywhere).
        Button {
            objectName: "shortcutsEntry"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            flat: true
            text: "?  快捷键 (F1)"
            font.pixelSize: Theme.fontBody
            Accessible.name: "快捷键"
            onClicked: ApplicationWindow.window.showShortcuts()
        }
    }

    MenuViewModel {
        id: vm
        onNewVersionFound: updateDialog.open()
    }
    property alias viewModel: vm

    model: vm.cards
    delegate: Rectangle {
        id: card
        required property var modelData
        required property int index
        objectName: "menuCard" + index
        x: 16
        width: menu.width - 32
        // Taller when the desktop's text is larger.
        height: Math.max(80, cardTexts.implicitHeight + 24)
        radius: 16
        color: Theme.cardBackground
        Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: 3; radius: 16; color: Theme.shadow }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 14
            Rectangle {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                radius: 12
                color: Theme.tint(card.modelData.color, 0.1)
                Icon {
                    anchors.centerIn: parent
                    glyph: card.modelData.glyph
                    size: 24
                    color: card.modelData.color
                }
            }
            ColumnLayout {
                id: cardTexts
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: card.modelData.title
                    font.pixelSize: Theme.fontInput
                    font.bold: true
                    color: Theme.textHeading
                    elide: Text.ElideRight
                    ElidedTip {}
                }
                Label {
                    objectName: "cardSubtitle"
                    Layout.fillWidth: true
                    text: card.modelData.subtitle
                    font.pixelSize: Theme.fontBody
                    color: Theme.textHint
                    elide: Text.ElideRight
                    ElidedTip {}
                }
            }
            // Only the action label reacts to a tap.
            Rectangle {
                objectName: "cardAction"
                Layout.preferredWidth: actionLabel.implicitWidth + 24
                Layout.preferredHeight: 34
                radius: 8
                color: Theme.tint(card.modelData.color, actionArea.pressed ? 0.2 : 0.1)
                Label {
                    id: actionLabel
                    objectName: "cardActionLabel"
                    anchors.centerIn: parent
                    text: card.modelData.action
                    font.pixelSize: Theme.fontBody
                    font.bold: true
                    // The card's hue, deepened (light) or lightened (dark) until it reads on its chip.
                    color: Theme.legible(card.modelData.color, Theme.over(Theme.tint(card.modelData.color, 0.2), Theme.cardBackground))
                }
                Tappable {
                    id: actionArea
                    objectName: "cardKey" + card.index
                    name: card.modelData.action + " " + card.modelData.title
                    onActivated: vm.activate(card.index)
                }
            }
        }
    }

    Dialog {
        id: updateDialog
        objectName: "updateDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 64 : 360, 360)
        modal: true
        focus: true
        Overlay.modal: ModalDim {}
        title: "发现新版本"
        ColumnLayout {
            width: parent.width
            spacing: 12
            Label {
                objectName: "updateText"
                Layout.fillWidth: true
                text: vm.updateText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontInput
                color: Theme.textBody
            }
            // No browser opened the page: its address, to copy.
            Label {
                objectName: "noBrowserText"
                Layout.fillWidth: true
                visible: vm.downloadAddress !== ""
                text: vm.noBrowserText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBody
                color: Theme.textHint
            }
            TextField {
                objectName: "downloadAddress"
                Layout.fillWidth: true
                visible: vm.downloadAddress !== ""
                text: vm.downloadAddress
                readOnly: true
                selectByMouse: true
                font.pixelSize: Theme.fontBody
                // Selected as it appears, ready to copy.
                onTextChanged: if (text !== "") { forceActiveFocus(); selectAll() }
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "laterButton"
                text: "稍后再说"
                flat: true
                onClicked: updateDialog.close()
            }
            Button {
                objectName: "updateNowButton"
                text: "立即更新"
                flat: true
                onClicked: if (vm.openDownloadPage()) updateDialog.close()
            }
        }
    }
}
