import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The home screen: the tip card, three tab pages and the tab bar.
Page {
    id: home
    objectName: "homeView"
    // The screen's name to a screen reader.
    Accessible.name: "首页"
    property string screenName
    property bool refreshOnOpen: false
    background: Rectangle { color: Theme.pageBackground }

    HomeViewModel { id: vm }
    SyncMarksViewModel { id: syncMarks }
    TodoRowActions {
        id: actions
        // A right swipe and a long press on the focus button complete the task through the
        // rating dialog; the row leaves the list once the task is stored as completed.
        onCompletionRequested: function (id) { CompletionFlow.completeTask(home, id, function (completed) {}) }
    }

    Component.onCompleted: vm.setUp(refreshOnOpen)

    // Ctrl+N: the add sheet over the task page.
    function newTask() {
        tabs.currentIndex = 0
        taskPage.openAddSheet()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The tip card, 8 pixels below the top edge; it takes no room while hidden.
        TipsView {
            Layout.topMargin: 8
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
        }

        StackLayout {
            id: pages
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            TaskPage { id: taskPage; viewModel: vm; actions: actions }
            // The other two tabs are built when first shown, and then kept: a start draws the
            // task page only. They are named by file, so that not even their types are compiled
            // before then.
            Loader {
                objectName: "rewardTab"
                active: false
                readonly property bool shown: pages.currentIndex === 1
                onShownChanged: if (shown) active = true
                source: "qrc:/Quillmere/UnifiedRewardPage.qml"
            }
            Loader {
                objectName: "menuTab"
                active: false
                readonly property bool shown: pages.currentIndex === 2
                onShownChanged: if (shown) active = true
                source: "qrc:/Quillmere/MenuView.qml"
            }
        }

        // Work kept for an unreachable server, and changes it refused: quiet lines above the
        // tabs, not a banner; each a control of its own.
        RowLayout {
            objectName: "syncMarks"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            visible: syncMarks.pendingText.length > 0 || syncMarks.refusedText.length > 0
            spacing: 16

            component SyncMark: Item {
                id: mark
                property alias text: markLabel.text
                property alias labelName: markLabel.objectName
                property string glyph
                property string name
                signal activated()
                visible: text.length > 0
                implicitWidth: markRow.implicitWidth + 8
                implicitHeight: Math.max(28, markRow.implicitHeight)
                Row {
                    id: markRow
                    anchors.centerIn: parent
                    spacing: 4
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: mark.glyph
                        size: 14
                        color: Theme.textSecondary
                    }
                    Label {
                        id: markLabel
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontCaption
                        font.underline: tap.hovered
                    }
                }
                Tappable {
                    id: tap
                    objectName: mark.objectName + "Key"
                    name: mark.name
                    onActivated: mark.activated()
                }
            }

            SyncMark {
                objectName: "syncMark"
                labelName: "syncMarkText"
                glyph: "\ue2c1" // cloud_off
                text: syncMarks.pendingText
                name: syncMarks.pendingText + "，立即重试"
                onActivated: syncMarks.retry()
            }
            SyncMark {
                objectName: "refusedMark"
                labelName: "refusedMarkText"
                glyph: "\ue000" // error
                text: syncMarks.refusedText
                name: syncMarks.refusedText + "，查看"
                onActivated: syncMarks.openRefused()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.preferredHeight: 64
            radius: 20
            color: Theme.cardBackground
            Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: 3; radius: 20; color: Theme.shadow }
            RowLayout {
                id: tabs
                objectName: "tabBar"
                property int currentIndex: 0
                anchors.fill: parent
                anchors.margins: 6
                spacing: 6
                Repeater {
                    model: [{ glyph: "\ue86c", label: "专注" }, { glyph: "\ue8f6", label: "奖励" }, { glyph: "\ue5c3", label: "更多" }]
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        readonly property bool selected: tabs.currentIndex === index
                        objectName: "tab" + index
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 14
                        color: selected ? Theme.accentSoft : "transparent"
                        Column {
                            anchors.centerIn: parent
                            spacing: 0
                            Icon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                glyph: modelData.glyph
                                size: 22
                                color: selected ? Theme.accentInk : Theme.textHint
                            }
                            Label {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData.label
                                font.pixelSize: Theme.fontCaption
                                color: selected ? Theme.accentInk : Theme.textHint
                            }
                        }
                        Tappable {
                            objectName: "tabKey" + index
                            name: modelData.label
                            role: Accessible.PageTab
                            onActivated: tabs.currentIndex = index
                        }
                    }
                }
            }
        }
    }
}
