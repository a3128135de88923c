import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The breathing exercise: the circle follows the breath; the stage and its seconds come from
// BreathingViewModel, which reads the clock at every frame.
Page {
    id: page
    objectName: "breathingPage"
    // The screen's name to a screen reader.
    Accessible.name: "呼吸练习"
    property string screenName
    property alias viewModel: vm

    BreathingViewModel { id: vm }
    // The colour the stage wears.
    readonly property color toneColor: vm.stageTone === BreathingViewModel.Inhale ? Theme.breathInhale
                                     : vm.stageTone === BreathingViewModel.Hold ? Theme.breathHold
                                     : vm.stageTone === BreathingViewModel.Exhale ? Theme.breathExhale
                                     : Theme.breathOther

    background: Rectangle { color: Theme.consultPage }

    header: ScreenHeader {
        backName: "breathingBack"
        title: "呼吸训练"
        ground: Theme.consultPage
        onBackClicked: Navigator.back()
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: !vm.isFinished
        spacing: 0
        Label {
            text: "先进行深呼吸练习放松一下吧"
            color: Theme.breathText
            font.pixelSize: Theme.fontBreathTitle
            font.weight: Font.Medium
            Layout.alignment: Qt.AlignHCenter
        }
        Item { Layout.preferredHeight: 50 }
        Item {
            Layout.preferredWidth: 200
            Layout.preferredHeight: 200
            Layout.alignment: Qt.AlignHCenter
            Rectangle {
                objectName: "breathCircle"
                anchors.centerIn: parent
                width: 200 * vm.scale
                height: width
                radius: width / 2
                color: Theme.tint(page.toneColor, 0.5)
            }
        }
        Item { Layout.preferredHeight: 50 }
        Label {
            objectName: "breathStage"
            text: vm.stageName
            // The stage's colour, in a shade that reads on the page (the circle keeps the pure one).
            color: Theme.legible(page.toneColor, Theme.consultPage)
            font.pixelSize: Theme.fontBreathStage
            font.weight: Font.Bold
            Layout.alignment: Qt.AlignHCenter
        }
        Item { Layout.preferredHeight: 20 }
        Label {
            objectName: "breathSeconds"
            text: "剩余时间: " + vm.remainingSeconds + " 秒"
            color: Theme.breathCount
            font.pixelSize: Theme.fontTitle
            Layout.alignment: Qt.AlignHCenter
        }
        Item { Layout.preferredHeight: 50 }
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: vm.isFinished
        spacing: 0
        Label {
            objectName: "breathDone"
            text: "很好，你已经完成了深呼吸练习！"
            color: Theme.breathText
            font.pixelSize: Theme.fontBreathTitle
            font.weight: Font.Medium
            Layout.margins: 16
            Layout.alignment: Qt.AlignHCenter
        }
        Item { Layout.preferredHeight: 50 }
        Button {
            objectName: "breathReturn"
            text: "返回"
            Layout.alignment: Qt.AlignHCenter
            onClicked: Navigator.back()
        }
    }
}
