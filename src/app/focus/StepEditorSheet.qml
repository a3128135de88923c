import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The focus session's step editor: one step per line. "保存修改" hands the text back; the cross
// or a tap outside closes it without a change.
BottomSheet {
    id: sheet
    objectName: "stepEditorSheet"
    signal saved(string text)

    height: content.implicitHeight + 40
    dragToClose: false

    function openWith(text) {
        field.text = text
        open()
        field.forceActiveFocus()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16
        // Esc from the field closes the sheet, without a change, before it reaches the screen.
        Keys.onEscapePressed: function (event) {
            sheet.close()
            event.accepted = true
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "编辑子任务"
                font.pixelSize: Theme.fontTitle
                font.bold: true
                color: Theme.textHeading
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "closeStepEditor"
                glyph: "\ue5cd"
                glyphSize: 22
                glyphColor: Theme.textHint
                label: "关闭"
                onClicked: sheet.close()
            }
        }
        ScrollView {
            Layout.fillWidth: true
            // Five to fifteen lines.
            Layout.preferredHeight: Math.min(Math.max(field.contentHeight, metrics.height * 5), metrics.height * 15) + 24
            TextArea {
                id: field
                objectName: "stepEditorField"
                placeholderText: "输入子任务，每行一个..."
                Accessible.name: "子任务"
                // Tab leaves the text for the next control instead of typing a tab.
                Keys.onTabPressed: function (event) { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                Keys.onBacktabPressed: function (event) { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                wrapMode: TextEdit.Wrap
                font.pixelSize: Theme.fontInput
                color: Theme.textBody
            }
            FontMetrics { id: metrics; font: field.font }
        }
        Button {
            objectName: "saveSteps"
            text: "保存修改"
            Layout.fillWidth: true
            implicitHeight: 52
            contentItem: Label {
                text: "保存修改"
                color: Theme.textOnAccent
                font.pixelSize: Theme.fontInput
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle { radius: 12; color: Theme.accent; opacity: parent.down ? 0.85 : 1 }
            onClicked: {
                sheet.close()
                sheet.saved(field.text)
            }
        }
    }
}
