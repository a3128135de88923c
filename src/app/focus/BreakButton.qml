import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The panel of a task without steps: asks the AI to break it into small starting steps.
Item {
    id: panel
    objectName: "breakButton"
    required property var todoId
    // The focus session's answer text, which the answer streams into.
    required property var answer

    implicitHeight: column.implicitHeight

    BreakButtonViewModel {
        id: vm
        todoId: panel.todoId
        answer: panel.answer
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 96
            height: 96
            radius: 48
            color: Theme.sparkleSoft
            Icon {
                id: sparkle
                objectName: "sparkle"
                anchors.centerIn: parent
                glyph: "\ue65f" // auto_awesome
                size: 48
                color: Theme.sparkle
                SequentialAnimation on scale {
                    running: panel.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 1.0; to: 1.2; duration: 1000; easing.type: Easing.InOutSine }
                    NumberAnimation { from: 1.2; to: 1.0; duration: 1000; easing.type: Easing.InOutSine }
                }
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "任务太难？"
            font.pixelSize: Theme.fontTitle
            font.bold: true
            color: Theme.textHeading
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "让 AI 帮你拆解成简单的步骤"
            font.pixelSize: Theme.fontBody
            color: Theme.textSecondary
        }
        Button {
            objectName: "generateSteps"
            // What a screen reader says for the drawn face.
            Accessible.name: "生成执行步骤"
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: 52
            enabled: !vm.isGenerating
            contentItem: Label {
                text: "生成执行步骤"
                color: Theme.textOnAccent
                font.pixelSize: Theme.fontInput
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 12
                color: parent.enabled ? Theme.accent : Theme.accentDisabled
                opacity: parent.down ? 0.85 : 1
            }
            onClicked: vm.generate()
        }
    }
}
