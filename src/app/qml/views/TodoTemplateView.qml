import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core
import "../sheets"

// The templates screen, pushed on the navigator as "TodoTemplateView" (no properties).
Page {
    id: page
    objectName: "todoTemplateView"
    property alias viewModel: vm

    TemplateViewModel { id: vm }

    background: Rectangle { color: "white" }

    header: ToolBar {
        Material.background: "white"
        Material.foreground: "#212121"
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "templateBack"
                contentItem: Label {
                    text: "\ue5c4"
                    font.family: "Material Icons"
                    font.pixelSize: 24
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: Navigator.back()
            }
            Label {
                text: "任务模板"
                font.pixelSize: 16
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "templateNew"
                contentItem: Label {
                    text: "\ue145"
                    font.family: "Material Icons"
                    font.pixelSize: 24
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: templateSheet.openFor(-1)
            }
        }
    }

    function argbColor(argb) {
        return Qt.rgba(((argb >> 16) & 255) / 255, ((argb >> 8) & 255) / 255, (argb & 255) / 255,
                       ((argb >>> 24) & 255) / 255)
    }

    Column {
        objectName: "templateEmpty"
        anchors.centerIn: parent
        visible: list.count === 0
        spacing: 16
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\ue06f"
            font.family: "Material Icons"
            font.pixelSize: 80
            color: "#E0E0E0"
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: "暂无任务模板\n点击右上角添加"
            color: "#9E9E9E"
            font.pixelSize: 16
            font.weight: Font.Medium
        }
    }

    ListView {
        id: list
        objectName: "templateList"
        anchors.fill: parent
        visible: count > 0
        model: vm.templates
        interactive: !dragging
        property bool dragging: false

        delegate: Item {
            id: row
            required property int index
            required property var templateId
            required property var name
            required property var argb
            readonly property bool marked: vm.marks.indexOf(templateId) >= 0
            objectName: "templateRow" + index
            width: ListView.view.width
            height: 56
            z: handleArea.pressed ? 10 : 0

            Rectangle {
                id: rowContent
                width: parent.width
                height: parent.height
                y: handleArea.pressed ? handleArea.offset : 0
                color: "white"
                border.width: handleArea.pressed ? 1 : 0
                border.color: "#E0E0E0"

                RowLayout {
                    anchors.fill: parent
                    spacing: 0

                    Item {
                        objectName: "templateAdd" + row.index
                        Layout.preferredWidth: 48
                        Layout.fillHeight: true
                        Label {
                            anchors.centerIn: parent
                            text: "\ue145"
                            font.family: "Material Icons"
                            font.pixelSize: 20
                            color: page.argbColor(row.argb)
                            scale: row.marked ? 0 : 1
                            Behavior on scale { NumberAnimation { duration: 300 } }
                        }
                        Label {
                            objectName: "templateTick" + row.index
                            anchors.centerIn: parent
                            text: "\ue5ca"
                            font.family: "Material Icons"
                            font.pixelSize: 20
                            color: "#4CAF50"
                            scale: row.marked ? 1 : 0
                            visible: scale > 0
                            Behavior on scale { NumberAnimation { duration: 300 } }
                        }
                        TapHandler { onTapped: vm.addTaskFrom(row.index) }
                    }
                    Label {
                        objectName: "templateTitle" + row.index
                        Layout.fillWidth: true
                        text: row.name === undefined ? "" : row.name
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.weight: Font.Medium
                    }
                    ToolButton {
                        objectName: "templateMenu" + row.index
                        contentItem: Label {
                            text: "\ue5d3"
                            font.family: "Material Icons"
                            font.pixelSize: 20
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: rowMenu.openFor(row.index)
                    }
                    Label {
                        objectName: "templateHandle" + row.index
                        text: "\ue25d"
                        font.family: "Material Icons"
                        font.pixelSize: 20
                        color: "#9E9E9E"
                        Layout.preferredWidth: 32
                        Layout.fillHeight: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        // Rows move only by their handle.
                        MouseArea {
                            id: handleArea
                            anchors.fill: parent
                            preventStealing: true
                            property real startY: 0
                            property real offset: 0
                            onPressed: (mouse) => {
                                startY = mapToItem(list.contentItem, mouse.x, mouse.y).y
                                offset = 0
                                list.dragging = true
                            }
                            onPositionChanged: (mouse) => {
                                offset = mapToItem(list.contentItem, mouse.x, mouse.y).y - startY
                            }
                            onReleased: {
                                list.dragging = false
                                // The gap nearest to the dragged row's centre.
                                const centre = row.y + offset + row.height / 2
                                const drop = Math.max(0, Math.min(list.count, Math.round(centre / row.height)))
                                const from = row.index
                                offset = 0
                                vm.moveTemplate(from, drop)
                            }
                            onCanceled: { list.dragging = false; offset = 0 }
                        }
                    }
                    Item { Layout.preferredWidth: 8 }
                }
            }
        }
    }

    // The row menu.
    Popup {
        id: rowMenu
        objectName: "templateRowMenu"
        property int row: -1
        function openFor(r) { row = r; open() }
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 240
        modal: true
        padding: 8
        background: Rectangle { radius: 15; color: "white" }
        contentItem: ColumnLayout {
            spacing: 0
            ItemDelegate {
                objectName: "templateEdit"
                Layout.fillWidth: true
                contentItem: Row {
                    spacing: 12
                    Label { text: "\ue3c9"; font.family: "Material Icons"; font.pixelSize: 20 }
                    Label { text: "编辑"; font.pixelSize: 15 }
                }
                onClicked: {
                    const r = rowMenu.row
                    rowMenu.close()
                    templateSheet.openFor(r)
                }
            }
            ItemDelegate {
                objectName: "templateDelete"
                Layout.fillWidth: true
                contentItem: Row {
                    spacing: 12
                    Label { text: "\ue872"; font.family: "Material Icons"; font.pixelSize: 20; color: "#F44336" }
                    Label { text: "删除"; font.pixelSize: 15; color: "#F44336" }
                }
                onClicked: {
                    const r = rowMenu.row
                    rowMenu.close()
                    vm.deleteTemplate(r)
                }
            }
        }
    }

    TemplateSheet {
        id: templateSheet
        viewModel: vm
    }
}
