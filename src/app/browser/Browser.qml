import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The date browser: a calendar of the days with finished tasks, and the selected day's tasks.
// The rules (pages, which days show and how) are the view model's; this file draws the cells.
Page {
    id: page
    objectName: "browser"
    // The screen's name to a screen reader.
    Accessible.name: "已完成的任务"
    property string screenName
    property alias viewModel: vm

    BrowserViewModel { id: vm }
    Component.onCompleted: vm.load()

    background: Rectangle { color: Theme.cardBackground }

    header: ScreenHeader {
        backName: "browserBack"
        titleName: "browserTitle"
        title: vm.title
        onBackClicked: Navigator.back()
        IconButton { objectName: "previousDay"; label: "前一天"; glyph: "\ue5c4"; onClicked: vm.previousDay() }
        IconButton { objectName: "nextDay"; label: "后一天"; glyph: "\ue5c8"; onClicked: vm.nextDay() }
        IconButton { objectName: "weekFormat"; label: "按周显示"; glyph: "\ue8ed"; onClicked: vm.showWeek() }
        IconButton { objectName: "monthFormat"; label: "按月显示"; glyph: "\ue935"; onClicked: vm.showMonth() }
    }

    BusyIndicator {
        objectName: "browserLoading"
        anchors.centerIn: parent
        visible: vm.loading
        running: vm.loading
    }

    Flickable {
        id: scroller
        objectName: "browserBody"
        Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(scroller, event.key) }
        anchors.fill: parent
        visible: !vm.loading
        contentHeight: body.implicitHeight + 24
        clip: true

        ColumnLayout {
            id: body
            width: scroller.width
            spacing: 0

            // The calendar's header: the focused day, its arrows and its format button.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 8
                Layout.topMargin: 8
                Label {
                    objectName: "calendarHeader"
                    text: vm.headerText
                    font.pixelSize: 17
                    color: Theme.textTitle
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "calendarFormatButton"
                    text: vm.formatButtonLabel
                    flat: true
                    font.pixelSize: Theme.fontSmall
                    font.capitalization: Font.MixedCase
                    onClicked: vm.cycleFormat()
                }
                IconButton {
                    objectName: "pageBack"
                    label: "上一页"
                    glyph: "\ue5cb"
                    enabled: vm.canPageBack
                    onClicked: vm.pageBack()
                }
                IconButton {
                    objectName: "pageForward"
                    label: "下一页"
                    glyph: "\ue5cc"
                    enabled: vm.canPageForward
                    onClicked: vm.pageForward()
                }
            }

            Row {
                Layout.fillWidth: true
                Repeater {
                    model: vm.weekdays
                    delegate: Label {
                        required property var modelData
                        width: body.width / 7
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData.name
                        font.pixelSize: 10
                        color: modelData.weekend ? Theme.infoInk : Theme.textBody
                    }
                }
            }

            Grid {
                id: grid
                objectName: "calendarGrid"
                Layout.fillWidth: true
                Layout.topMargin: 4
                columns: 7
                Repeater {
                    model: vm.cells
                    delegate: Item {
                        id: cell
                        required property var modelData
                        objectName: "day_" + modelData.date
                        readonly property int kind: modelData.kind
                        width: body.width / 7
                        height: 52
                        Rectangle {
                            anchors.centerIn: parent
                            visible: cell.kind === BrowserViewModel.Selected || cell.kind === BrowserViewModel.Today
                            width: cell.kind === BrowserViewModel.Today ? 45 : 42
                            height: cell.kind === BrowserViewModel.Today ? 45 : 42
                            radius: cell.kind === BrowserViewModel.Today ? 20 : 21
                            color: cell.kind === BrowserViewModel.Today ? Theme.todayBox : Theme.accent
                        }
                        Label {
                            anchors.centerIn: parent
                            visible: cell.kind !== BrowserViewModel.Blank
                            text: cell.modelData.day
                            font.pixelSize: Theme.fontInput
                            color: cell.kind === BrowserViewModel.Selected ? Theme.textOnAccent
                                 : cell.kind === BrowserViewModel.Faint ? Theme.textHint : Theme.textBody
                        }
                        Tappable {
                            enabled: cell.kind !== BrowserViewModel.Blank
                            name: cell.modelData.day + "日"
                            onActivated: vm.selectDay(cell.modelData.date)
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.bottomMargin: 20
                Layout.preferredHeight: 1
                color: Theme.divider
            }

            Label {
                objectName: "emptyDay"
                visible: vm.dayIsEmpty
                Layout.alignment: Qt.AlignHCenter
                text: vm.emptyDayText
                font.pixelSize: Theme.fontInput
                color: Theme.textHint
            }

            Repeater {
                objectName: "dayRows"
                model: vm.dayTasks
                delegate: Item {
                    id: dayRow
                    required property var todoId
                    required property var row
                    objectName: "dayRow_" + todoId
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: item.implicitHeight
                    TodoListItem {
                        id: item
                        anchors.fill: parent
                        actions: vm.rowActions
                        row: dayRow.row
                        emphasizeName: true
                        onUpdated: vm.removeTask(dayRow.todoId)
                    }
                }
            }
        }
    }
}
