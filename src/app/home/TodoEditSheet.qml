import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The bottom sheet that edits a task's name, note and colour.
BottomSheet {
    id: sheet
    objectName: "editSheet"
    required property var actions
    property var todoId
    property string selectedColor
    property bool saving: false

    height: content.implicitHeight + 40
    dragToClose: false

    function openFor(id, name, content, colorText) {
        todoId = id
        nameField.text = name
        noteField.text = content
        selectedColor = actions.normalizedColor(colorText)
        open()
        nameField.forceActiveFocus()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "editSheetTitle"
                text: "编辑任务"
                font.pixelSize: Theme.fontTitle
                font.bold: true
                color: Theme.textHeading
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "closeEdit"
                label: "关闭"
                glyph: "\ue5cd"
                glyphSize: 22
                onClicked: sheet.close()
            }
        }
        ListView {
            objectName: "palette"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            orientation: ListView.Horizontal
            spacing: 12
            clip: true
            model: sheet.actions.palette
            delegate: Item {
                required property string modelData
                required property int index
                readonly property bool selected: sheet.selectedColor === modelData
                width: 40
                height: 48
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.selected ? 36 : 28
                    height: width
                    radius: width / 2
                    color: sheet.actions.paletteColors[parent.index]
                    border.width: parent.selected ? 3 : 0
                    border.color: Theme.tint(color, 0.35)
                    Behavior on width { NumberAnimation { duration: 200 } }
                    Icon {
                        anchors.centerIn: parent
                        visible: parent.parent.selected
                        glyph: "\ue5ca"
                        size: 20
                        color: Theme.textOnAccent
                    }
                }
                Tappable {
                    name: "颜色 " + (parent.index + 1)
                    role: Accessible.RadioButton
                    onActivated: sheet.selectedColor = parent.modelData
                }
            }
        }
        TextField {
            id: nameField
            objectName: "editName"
            Layout.fillWidth: true
            placeholderText: "想做什么？"
        }
        TextArea {
            id: noteField
            objectName: "editNote"
            Layout.fillWidth: true
            Layout.minimumHeight: 72
            Layout.maximumHeight: 120
            placeholderText: "添加备注..."
            wrapMode: TextEdit.Wrap
        }
        Button {
            objectName: "saveEdit"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            text: "保存修改"
            highlighted: true
            Material.accent: Theme.accent
            enabled: !sheet.saving
            onClicked: {
                if (!sheet.actions.canSave(nameField.text))
                    return
                sheet.saving = true
                sheet.actions.saveEdit(sheet.todoId, nameField.text, noteField.text, sheet.selectedColor)
                    .then(function (saved) {
                        sheet.saving = false
                        // Refused: the sheet stays open with what was typed (the notice says why).
                        if (saved)
                            sheet.close()
                    })
            }
        }
    }
}
