import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The difficulty rating shown when a task is completed. The rules live in DifficultySelector;
// this file draws them. A tap outside dismisses it without a rating.
Popup {
    id: dialog
    objectName: "springDifficultySelector"

    property DifficultySelector selector: DifficultySelector {}

    // The curves of the level buttons and the information box.
    readonly property var easeOut: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    readonly property var easeInOut: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]

    anchors.centerIn: Overlay.overlay
    width: 340
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 24
    font.family: Theme.fontFamily

    Material.background: "transparent"
    background: Rectangle {
        color: Theme.cardBackground
        radius: 24
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 0.9; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150; easing.type: Easing.InCubic }
    }

    onClosed: selector.dismiss()
    Connections {
        target: dialog.selector
        function onFinished() { dialog.close() }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Label {
            objectName: "ratingTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "任务完成！"
            font.pixelSize: 22
            font.bold: true
            color: Theme.textTitle
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "感觉如何？请评价任务难度"
            font.pixelSize: Theme.fontBody
            color: Theme.textHint
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            spacing: 0
            Repeater {
                model: dialog.selector.levels
                delegate: Item {
                    id: slot
                    required property var modelData
                    readonly property bool selected: dialog.selector.difficulty === modelData.level
                    objectName: "levelButton" + modelData.level
                    Layout.fillWidth: true
                    Layout.preferredHeight: 60

                    // The glow of the selected level.
                    Rectangle {
                        anchors.centerIn: parent
                        width: circle.width + 14
                        height: width
                        radius: width / 2
                        color: slot.modelData.color
                        opacity: slot.selected ? 0.18 : 0
                        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: dialog.easeOut } }
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: circle.width + 6
                        height: width
                        radius: width / 2
                        color: slot.modelData.color
                        opacity: slot.selected ? 0.3 : 0
                        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: dialog.easeOut } }
                    }
                    Rectangle {
                        id: circle
                        anchors.centerIn: parent
                        width: slot.selected ? 48 : 36
                        height: width
                        radius: width / 2
                        color: slot.selected ? slot.modelData.color : Theme.tint(slot.modelData.color, 0.1)
                        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: dialog.easeOut } }
                        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: dialog.easeOut } }

                        Icon {
                            anchors.centerIn: parent
                            size: circle.width * 0.6
                            color: slot.selected ? Theme.textOnAccent : slot.modelData.color
                            glyph: slot.modelData.icon
                            Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: dialog.easeOut } }
                        }
                    }
                    Tappable {
                        objectName: "levelKey" + slot.modelData.level
                        enabled: !dialog.selector.isSubmitting
                        name: "难度 " + slot.modelData.level + " " + slot.modelData.label
                        role: Accessible.RadioButton
                        Accessible.checked: slot.selected
                        onActivated: dialog.selector.select(slot.modelData.level)
                    }
                }
            }
        }

        Rectangle {
            id: infoBox
            objectName: "infoBox"
            readonly property color levelColor: dialog.selector.color
            Layout.fillWidth: true
            Layout.topMargin: 20
            implicitHeight: infoColumn.implicitHeight + 28
            radius: 16
            color: Theme.tint(levelColor, 0.08)
            border.width: 1
            border.color: Theme.tint(levelColor, 0.3)
            Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.Bezier; easing.bezierCurve: dialog.easeInOut } }
            Behavior on border.color { ColorAnimation { duration: 300; easing.type: Easing.Bezier; easing.bezierCurve: dialog.easeInOut } }

            ColumnLayout {
                id: infoColumn
                anchors.centerIn: parent
                spacing: 4
                Label {
                    objectName: "levelLabel"
                    Layout.alignment: Qt.AlignHCenter
                    text: dialog.selector.label
                    font.pixelSize: Theme.fontSubtitle
                    font.bold: true
                    color: infoBox.levelColor
                }
                Label {
                    objectName: "levelNumber"
                    Layout.alignment: Qt.AlignHCenter
                    text: "难度系数 Lv." + dialog.selector.difficulty
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
        }

        Rectangle {
            id: submitButton
            objectName: "submitButton"
            Layout.fillWidth: true
            Layout.topMargin: 24
            implicitHeight: 50
            radius: 16
            color: dialog.selector.color
            Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: dialog.easeOut } }

            Label {
                objectName: "submitText"
                anchors.centerIn: parent
                visible: !dialog.selector.isSubmitting
                text: "领取奖励"
                color: Theme.textOnAccent
                font.pixelSize: Theme.fontButton
                font.bold: true
            }
            BusyIndicator {
                objectName: "submitSpinner"
                anchors.centerIn: parent
                visible: dialog.selector.isSubmitting
                running: visible
                width: 28
                height: 28
                Material.accent: Theme.textOnAccent
            }
            Tappable {
                objectName: "submitKey"
                enabled: !dialog.selector.isSubmitting
                name: "领取奖励"
                onActivated: dialog.selector.submit()
            }
        }
    }
}
