import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The settings: five switches and the lottery cost, each saved as it changes; the AI service,
// saved with its button and tried with "测试连接".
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
        objectName: "settingFlick"
        anchors.fill: parent
        clip: true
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

            // The AI service: one OpenAI-compatible chat service for every AI call.
            Label {
                objectName: "aiSectionTitle"
                Layout.topMargin: 20
                text: "AI 服务"
                color: Theme.textTitle
                font.pixelSize: Theme.fontInput
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 2
                text: "填写一个兼容 OpenAI 的聊天服务：地址、模型和密钥。密钥保存在系统钥匙串里。"
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSmall
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "aiInstallationNote"
                Layout.fillWidth: true
                Layout.topMargin: 6
                visible: text.length > 0
                text: vm.aiInstallationNote
                color: Theme.infoInk
                font.pixelSize: Theme.fontSmall
                wrapMode: Text.Wrap
            }
            TextField {
                id: aiAddress
                objectName: "aiAddressField"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: vm.aiAddress
                placeholderText: "地址，例如 https://api.example.com/v1"
                placeholderTextColor: Theme.textHint
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
                selectByMouse: true
                Accessible.name: "AI 服务地址"
                KeyNavigation.tab: aiModel
                onAccepted: aiModel.forceActiveFocus()
            }
            TextField {
                id: aiModel
                objectName: "aiModelField"
                Layout.fillWidth: true
                text: vm.aiModel
                placeholderText: "模型，例如 gpt-4o-mini"
                placeholderTextColor: Theme.textHint
                inputMethodHints: Qt.ImhNoPredictiveText
                selectByMouse: true
                Accessible.name: "AI 模型"
                KeyNavigation.tab: aiKey
                onAccepted: aiKey.forceActiveFocus()
            }
            TextField {
                id: aiKey
                objectName: "aiKeyField"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                passwordCharacter: "•"
                placeholderText: vm.aiKeySaved ? "密钥已保存（留空则不变）" : "密钥（本机服务不需要时可留空）"
                placeholderTextColor: Theme.textHint
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                Accessible.name: "AI 服务密钥"
                Accessible.description: vm.aiKeySaved ? "已保存" : "未保存"
                KeyNavigation.tab: aiTest
                // Enter tries the service as typed.
                onAccepted: vm.testAiService(aiAddress.text, aiModel.text, aiKey.text)
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 8
                Button {
                    id: aiTest
                    objectName: "aiTestButton"
                    text: "测试连接"
                    enabled: !vm.aiTesting && !vm.aiSaving
                    Accessible.name: "测试连接"
                    KeyNavigation.tab: aiSave
                    onClicked: vm.testAiService(aiAddress.text, aiModel.text, aiKey.text)
                }
                Button {
                    id: aiSave
                    objectName: "aiSaveButton"
                    text: "保存"
                    highlighted: true
                    Material.accent: Theme.accent
                    enabled: !vm.aiTesting && !vm.aiSaving
                    Accessible.name: "保存 AI 服务"
                    KeyNavigation.tab: aiClear
                    onClicked: vm.saveAiService(aiAddress.text, aiModel.text, aiKey.text)
                }
                Button {
                    id: aiClear
                    objectName: "aiClearButton"
                    text: "清除"
                    flat: true
                    enabled: !vm.aiTesting && !vm.aiSaving && (vm.aiAddress.length > 0 || vm.aiKeySaved)
                    Accessible.name: "清除 AI 服务"
                    onClicked: vm.clearAiService()
                }
                Item { Layout.fillWidth: true }
            }
            Label {
                objectName: "aiResult"
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                visible: text.length > 0
                text: vm.aiResult
                color: vm.aiResultOk ? Theme.successInk : (vm.aiTesting ? Theme.textSecondary : Theme.errorText)
                font.pixelSize: Theme.fontSmall
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Connections {
                target: vm
                function onAiSaved() { aiKey.clear() }
            }
        }
    }
}
