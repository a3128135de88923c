import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The procrastination consultation: the robot doctor asks, the user answers. What each view
// asks and what each answer does is QuestionViewModel's; this draws it. A view of another name
// cross-fades in; a rebuild of the same view changes its contents in place.
Page {
    id: page
    objectName: "questionPage"
    // The screen's name to a screen reader.
    Accessible.name: "拖延症主治医师"
    property string screenName
    property alias viewModel: vm

    QuestionViewModel { id: vm }

    background: Rectangle { color: Theme.consultPage }

    header: ScreenHeader {
        backName: "questionBack"
        title: "电子医灵"
        ground: Theme.consultPage
        onBackClicked: Navigator.back()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Item { Layout.preferredHeight: 32 }
        Label {
            text: "🤖"
            font.pixelSize: Theme.fontRobot
            Layout.alignment: Qt.AlignHCenter
        }
        StackView {
            id: views
            objectName: "questionViews"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            initialItem: viewComponent
            replaceEnter: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 }
                    NumberAnimation { property: "scale"; from: 0.8; to: 1; duration: 300 }
                }
            }
            replaceExit: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300 }
                    NumberAnimation { property: "scale"; from: 1; to: 0.8; duration: 300 }
                }
            }
        }
    }

    property int shownPage: vm.page
    Connections {
        target: vm
        function onPageChanged() {
            if (vm.page !== page.shownPage) {
                page.shownPage = vm.page
                views.replace(viewComponent)
            }
        }
    }

    Component {
        id: viewComponent
        // One view; once another takes its place it keeps what it showed while it fades out.
        Item {
            id: view
            readonly property int shown: vm.page
            readonly property bool live: shown === vm.page && StackView.status !== StackView.Deactivating
                                         && StackView.status !== StackView.Inactive
            property string typed: vm.typedText + (vm.cursorVisible ? "_" : "")
            property bool typing: vm.isTyping
            property var options: vm.options
            property var openTasks: vm.openTasks
            property bool hasQuestion: vm.hasQuestion
            property string plan: vm.planText
            property bool awaitingPlan: vm.awaitingPlan
            Component.onCompleted: {
                // Plain copies from here on: they follow the model only while this view is current.
                typed = typed; typing = typing; options = options; openTasks = openTasks
                hasQuestion = hasQuestion; plan = plan; awaitingPlan = awaitingPlan
            }
            Connections {
                target: vm
                enabled: view.live
                function onTypingChanged() { view.typed = vm.typedText + (vm.cursorVisible ? "_" : "") }
                function onIsTypingChanged() { view.typing = vm.isTyping }
                function onPageChanged() {
                    if (vm.page !== view.shown)
                        return
                    view.options = vm.options
                    view.openTasks = vm.openTasks
                    view.hasQuestion = vm.hasQuestion
                }
                function onPlanTextChanged() { view.plan = vm.planText }
                function onAwaitingPlanChanged() { view.awaitingPlan = vm.awaitingPlan }
            }

            // The plan is asked for but nothing of it has come yet: say that it is on its way.
            Column {
                objectName: "planWaiting"
                anchors.centerIn: parent
                spacing: 12
                visible: view.awaitingPlan
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }
                Label {
                    objectName: "planWaitingText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "正在思考…"
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontInput
                }
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                Label {
                    objectName: "questionText"
                    visible: view.hasQuestion
                    text: view.typed
                    font.pixelSize: Theme.fontInput
                    font.weight: Font.Bold
                    color: Theme.textTitle
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                }

                // The streamed plan, rendered as it grows; always scrollable.
                ScrollView {
                    id: planArea
                    objectName: "planArea"
                    visible: view.shown === QuestionViewModel.AbsoluteView
                    Layout.fillWidth: true
                    Layout.fillHeight: visible
                    // A long plan scrolls inside its area instead of running under the answer.
                    clip: true
                    contentWidth: availableWidth
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                    Flickable {
                        boundsBehavior: Flickable.StopAtBounds
                        contentHeight: planBox.height + 32
                        flickableDirection: Flickable.VerticalFlick
                        interactive: true
                        Item {
                            id: planBox
                            x: 16
                            y: 16
                            width: planArea.availableWidth - 32
                            height: renderer.height
                            MarkdownRenderer {
                                id: renderer
                                objectName: "planRenderer"
                                width: parent.width
                                source: view.plan
                            }
                        }
                    }
                }

                Item { Layout.preferredHeight: 48 }

                // The answers, at the bottom; hidden and deaf while the question is typed, they
                // vanish at once and fade in once it has been typed.
                ColumnLayout {
                    id: answers
                    objectName: "answers"
                    Layout.fillWidth: true
                    Layout.fillHeight: view.shown !== QuestionViewModel.AbsoluteView
                    Layout.bottomMargin: 48
                    spacing: 0
                    enabled: !view.typing
                    opacity: 0
                    visible: view.shown !== QuestionViewModel.AbsoluteView || !view.typing
                    states: State {
                        name: "shown"
                        when: !view.typing
                        PropertyChanges { target: answers; opacity: 1 }
                    }
                    transitions: Transition {
                        to: "shown"
                        NumberAnimation { property: "opacity"; duration: 300 }
                    }

                    Item { Layout.fillHeight: view.shown !== QuestionViewModel.SelectView; Layout.fillWidth: true }

                    ListView {
                        objectName: "selectList"
                        visible: view.shown === QuestionViewModel.SelectView
                        Layout.fillWidth: true
                        Layout.fillHeight: visible
                        clip: true
                        model: view.shown === QuestionViewModel.SelectView ? view.openTasks : []
                        delegate: ItemDelegate {
                            objectName: "selectRow_" + index
                            width: ListView.view.width
                            text: modelData
                            font.pixelSize: Theme.fontInput
                            onClicked: vm.selectTask(index)
                        }
                    }

                    TextField {
                        id: nameField
                        objectName: "taskNameField"
                        visible: view.shown === QuestionViewModel.AddTaskView
                        placeholderText: "任务名称"
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                    }
                    Item { visible: nameField.visible; Layout.preferredHeight: 48 }

                    Repeater {
                        model: view.options
                        delegate: AbstractButton {
                            objectName: "answer_" + index
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            padding: 20
                            background: Rectangle { color: Theme.consultAnswer; radius: 15 }
                            contentItem: Item {
                                implicitHeight: answerLabel.implicitHeight
                                Label {
                                    id: answerLabel
                                    anchors.centerIn: parent
                                    width: Math.min(implicitWidth, parent.width)
                                    visible: !(view.shown === QuestionViewModel.AddTaskView && vm.busy)
                                    text: modelData
                                    wrapMode: Text.Wrap
                                    horizontalAlignment: Text.AlignHCenter
                                    color: Theme.consultAnswerText
                                    font.pixelSize: Theme.fontInput
                                }
                                BusyIndicator {
                                    anchors.centerIn: parent
                                    visible: view.shown === QuestionViewModel.AddTaskView && vm.busy
                                    running: visible
                                    width: 24
                                    height: 24
                                }
                            }
                            onClicked: view.shown === QuestionViewModel.AddTaskView ? vm.addTask(nameField.text) : vm.choose(index)
                        }
                    }
                    Item { Layout.preferredHeight: 20 }
                }
            }
        }
    }
}
