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
    property int argb
    property string colorText
    property bool emphasizeName: false
    signal updated()

    readonly property color taskColor: Qt.rgba(((argb >>> 16) & 0xFF) / 255, ((argb >>> 8) & 0xFF) / 255,
                                                (argb & 0xFF) / 255, ((argb >>> 24) & 0xFF) / 255)
    implicitHeight: Math.max(60, layout.implicitHeight + 12)

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 4
        spacing: 8

        RoundButton {
            objectName: "reopenButton"
            visible: row.isCompleted
            flat: true
            text: "\ue86c"
            font.family: Theme.iconFamily
            font.pixelSize: 24
            Material.foreground: row.taskColor
            onClicked: row.actions.reopen(row.todoId).then(function () { row.updated() })
        }
        RoundButton {
            objectName: "focusButton"
            visible: !row.isCompleted && row.status !== 1
            flat: true
            text: "\ue037"
            font.family: Theme.iconFamily
            font.pixelSize: 22
            Material.foreground: row.taskColor
            background: Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 20
                color: Qt.rgba(row.taskColor.r, row.taskColor.g, row.taskColor.b, 0.1)
            }
            onClicked: row.actions.startFocus(row.todoId)
            onPressAndHold: row.actions.complete(row.todoId)
        }
        RoundButton {
            objectName: "backToNowButton"
            visible: !row.isCompleted && row.status !== 0
            flat: true
            text: "\ue430"
            font.family: Theme.iconFamily
            font.pixelSize: 24
            Material.foreground: row.taskColor
            onClicked: row.actions.backToNow(row.todoId)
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
                font.pixelSize: 16
                font.strikeout: row.isCompleted
                color: row.emphasizeName && !row.isCompleted ? "#2D3344" : "#9E9E9E"
            }
            Label {
                objectName: "note"
                Layout.fillWidth: true
                visible: row.content.length > 0
                text: row.content
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.strikeout: row.isCompleted
                color: "#9E9E9E"
            }
        }
        ToolButton {
            objectName: "menuButton"
            text: "\ue5d4"
            font.family: Theme.iconFamily
            font.pixelSize: 22
            Material.foreground: "#BDBDBD"
            onClicked: row.openMenu()
        }
    }

    // The menu and the edit sheet belong to the window: a row can be rebuilt while they show.
    function openMenu() {
        const w = ApplicationWindow.window
        w.todoMenu.openFor(row.todoId, !row.isCompleted && row.status !== 1, row.name, row.content, row.colorText,
                           function () { row.updated() })
    }
}
