import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// One task in a list: the buttons that fit its state, its emoji, title and note, and the menu.
// `row` is the list models' role of that name: todoId, name, emoji, title, content, status,
// isCompleted, colorText and taskColor.
Item {
    id: root
    required property var actions
    required property var row
    readonly property var todoId: row.todoId
    readonly property string name: row.name
    readonly property string emoji: row.emoji
    readonly property string title: row.title
    readonly property string content: row.content
    readonly property var status: row.status
    readonly property bool isCompleted: row.isCompleted
    readonly property color taskColor: row.taskColor
    readonly property string colorText: row.colorText
    property bool emphasizeName: false
    signal updated()

    implicitHeight: Math.max(60, layout.implicitHeight + 12)

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 4
        spacing: 8

        // Only the buttons a row's state needs are built: a list shows many rows at once.
        Loader {
            active: root.isCompleted
            visible: active
            sourceComponent: StateButton {
                objectName: "reopenButton"
                text: "\ue86c"
                label: "重新打开：" + root.title
                onClicked: root.actions.reopen(root.todoId).then(function () { root.updated() })
            }
        }
        Loader {
            active: !root.isCompleted && root.status !== 1
            visible: active
            sourceComponent: StateButton {
                objectName: "focusButton"
                text: "\ue037"
                label: "专注：" + root.title
                font.pixelSize: 22
                background: Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 20
                    color: Theme.tint(root.taskColor, 0.1)
                }
                // The focus screen's colour dot flies in from here.
                onClicked: root.actions.startFocus(root.todoId, mapToItem(null, width / 2, height / 2))
                onPressAndHold: root.actions.complete(root.todoId)
            }
        }
        Loader {
            active: !root.isCompleted && root.status !== 0
            visible: active
            sourceComponent: StateButton {
                objectName: "backToNowButton"
                text: "\ue430"
                label: "移回现在做：" + root.title
                onClicked: root.actions.backToNow(root.todoId)
            }
        }
        Label {
            objectName: "emoji"
            visible: root.emoji.length > 0
            text: root.emoji
            font.pixelSize: 22 * 4 / 3
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "title"
                Layout.fillWidth: true
                text: root.title
                elide: Text.ElideRight
                font.pixelSize: Theme.fontInput
                font.strikeout: root.isCompleted
                color: root.emphasizeName && !root.isCompleted ? Theme.textHeading : Theme.textHint
                ElidedTip {}
            }
            Label {
                objectName: "note"
                Layout.fillWidth: true
                visible: root.content.length > 0
                text: root.content
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontSmall
                font.strikeout: root.isCompleted
                color: Theme.textHint
                ElidedTip {}
            }
        }
        IconButton {
            objectName: "menuButton"
            glyph: "\ue5d4"
            glyphSize: 22
            glyphColor: Theme.iconMuted
            label: "更多操作"
            onClicked: root.openMenu()
        }
    }

    component StateButton: RoundButton {
        property string label
        flat: true
        Accessible.name: label
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: label
        ToolTip.delay: 600
        font.family: Theme.iconFamily
        font.pixelSize: 24
        Material.foreground: root.taskColor
    }

    // The menu and the edit sheet belong to the window: a row can be rebuilt while they show.
    function openMenu() {
        const w = ApplicationWindow.window
        w.openTodoMenu(root.todoId, !root.isCompleted && root.status !== 1, root.name, root.content, root.colorText,
                       function () { root.updated() }, root.actions)
    }
}
