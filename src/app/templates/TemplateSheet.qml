import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The template sheet of the templates screen: its texts live in the screen's view model, so
// that they survive a cancel and are replaced at the next opening.
BottomSheet {
    id: sheet
    objectName: "templateSheet"
    required property TemplateViewModel viewModel
    height: column.implicitHeight + 16
    cornerRadius: 16
    padding: 0

    // `row` is the template's row, or -1 for a new template.
    function openFor(row) {
        viewModel.prepareSheet(row)
        open()
    }

    onOpened: nameField.forceActiveFocus()

    // A save the server refused opens the sheet again with what was typed.
    Connections {
        target: sheet.viewModel
        function onSheetRefused() { sheet.open() }
    }

    component SheetField: TextArea {
        id: field
        property int minLines: 1
        property int maxLines: 1
        readonly property real lineHeight: metrics.lineSpacing
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(Math.max(contentHeight, lineHeight * minLines), lineHeight * maxLines)
                                + topPadding + bottomPadding
        wrapMode: TextEdit.Wrap
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        background: Rectangle {
            color: Theme.sheetBackground
            border.width: 1
            border.color: field.activeFocus ? Theme.indigo : Theme.border
        }
        FontMetrics { id: metrics; font: field.font }
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16; topMargin: 16 }
        spacing: 16

        Label {
            objectName: "templateSheetTitle"
            text: sheet.viewModel.sheetIsNew ? "新建模板" : "编辑模板"
            font.pixelSize: Theme.fontTitle
            font.weight: Font.Medium
            color: Theme.textTitle
        }

        ListView {
            objectName: "templatePalette"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            orientation: ListView.Horizontal
            clip: true
            model: sheet.viewModel.palette
            delegate: Item {
                required property int index
                required property color modelData
                objectName: "templateSwatch" + index
                width: 48
                height: 52
                Rectangle { // soft shadow
                    x: 9; y: 12
                    width: 32; height: 32; radius: 16
                    color: Theme.swatchShadowSoft
                }
                Rectangle {
                    x: 8; y: 10
                    width: 32; height: 32; radius: 16
                    color: parent.modelData
                    border.width: sheet.viewModel.sheetColorIndex === parent.index ? 2 : 0
                    border.color: Theme.swatchRing
                }
                Tappable {
                    name: "颜色 " + (parent.index + 1)
                    role: Accessible.RadioButton
                    onActivated: sheet.viewModel.selectSheetColor(parent.index)
                }
            }
        }

        SheetField {
            id: nameField
            objectName: "templateName"
            placeholderText: "模板名称"
            font.pixelSize: Theme.fontInput
            maxLines: 3
            text: sheet.viewModel.nameText
            onTextChanged: if (sheet.viewModel.nameText !== text) sheet.viewModel.nameText = text
        }
        SheetField {
            objectName: "templateContent"
            placeholderText: "任务内容（选填）"
            font.pixelSize: Theme.fontBody
            maxLines: 16
            text: sheet.viewModel.contentText
            onTextChanged: if (sheet.viewModel.contentText !== text) sheet.viewModel.contentText = text
        }
        SheetField {
            objectName: "templateSubtasks"
            placeholderText: "子任务（每行一个）"
            font.pixelSize: Theme.fontBody
            minLines: 3
            maxLines: 6
            text: sheet.viewModel.subtasksText
            onTextChanged: if (sheet.viewModel.subtasksText !== text) sheet.viewModel.subtasksText = text
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.bottomMargin: 16
            spacing: 16
            Button {
                objectName: "templateCancel"
                flat: true
                text: "取消"
                Material.foreground: Theme.textSecondary
                onClicked: sheet.close()
            }
            Button {
                objectName: "templateSave"
                text: "保存"
                Material.background: Theme.indigo
                Material.foreground: Theme.textOnAccent
                background: Rectangle { color: Theme.indigo; implicitWidth: 72; implicitHeight: 40 }
                onClicked: {
                    sheet.viewModel.saveSheet()
                    sheet.close()
                }
            }
        }
    }
}
