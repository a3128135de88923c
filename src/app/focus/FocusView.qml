import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The focus session on one task, pushed as "FocusView" with `todoId` (and, from a task row,
// `handOverFrom`: the window point of the row's focus button, where the colour dot flies from).
Page {
    id: page
    objectName: "focusView"
    // The screen's name to a screen reader.
    Accessible.name: "专注"
    property string screenName
    property var todoId
    property var handOverFrom
    property alias viewModel: vm

    FocusViewModel {
        id: vm
        todoId: page.todoId
    }

    background: Rectangle { color: Theme.cardBackground }

    header: ScreenHeader {
        backName: "focusBack"
        titleName: "focusTitle"
        title: vm.title
        titleSize: Theme.fontInput
        onBackClicked: Navigator.back()
        IconButton {
            visible: !vm.isFocusMode
            glyph: "\ue5d3"
            label: "更多"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: vm.present
        spacing: 0

        // The task: its colour dot (which the row's focus button hands over to), name and note.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            Layout.bottomMargin: 16
            spacing: 6
            RowLayout {
                spacing: 12
                Rectangle {
                    id: dot
                    objectName: "todo_focus_" + page.todoId
                    width: 12
                    height: 12
                    radius: 6
                    color: vm.taskColor
                    transform: Translate { id: flight }
                }
                SelectableText {
                    objectName: "focusName"
                    Layout.fillWidth: true
                    text: vm.name
                    font.pixelSize: Theme.fontTitle
                    font.bold: true
                    color: Theme.textHeading
                    wrapMode: Text.Wrap
                }
            }
            SelectableText {
                objectName: "focusContent"
                visible: vm.content.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: 24
                text: vm.content
                font.pixelSize: Theme.fontBody
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }

        // Made when the task first has steps, so that the bar grows from nothing.
        Loader {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            active: vm.hasSteps
            visible: active
            sourceComponent: Rectangle {
                objectName: "focusProgress"
                property real value: 0
                // The layout sizes the loader by this, and the loader its item by the loader: a
                // plain height would give way to 0 when the screen opens with steps.
                implicitHeight: 4
                radius: 2
                color: Theme.progressTrack
                Component.onCompleted: value = Qt.binding(function () { return vm.progress })
                Behavior on value { NumberAnimation { duration: 500; easing.type: Easing.OutCubic } }
                Rectangle {
                    height: parent.height
                    radius: 2
                    width: parent.width * parent.value
                    color: Theme.tint(vm.taskColor, 0.8)
                }
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: vm.isFocusMode ? focusMode : overview
        }
    }

    Component {
        id: overview
        Item {
            // While the breakdown streams: a spinner, what is happening and the answer as it grows.
            ColumnLayout {
                objectName: "generating"
                visible: vm.isGenerating
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 16
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
                Label {
                    objectName: "breakingDown"
                    Layout.fillWidth: true
                    text: "正在拆解步骤…"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontBody
                    color: Theme.textSecondary
                }
                SelectableText {
                    objectName: "liveAnswer"
                    Layout.fillWidth: true
                    text: vm.answer.text
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textHint
                }
            }
            ListView {
                id: stepList
                objectName: "stepList"
                anchors.fill: parent
                anchors.topMargin: 12
                visible: !vm.isGenerating && vm.hasSteps
                clip: true
                spacing: 8
                model: vm.steps
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                footer: Item { height: 100 }
                delegate: Item {
                    id: card
                    required property int index
                    required property var modelData
                    readonly property bool finished: modelData.isComplete
                    objectName: "stepCard" + index
                    width: ListView.view.width
                    height: 56
                    z: handle.dragging ? 10 : 0
                    Rectangle {
                        x: 20
                        y: handle.offset
                        width: parent.width - 40
                        height: parent.height
                        radius: 12
                        color: card.finished ? Theme.stepDone : Theme.cardBackground
                        border.width: card.finished ? 0 : 1
                        border.color: Theme.border
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 4
                            anchors.rightMargin: 4
                            spacing: 4
                            IconButton {
                                objectName: "stepCheck" + card.index
                                label: card.finished ? "标记为未完成" : "标记为完成"
                                glyph: card.finished ? "\ue86c" : "\ue836"
                                glyphColor: card.finished ? Theme.textHint : vm.taskColor
                                onClicked: vm.toggleStep(card.index)
                            }
                            Label {
                                objectName: "stepText" + card.index
                                Layout.fillWidth: true
                                text: card.modelData.content
                                elide: Text.ElideRight
                                ElidedTip {}
                                font.pixelSize: Theme.fontInput
                                font.strikeout: card.finished
                                color: card.finished ? Theme.textHint : Theme.textBody
                            }
                            ReorderHandle {
                                id: handle
                                objectName: "stepHandle" + card.index
                                position: card.index
                                count: stepList.count
                                stride: card.height + stepList.spacing
                                reach: 8
                                onMoved: function (from, to) { vm.moveStep(from, to) }
                            }
                            IconButton {
                                objectName: "stepDelete" + card.index
                                label: "删除子任务"
                                glyph: "\ue5cd"
                                glyphSize: 18
                                glyphColor: Theme.iconMuted
                                onClicked: vm.deleteStep(card.index)
                            }
                        }
                    }
                }
            }
            BreakButton {
                anchors.fill: parent
                visible: !vm.isGenerating && !vm.hasSteps
                todoId: page.todoId
                answer: vm.answer
            }
        }
    }

    Component {
        id: focusMode
        Item {
            // Every step done: the trophy.
            ColumnLayout {
                objectName: "trophy"
                visible: !vm.hasCurrentStep
                anchors.centerIn: parent
                spacing: 20
                scale: 0
                onVisibleChanged: if (visible) grow.restart()
                Component.onCompleted: if (visible) grow.restart()
                NumberAnimation on scale { id: grow; running: false; from: 0; to: 1; duration: 400; easing.type: Easing.OutBack }
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    glyph: "\uea23" // emoji_events
                    size: 96
                    color: Theme.trophy
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "所有步骤已完成！"
                    font.pixelSize: Theme.fontTitle
                    font.bold: true
                    color: Theme.textHeading
                }
                Button {
                    objectName: "completeMainTask"
                    // What a screen reader says for the drawn face.
                    Accessible.name: "完成主任务"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 200
                    implicitHeight: 52
                    contentItem: Label {
                        text: "完成主任务"
                        color: Theme.textOnAccent
                        font.pixelSize: Theme.fontInput
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle { radius: 26; color: Theme.successStrong; opacity: parent.down ? 0.85 : 1 }
                    onClicked: vm.completeMainTask(page)
                }
            }

            // One step at a time.
            ColumnLayout {
                visible: vm.hasCurrentStep
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 24
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "CURRENT FOCUS"
                    font.pixelSize: Theme.fontCaption
                    font.letterSpacing: 2
                    color: Theme.textHint
                }
                Label {
                    id: stepLabel
                    objectName: "currentStep"
                    Layout.fillWidth: true
                    text: vm.currentStepText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontFocusStep
                    font.bold: true
                    color: Theme.textHeading
                    transform: Translate { id: slide }
                    // Fades in and slides up whenever another step becomes the current one.
                    property string key: vm.currentStepKey
                    onKeyChanged: arrive.restart()
                    ParallelAnimation {
                        id: arrive
                        NumberAnimation { target: stepLabel; property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutCubic }
                        NumberAnimation { target: slide; property: "y"; from: stepLabel.height * 0.1; to: 0; duration: 300; easing.type: Easing.OutCubic }
                    }
                }
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 24
                    implicitWidth: 120
                    implicitHeight: 120
                    Item {
                        id: pulse
                        anchors.centerIn: parent
                        width: 80
                        height: 80
                        SequentialAnimation on scale {
                            running: vm.hasCurrentStep && vm.isFocusMode
                            loops: Animation.Infinite
                            NumberAnimation { from: 1.0; to: 1.1; duration: 1000; easing.type: Easing.InOutSine }
                            NumberAnimation { from: 1.1; to: 1.0; duration: 1000; easing.type: Easing.InOutSine }
                        }
                        // A soft glow in the task colour, ring by ring.
                        Repeater {
                            model: 4
                            Rectangle {
                                required property int index
                                anchors.centerIn: parent
                                width: 80 + (index + 1) * 8
                                height: width
                                radius: width / 2
                                color: Theme.tint(vm.taskColor, 0.08 - index * 0.018)
                            }
                        }
                        RoundButton {
                            objectName: "finishStep"
                            // What a screen reader says for the drawn face.
                            Accessible.name: "完成这一步"
                            anchors.fill: parent
                            padding: 0
                            background: Rectangle {
                                radius: 40
                                color: Theme.cardBackground
                                border.width: 2
                                border.color: vm.taskColor
                            }
                            contentItem: Icon {
                                glyph: "\ue5ca"
                                size: 40
                                color: vm.taskColor
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: vm.finishCurrentStep()
                        }
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "点击完成"
                    font.pixelSize: Theme.fontBody
                    color: Theme.textHint
                }
            }
        }
    }

    footer: Pane {
        visible: vm.present && !vm.isFocusMode
        padding: 16
        Material.background: Theme.cardBackground
        Material.elevation: 0
        ColumnLayout {
            width: parent.width
            spacing: 12
            Button {
                objectName: "startFocusMode"
                text: "开始专注模式"
                visible: vm.hasSteps && !vm.allDone
                Layout.fillWidth: true
                implicitHeight: 52
                contentItem: Item { Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        glyph: "\ue037"
                        size: 22
                        color: Theme.textOnDarkButton
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: "开始专注模式"
                        font.pixelSize: Theme.fontInput
                        font.bold: true
                        color: Theme.textOnDarkButton
                        anchors.verticalCenter: parent.verticalCenter
                    }
                } }
                background: Rectangle { radius: 12; color: Theme.darkButton; opacity: parent.down ? 0.85 : 1 }
                onClicked: vm.startFocusMode()
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Button {
                    objectName: "editSteps"
                    text: "编辑任务"
                    Layout.fillWidth: true
                    implicitHeight: 48
                    contentItem: Item { Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Icon { glyph: "\ue3c9"; size: 18; color: Theme.textBody; anchors.verticalCenter: parent.verticalCenter }
                        Label { text: "编辑任务"; font.pixelSize: Theme.fontBody; color: Theme.textBody; anchors.verticalCenter: parent.verticalCenter }
                    } }
                    background: Rectangle { radius: 12; color: Theme.cardBackground; border.width: 1; border.color: Theme.border }
                    onClicked: editor.openWith(vm.editorText())
                }
                Button {
                    id: completeButton
                    objectName: "completeDirectly"
                    text: "直接完成"
                    readonly property bool ready: vm.allDone
                    Layout.fillWidth: true
                    implicitHeight: 48
                    contentItem: Item { Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Icon { glyph: "\ue5ca"; size: 18; color: completeButton.ready ? Theme.textOnAccent : Theme.successInk; anchors.verticalCenter: parent.verticalCenter }
                        Label { objectName: "completeDirectlyText"; text: "直接完成"; font.pixelSize: Theme.fontBody; font.bold: true; color: completeButton.ready ? Theme.textOnAccent : Theme.successInk; anchors.verticalCenter: parent.verticalCenter }
                    } }
                    background: Rectangle {
                        objectName: "completeDirectlyFill"
                        radius: 12
                        color: completeButton.ready ? Theme.successStrong : Theme.cardBackground
                        border.width: completeButton.ready ? 0 : 1
                        border.color: Theme.success
                    }
                    onClicked: vm.complete(page)
                }
            }
        }
    }

    StepEditorSheet {
        id: editor
        onSaved: function (text) { vm.saveEditor(text) }
    }

    // The hand-over from the task row: the dot flies from the row's focus button to its place.
    Component.onCompleted: {
        if (!page.handOverFrom)
            return
        Qt.callLater(function () {
            const here = dot.mapToItem(null, dot.width / 2, dot.height / 2)
            flight.x = page.handOverFrom.x - here.x
            flight.y = page.handOverFrom.y - here.y
            handOver.start()
        })
    }
    ParallelAnimation {
        id: handOver
        NumberAnimation { target: flight; property: "x"; to: 0; duration: 400; easing.type: Easing.OutCubic }
        NumberAnimation { target: flight; property: "y"; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }
}
