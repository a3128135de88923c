import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The add-task sheet. The home screen declares one and calls open(); "从模板" closes it and
// pushes TodoTemplateView on the navigator; "马上开始" (Ctrl+Enter) adds and starts the first task.
BottomSheet {
    id: sheet
    objectName: "addTodoSheet"
    height: column.implicitHeight + 32
    padding: 0

    property alias viewModel: vm

    AddTodoModel {
        id: vm
        onCloseRequested: sheet.close()
    }

    onAboutToShow: vm.prepare()
    onOpened: textArea.forceActiveFocus()

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "addTodoTitle"
                text: "添加新任务"
                font.pixelSize: Theme.fontTitle
                font.weight: Font.Medium
                color: Theme.textTitle
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "addTodoClose"
                glyph: "\ue5cd"
                glyphColor: Theme.textHint
                label: "关闭"
                onClicked: sheet.close()
            }
        }

        ListView {
            id: palette
            objectName: "addTodoPalette"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            orientation: ListView.Horizontal
            spacing: 4
            clip: true
            model: vm.palette
            delegate: Item {
                required property int index
                required property color modelData
                readonly property bool selected: vm.selectedIndex === index
                objectName: "addTodoSwatch" + index
                width: 44
                height: 48
                Rectangle { // shadow of the selected swatch
                    anchors.centerIn: swatch
                    anchors.verticalCenterOffset: 2
                    width: swatch.width + 4
                    height: width
                    radius: width / 2
                    color: Theme.swatchShadow
                    opacity: parent.selected ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                }
                Rectangle {
                    id: swatch
                    anchors.centerIn: parent
                    width: parent.selected ? 36 : 28
                    height: width
                    radius: width / 2
                    color: parent.modelData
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
                    Accessible.checked: parent.selected
                    onActivated: vm.selectColor(parent.index)
                }
            }
        }

        ScrollView {
            Layout.fillWidth: true
            // Three to eight lines visible.
            Layout.preferredHeight: Math.min(Math.max(textArea.contentHeight, textArea.lineHeight * 3),
                                             textArea.lineHeight * 8) + textArea.topPadding + textArea.bottomPadding
            TextArea {
                id: textArea
                objectName: "addTodoText"
                readonly property real lineHeight: fontMetrics.lineSpacing
                placeholderText: "任务名称 (可批量添加，一行一个)"
                wrapMode: TextEdit.Wrap
                font.pixelSize: Theme.fontInput
                text: vm.text
                onTextChanged: if (vm.text !== text) vm.text = text
                Accessible.name: "任务名称"
                // Tab leaves the text for the next control instead of typing a tab.
                Keys.onTabPressed: function (event) { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                Keys.onBacktabPressed: function (event) { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                // Ctrl+Enter is "马上开始"; Enter alone stays a line break.
                Keys.onPressed: function (event) {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && (event.modifiers & Qt.ControlModifier)) {
                        vm.startNow()
                        event.accepted = true
                    }
                }
                FontMetrics { id: fontMetrics; font: textArea.font }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                objectName: "addTodoFromTemplate"
                flat: true
                Accessible.name: "从模板"
                contentItem: Row {
                    spacing: 6
                    Icon {
                        glyph: "\ue14d"
                        size: 18
                        color: Material.accentColor
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: "从模板"
                        color: Material.accentColor
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                onClicked: vm.openTemplates()
            }
            Button {
                objectName: "addTodoConfirm"
                Layout.fillWidth: true
                highlighted: true
                text: "添加任务"
                enabled: !vm.busy
                onClicked: vm.add()
            }
            // Adds the task and goes straight to its first small step.
            Button {
                id: startNowButton
                objectName: "addTodoStartNow"
                Accessible.name: "马上开始"
                Layout.fillWidth: true
                enabled: !vm.busy
                Material.background: Theme.darkButton
                contentItem: Item {
                    implicitWidth: startNowRow.implicitWidth
                    implicitHeight: startNowRow.implicitHeight
                    Row {
                        id: startNowRow
                        anchors.centerIn: parent
                        spacing: 4
                        Icon {
                            glyph: "\ue037"
                            size: 18
                            color: Theme.textOnDarkButton
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            text: "马上开始"
                            color: Theme.textOnDarkButton
                            font: startNowButton.font
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                onClicked: vm.startNow()
            }
        }
    }

    // The loading veil: over the whole window while the emoji are fetched; taps do not close it.
    Popup {
        id: veil
        objectName: "addTodoVeil"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        dim: false
        closePolicy: Popup.NoAutoClose
        visible: vm.busy
        padding: 0
        background: Rectangle { color: Theme.veil }
        contentItem: Item {
            BusyIndicator {
                anchors.centerIn: parent
                running: veil.visible
            }
        }
    }
}
