import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The settings: five switches and the lottery cost, each saved as it changes.
Page {
    id: page
    objectName: "settingView"
    // The screen's name to a screen reader.
    Accessible.name: "设置"
    property string screenName
    property alias viewModel: vm

    SettingViewModel { id: vm }

    background: Rectangle { color: Theme.cardBackground }

    header: ScreenHeader {
        backName: "settingBack"
        title: "设置"
        titleBold: true
        onBackClicked: Navigator.back()
    }

    // A title and subtitle on the left, the row's control at the right edge.
    component SettingRow: Item {
        id: settingRow
        property string title
        property string subtitle
        default property alias control: slot.data
        implicitHeight: Math.max(texts.implicitHeight + 24, slot.height + 16)
        ColumnLayout {
            id: texts
            anchors.left: parent.left
            anchors.right: slot.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label { text: settingRow.title; color: Theme.textTitle; font.pixelSize: Theme.fontInput }
            Label { objectName: "settingSubtitle"; text: settingRow.subtitle; color: Theme.textSecondary; font.pixelSize: Theme.fontSmall }
        }
        Item {
            id: slot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    Flickable {
        id: settingsScroller
        anchors.fill: parent
        contentHeight: rows.implicitHeight + 16
        Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(settingsScroller, event.key) }
        ColumnLayout {
            id: rows
            x: 16
            width: parent.width - 32
            spacing: 0
            SettingRow {
                Layout.fillWidth: true
                title: "震动反馈"; subtitle: "是否开启震动"
                Switch { objectName: "vibrationSwitch"; Accessible.name: "震动反馈"; checked: vm.vibrationEnabled; onToggled: vm.setVibrationEnabled(checked) }
            }
            SettingRow {
                Layout.fillWidth: true
                title: "礼花效果"; subtitle: "是否开启礼花特效"
                Switch { objectName: "confettiSwitch"; Accessible.name: "礼花效果"; checked: vm.confettiEnabled; onToggled: vm.setConfettiEnabled(checked) }
            }
            SettingRow {
                Layout.fillWidth: true
                title: "显示时间点工具"; subtitle: "是否显示"
                Switch { objectName: "showTimerSwitch"; Accessible.name: "显示时间点工具"; checked: vm.showTimer; onToggled: vm.setShowTimer(checked) }
            }
            SettingRow {
                Layout.fillWidth: true
                title: "时间点工具显示24小时"; subtitle: "显示24小时计时器,取消为8-23点"
                Switch { objectName: "timer24Switch"; Accessible.name: "时间点工具显示24小时"; checked: vm.showTimer24Hours; onToggled: vm.setShowTimer24Hours(checked) }
            }
            SettingRow {
                Layout.fillWidth: true
                title: "显示每小时完成任务数"; subtitle: "一个统计小组件"
                Switch { objectName: "hourCountSwitch"; Accessible.name: "显示每小时完成任务数"; checked: vm.showHourCount; onToggled: vm.setShowHourCount(checked) }
            }
            SettingRow {
                Layout.fillWidth: true
                objectName: "lotteryRow"
                title: "每次抽奖消耗积分"; subtitle: vm.lotteryPointsSubtitle
                TextField {
                    objectName: "lotteryField"
                    Accessible.name: "每次抽奖消耗积分"
                    width: 100
                    placeholderText: "输入新积分"
                    placeholderTextColor: Theme.textHint
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    onTextEdited: vm.lotteryTextEdited(text)
                }
            }
        }
    }
}
