import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The changes the server refused when they were sent after a time offline, pushed on the
// navigator as "RefusedChangesView": one card each, its text to copy, the reason and the time.
Page {
    id: page
    objectName: "refusedChangesView"
    // The screen's name to a screen reader.
    Accessible.name: "未能同步的更改"
    property string screenName
    property alias viewModel: vm

    RefusedChangesViewModel { id: vm }

    background: Rectangle { color: Theme.pageBackground }

    header: ScreenHeader {
        backName: "refusedBack"
        titleName: "refusedTitle"
        title: "未能同步的更改"
        titleSize: Theme.fontSubtitle
        titleBold: true
        onBackClicked: Navigator.back()
        Button {
            objectName: "refusedRemoveAll"
            visible: list.count > 0
            flat: true
            text: "全部移除"
            font.pixelSize: Theme.fontBody
            Material.foreground: Theme.accentInk
            onClicked: vm.removeAll()
        }
    }

    Column {
        objectName: "refusedEmpty"
        anchors.centerIn: parent
        visible: list.count === 0
        spacing: 16
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "\ue627" // sync
            size: 80
            color: Theme.iconFaint
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "没有未能同步的更改"
            color: Theme.textHint
            font.pixelSize: Theme.fontInput
        }
    }

    ListView {
        id: list
        objectName: "refusedList"
        Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(list, event.key) }
        anchors.fill: parent
        anchors.margins: 16
        visible: count > 0
        spacing: 12
        clip: true
        model: vm.changes

        delegate: Rectangle {
            id: card
            required property int index
            required property var refusedId
            required property string text
            required property string reason
            objectName: "refusedCard" + index
            width: ListView.view.width
            height: cardColumn.implicitHeight + 24
            radius: 16
            color: Theme.cardBackground
            Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: 2; anchors.bottomMargin: -2; radius: 16; color: Theme.shadow }

            ColumnLayout {
                id: cardColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 8; topMargin: 12 }
                spacing: 6
                SelectableText {
                    objectName: "refusedText" + card.index
                    Layout.fillWidth: true
                    Layout.rightMargin: 8
                    text: card.text
                    color: Theme.textTitle
                    font.pixelSize: Theme.fontInput
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.rightMargin: 8
                    spacing: 6
                    Icon {
                        // On the first line of the reason, however many it takes.
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 2
                        glyph: "\ue000" // error
                        size: 16
                        color: Theme.textSecondary
                    }
                    Label {
                        objectName: "refusedReason" + card.index
                        Layout.fillWidth: true
                        text: card.reason
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBody
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        objectName: "refusedTime" + card.index
                        Layout.fillWidth: true
                        text: vm.timeText(card.refusedId)
                        color: Theme.textHint
                        font.pixelSize: Theme.fontCaption
                    }
                    Button {
                        objectName: "refusedCopy" + card.index
                        flat: true
                        text: "复制"
                        Accessible.name: "复制：" + card.text
                        font.pixelSize: Theme.fontBody
                        Material.foreground: Theme.accentInk
                        onClicked: vm.copy(card.refusedId)
                    }
                    Button {
                        objectName: "refusedRemove" + card.index
                        flat: true
                        text: "移除"
                        Accessible.name: "移除：" + card.text
                        font.pixelSize: Theme.fontBody
                        Material.foreground: Theme.accentInk
                        onClicked: vm.remove(card.refusedId)
                    }
                }
            }
        }
    }
}
