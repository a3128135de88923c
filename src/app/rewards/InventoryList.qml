import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The won rewards, grouped by name: a badge with the count, the name, use and delete.
Item {
    id: root
    objectName: "inventoryList"
    property alias viewModel: vm

    InventoryViewModel { id: vm }

    Column {
        objectName: "inventoryEmpty"
        anchors.centerIn: parent
        visible: vm.total === 0
        spacing: 12
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "\ue1a1" // inventory_2
            size: 64
            color: Theme.iconFaint
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "背包空空如也"
            color: Theme.textHint
            font.pixelSize: Theme.fontInput
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 20
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 12
        visible: vm.total > 0

        Label {
            objectName: "inventoryHeading"
            text: vm.heading
            color: Theme.textHint
            font.pixelSize: Theme.fontCaption
            font.bold: true
            font.letterSpacing: 1.5
        }

        ListView {
            id: groups
            objectName: "inventoryGroups"
            Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(groups, event.key) }
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 12
            model: vm.groups
            bottomMargin: 12
            delegate: Rectangle {
                id: card
                required property var modelData
                required property int index
                objectName: "inventoryCard" + index
                width: ListView.view.width
                height: 64
                radius: 16
                color: Theme.cardBackground
                border.color: Theme.divider
                border.width: 1

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        radius: 10
                        color: Theme.accentSoft
                        Label {
                            objectName: "inventoryBadge"
                            anchors.centerIn: parent
                            text: "x" + card.modelData.count
                            color: Theme.accentInk
                            font.bold: true
                            font.pixelSize: Theme.fontBody
                        }
                    }
                    Label {
                        objectName: "inventoryName"
                        Layout.fillWidth: true
                        text: card.modelData.name
                        elide: Text.ElideRight
                        color: Theme.textTitle
                        font.pixelSize: Theme.fontInput
                        font.bold: true
                    }
                    IconButton {
                        objectName: "inventoryUse"
                        label: "使用"
                        compact: true
                        glyph: "\ue5ca" // check
                        glyphColor: Theme.success
                        ground: Theme.successSoft
                        onClicked: vm.useReward(card.index, card.modelData.name)
                    }
                    IconButton {
                        objectName: "inventoryDelete"
                        label: "删除"
                        compact: true
                        glyph: "\ue872" // delete
                        glyphColor: Theme.danger
                        onClicked: vm.deleteReward(card.index, card.modelData.name)
                    }
                }
            }
        }
    }
}
