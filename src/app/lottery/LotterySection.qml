import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The lottery: a wheel of the pool's lines, the draw button and the point balance. The rules
// of a draw live in LotteryViewModel; this file moves the wheel when asked.
Item {
    id: section
    objectName: "lotterySection"
    property alias viewModel: vm
    property alias wheel: wheel

    LotteryViewModel { id: vm }

    Connections {
        target: vm
        function onJumpRequested(index) { wheel.jumpTo(index) }
        function onSpinRequested(index, durationMs) { wheel.spinTo(index, durationMs) }
        function onResultReady(line, stored) { resultDialog.show(line, stored) }
        function onDisplayItemsChanged() { wheel.jumpTo(vm.wheelIndex) }
    }

    // The panel, its top corners rounded (the lower ones hide under the square strip).
    Rectangle {
        anchors.fill: parent
        radius: 28
        color: Theme.cardBackground
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 28
            color: Theme.cardBackground
        }
        Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: -2; radius: 28; color: Theme.shadow }
    }
    Rectangle {
        objectName: "lotteryHandle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        width: 40
        height: 4
        radius: 2
        color: Theme.border
    }

    ToolButton {
        objectName: "setUpPool"
        // What a screen reader says for the drawn face.
        Accessible.name: "请先设置奖池"
        anchors.centerIn: parent
        visible: !vm.hasPool
        flat: true
        onClicked: vm.openPoolEditor()
        contentItem: Row {
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue148" // add_circle_outline
                size: 22
                color: Theme.accent
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "请先设置奖池"
                color: Theme.accent
                font.pixelSize: Theme.fontInput
                font.bold: true
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 22
        anchors.bottomMargin: 16
        spacing: 12
        visible: vm.hasPool

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 180

            LotteryWheel {
                id: wheel
                anchors.fill: parent
                items: vm.displayItems
                interactive: !vm.isSpinning
                onRested: function (index) { vm.wheelIndex = index }
                onSpinEnded: vm.spinFinished()
            }
            // The window that frames the middle item.
            Item {
                anchors.centerIn: parent
                width: 280
                height: 50
                Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: Theme.wheelRule }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.wheelRule }
            }
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue5df" // arrow_right
                size: 32
                color: Theme.wheelArrow
            }
            Icon {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue5de" // arrow_left
                size: 32
                color: Theme.wheelArrow
            }
        }

        Button {
            id: drawButton
            objectName: "drawButton"
            // What a screen reader says for the drawn face.
            Accessible.name: vm.buttonText
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.preferredHeight: 54
            enabled: !vm.isSpinning
            flat: vm.isSpinning
            onClicked: vm.startLottery()
            background: Rectangle {
                radius: 27
                color: drawButton.enabled ? Theme.accent : Theme.accentDisabled
                opacity: drawButton.down ? 0.85 : 1
            }
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    visible: !vm.isSpinning
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "\ue65f" // auto_awesome
                        size: 20
                        color: Theme.textOnAccent
                    }
                    Label {
                        objectName: "drawLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: vm.buttonText
                        color: Theme.textOnAccent
                        font.pixelSize: Theme.fontButton
                        font.bold: true
                    }
                }
                BusyIndicator {
                    objectName: "drawBusy"
                    anchors.centerIn: parent
                    visible: vm.isSpinning
                    running: vm.isSpinning
                    width: 26
                    height: 26
                    Material.accent: Theme.textOnAccent
                }
            }
        }

        PointsHeader {
            Layout.alignment: Qt.AlignHCenter
            text: vm.balanceText
        }
    }

    LotteryResultDialog {
        id: resultDialog
        onClosed: vm.resultClosed()
    }
}
