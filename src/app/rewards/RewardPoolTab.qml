import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The reward pool editor, pushed on the navigator as "RewardPoolTab" (no properties). Made
// afresh each time it opens, so the input starts empty.
Page {
    id: page
    objectName: "rewardPoolTab"
    // The screen's name to a screen reader.
    Accessible.name: "奖励池管理"
    property string screenName
    property alias viewModel: vm

    RewardPoolViewModel { id: vm }
    Connections {
        target: vm
        // The server has the new lines: only now is the typed text done with.
        function onAdded() {
            input.text = ""
            input.focus = false
            page.forceActiveFocus()
        }
    }

    background: Rectangle { color: Theme.pageBackground }

    header: ScreenHeader {
        backName: "poolBack"
        title: "奖励池设置"
        titleSize: Theme.fontSubtitle
        titleBold: true
        centered: true
        rule: true
        onBackClicked: Navigator.back()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Adding lines.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: addColumn.implicitHeight + 32
            color: Theme.cardBackground
            ColumnLayout {
                id: addColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 10
                Label {
                    text: "添加新奖励"
                    color: Theme.textSection
                    font.pixelSize: Theme.fontBody
                    font.bold: true
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: inputRow.implicitHeight + 12
                    radius: 16
                    color: Theme.mutedSurface
                    RowLayout {
                        id: inputRow
                        anchors.fill: parent
                        anchors.margins: 6
                        anchors.leftMargin: 12
                        spacing: 8
                        ScrollView {
                            id: inputScroll
                            Layout.fillWidth: true
                            // One line to start, at most four visible.
                            readonly property real lineHeight: input.font.pixelSize * 1.45
                            Layout.preferredHeight: Math.min(Math.max(input.implicitHeight, lineHeight + 16),
                                                             lineHeight * 4 + 16)
                            TextArea {
                                id: input
                                objectName: "poolInput"
                                placeholderText: "输入奖励内容..."
                                placeholderTextColor: Theme.textHint
                                wrapMode: TextArea.Wrap
                                readOnly: vm.saving
                                font.pixelSize: Theme.fontInput
                                background: null
                                topPadding: 8
                                bottomPadding: 8
                                leftPadding: 0
                                rightPadding: 0
                            }
                        }
                        RoundButton {
                            id: addButton
                            objectName: "poolAdd"
                            // What a screen reader says for the drawn face.
                            Accessible.name: "添加到奖池"
                            Layout.alignment: Qt.AlignBottom
                            Layout.preferredWidth: 44
                            Layout.preferredHeight: 44
                            enabled: !vm.saving
                            onClicked: vm.add(input.text)
                            background: Rectangle {
                                radius: 22
                                color: addButton.enabled ? Theme.indigo : Theme.accentDisabled
                                opacity: addButton.down ? 0.85 : 1
                            }
                            contentItem: Item {
                                Icon {
                                    anchors.centerIn: parent
                                    visible: !vm.saving
                                    glyph: "\ue5d8" // arrow_upward
                                    size: 22
                                    color: Theme.textOnAccent
                                }
                                BusyIndicator {
                                    anchors.centerIn: parent
                                    visible: vm.saving
                                    running: vm.saving
                                    width: 22
                                    height: 22
                                    Material.accent: Theme.textOnAccent
                                }
                            }
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "提示：支持多行输入，每一行将作为一个独立的奖励。"
                    wrapMode: Text.Wrap
                    color: Theme.textHint
                    font.pixelSize: Theme.fontCaption
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                objectName: "poolEmpty"
                anchors.centerIn: parent
                visible: vm.lines.length === 0
                spacing: 12
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    glyph: "\ue156" // inbox
                    size: 64
                    color: Theme.iconFaint
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "奖励池是空的"
                    color: Theme.textHint
                    font.pixelSize: Theme.fontInput
                }
            }

            ListView {
                id: lines
                objectName: "poolLines"
                Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(lines, event.key) }
                anchors.fill: parent
                anchors.margins: 16
                visible: vm.lines.length > 0
                clip: true
                spacing: 10
                model: vm.lines
                delegate: SwipeRow {
                    id: row
                    required property string modelData
                    required property int index
                    // Rows are made per place in the list, so equal lines stay distinct rows.
                    objectName: "poolRow" + index
                    width: ListView.view.width
                    allowLeft: true
                    leftLabel: ""
                    leftGlyph: "\ue872" // delete
                    leftColor: Theme.dangerSoft
                    leftForeground: Theme.danger
                    onSwipedLeft: vm.removeLine(index)

                    Rectangle {
                        width: row.width
                        height: 56
                        radius: 12
                        color: Theme.cardBackground
                        border.color: Theme.divider
                        border.width: 1
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 14
                            anchors.rightMargin: 4
                            spacing: 10
                            Icon {
                                glyph: "\ue838" // star
                                size: 20
                                color: Theme.highlight
                            }
                            Label {
                                objectName: "poolLineText"
                                Layout.fillWidth: true
                                text: row.modelData
                                elide: Text.ElideRight
                                color: Theme.textTitle
                                font.pixelSize: Theme.fontInput
                            }
                            IconButton {
                                objectName: "poolRemove"
                                label: "删除"
                                glyph: "\ue5cd" // close
                                glyphSize: 20
                                glyphColor: Theme.textHint
                                onClicked: vm.removeLine(row.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
