import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The task row's menu: start now (a task without steps), details, move to later, edit, save as
// template, delete.
Popup {
    id: menu
    objectName: "todoMenu"
    required property var actions
    property var todoId
    property bool canMoveLater: true
    property bool canStartNow: false
    property string name
    property string content
    property string colorText
    property var onDeleted: null
    required property var editSheet

    function openFor(id, moveLater, taskName, taskContent, taskColor, deletedCallback) {
        todoId = id
        canMoveLater = moveLater
        canStartNow = actions.canStartNow(id)
        name = taskName
        content = taskContent
        colorText = taskColor
        onDeleted = deletedCallback
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? parent.width * 0.8 : 400
    modal: true
    dim: true
    // With the keyboard focus, Esc closes the menu before it reaches the screen behind.
    focus: true
    padding: 8
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    background: Rectangle { radius: 20; color: Theme.menuBackground }

    component Entry: ItemDelegate {
        id: entry
        property string glyph
        property color tint
        Layout.fillWidth: true
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        contentItem: RowLayout {
            spacing: 14
            Rectangle {
                width: 36; height: 36; radius: 10
                color: Theme.tint(entry.tint, 0.1)
                Icon {
                    anchors.centerIn: parent
                    glyph: entry.glyph
                    size: 20
                    color: entry.tint
                }
            }
            Label { text: entry.text; font.pixelSize: Theme.fontInput; color: Theme.textHeading; Layout.fillWidth: true }
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        Entry {
            objectName: "menuStartNow"
            visible: menu.canStartNow
            text: "马上开始"; glyph: "\ue037"; tint: Theme.accentInk
            onClicked: {
                // The session opens over the list; the menu has done its part.
                const id = menu.todoId
                menu.close()
                menu.actions.startNow(id)
            }
        }
        Entry {
            objectName: "menuDetails"
            text: "显示详情"; glyph: "\ue8b6"; tint: Theme.success
            // The menu steps aside for the detail screen and comes back when it closes.
            onClicked: {
                menu.close()
                menu.actions.showDetails(menu.todoId, function() { menu.open() })
            }
        }
        Entry {
            objectName: "menuLater"
            visible: menu.canMoveLater
            text: "移到以后"; glyph: "\ue8b5"; tint: Theme.info
            onClicked: { menu.actions.moveToLater(menu.todoId); menu.close() }
        }
        Entry {
            objectName: "menuEdit"
            text: "编辑"; glyph: "\ue3c9"; tint: Theme.highlight
            onClicked: { menu.close(); menu.editSheet.openFor(menu.todoId, menu.name, menu.content, menu.colorText) }
        }
        Entry {
            objectName: "menuTemplate"
            text: "保存为模板"; glyph: "\ue161"; tint: Theme.success
            onClicked: { menu.actions.saveAsTemplate(menu.todoId); menu.close() }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.divider }
        Entry {
            objectName: "menuDelete"
            text: "删除"; glyph: "\ue872"; tint: Theme.danger
            onClicked: {
                menu.actions.deleteTodo(menu.todoId)
                if (menu.onDeleted)
                    menu.onDeleted()
                menu.close()
            }
        }
    }
}
