import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// One task in a list: the buttons that fit its state, its emoji, title and note, and the menu.
Item {
    id: row
    required property var actions
    property var todoId
    property string name
    property string emoji
    property string title
    property string content
    property var status
    property bool isCompleted
    property color taskColor
    property string colorText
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
            active: row.isCompleted
            visible: active
            sourceComponent: StateButton {
                objectName: "reopenButton"
                text: "\ue86c"
                onClicked: row.actions.reopen(row.todoId).then(function () { row.updated() })
            }
        }
        Loader {
            active: !row.isCompleted && row.status !== 1
            visible: active
            sourceComponent: StateButton {
                objectName: "focusButton"
                text: "\ue037"
                font.pixelSize: 22
                background: Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 20
                    color: Theme.tint(row.taskColor, 0.1)
                }
                // The focus screen's colour dot flies in from here.
                onClicked: row.actions.startFocus(row.todoId, mapToItem(null, width / 2, height / 2))
                onPressAndHold: row.actions.complete(row.todoId)
            }
        }
        Loader {
            active: !row.isCompleted && row.status !== 0
            visible: active
            sourceComponent: StateButton {
                objectName: "backToNowButton"
                text: "\ue430"
                onClicked: row.actions.backToNow(row.todoId)
            }
        }
        Label {
            objectName: "emoji"
            visible: row.emoji.length > 0
            text: row.emoji
            font.pixelSize: 22 * 4 / 3
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "title"
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                font.pixelSize: Theme.fontInput
                font.strikeout: row.isCompleted
                color: row.emphasizeName && !row.isCompleted ? Theme.textHeading : Theme.textHint
            }
            Label {
                objectName: "note"
                Layout.fillWidth: true
                visible: row.content.length > 0
                text: row.content
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontSmall
                font.strikeout: row.isCompleted
                color: Theme.textHint
            }
        }
        IconButton {
            objectName: "menuButton"
            glyph: "\ue5d4"
            glyphSize: 22
            glyphColor: Theme.iconMuted
            onClicked: row.openMenu()
        }
    }

    component StateButton: RoundButton {
        flat: true
        font.family: Theme.iconFamily
        font.pixelSize: 24
        Material.foreground: row.taskColor
    }

    // The menu and the edit sheet belong to the window: a row can be rebuilt while they show.
    function openMenu() {
        const w = ApplicationWindow.window
        w.openTodoMenu(row.todoId, !row.isCompleted && row.status !== 1, row.name, row.content, row.colorText,
                       function () { row.updated() }, row.actions)
    }
}
