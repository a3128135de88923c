import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The templates screen, pushed on the navigator as "TodoTemplateView" (no properties).
Page {
    id: page
    objectName: "todoTemplateView"
    // The screen's name to a screen reader.
    Accessible.name: "任务模板"
    property string screenName
    property alias viewModel: vm

    TemplateViewModel { id: vm }

    background: Rectangle { color: Theme.cardBackground }

    header: ScreenHeader {
        backName: "templateBack"
        title: "任务模板"
        titleSize: Theme.fontInput
        onBackClicked: Navigator.back()
        IconButton {
            objectName: "templateNew"
            label: "新建模板"
            glyph: "\ue145"
            onClicked: templateSheet.openFor(-1)
        }
    }

    Column {
        objectName: "templateEmpty"
        anchors.centerIn: parent
        visible: list.count === 0
        spacing: 16
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "\ue06f"
            size: 80
            color: Theme.iconFaint
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: "暂无任务模板\n点击右上角添加"
            color: Theme.textHint
            font.pixelSize: Theme.fontInput
            font.weight: Font.Medium
        }
    }

    ListView {
        id: list
        objectName: "templateList"
        Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(list, event.key) }
        anchors.fill: parent
        visible: count > 0
        model: vm.templates

        delegate: Item {
            id: row
            required property int index
            required property var templateId
            required property var name
            required property color templateColor
            readonly property bool marked: vm.marks.indexOf(templateId) >= 0
            objectName: "templateRow" + index
            width: ListView.view.width
            height: 56
            z: grip.dragging ? 10 : 0

            Rectangle {
                id: rowContent
                width: parent.width
                height: parent.height
                y: grip.offset
                color: Theme.cardBackground
                border.width: grip.dragging ? 1 : 0
                border.color: Theme.border

                RowLayout {
                    anchors.fill: parent
                    spacing: 0

                    Item {
                        objectName: "templateAdd" + row.index
                        Layout.preferredWidth: 48
                        Layout.fillHeight: true
                        Icon {
                            anchors.centerIn: parent
                            glyph: "\ue145"
                            size: 20
                            color: row.templateColor
                            scale: row.marked ? 0 : 1
                            Behavior on scale { NumberAnimation { duration: 300 } }
                        }
                        Icon {
                            objectName: "templateTick" + row.index
                            anchors.centerIn: parent
                            glyph: "\ue5ca"
                            size: 20
                            color: Theme.success
                            scale: row.marked ? 1 : 0
                            visible: scale > 0
                            Behavior on scale { NumberAnimation { duration: 300 } }
                        }
                        Tappable { name: "用此模板添加任务"; onActivated: vm.addTaskFrom(row.index) }
                    }
                    Label {
                        objectName: "templateTitle" + row.index
                        Layout.fillWidth: true
                        text: row.name === undefined ? "" : row.name
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.Medium
                        color: Theme.textTitle
                    }
                    IconButton {
                        objectName: "templateMenu" + row.index
                        label: "更多操作"
                        glyph: "\ue5d3"
                        glyphSize: 20
                        glyphColor: Theme.textTitle
                        onClicked: rowMenu.openFor(row.index)
                    }
                    ReorderHandle {
                        id: grip
                        objectName: "templateHandle" + row.index
                        Layout.preferredWidth: 32
                        Layout.fillHeight: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        glyph: "\ue25d"
                        glyphSize: 20
                        glyphColor: Theme.textHint
                        position: row.index
                        count: list.count
                        stride: row.height
                        onMoved: function (from, to) { vm.moveTemplate(from, to) }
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
        focus: true
        padding: 8
        background: Rectangle { radius: 15; color: Theme.menuBackground }
        contentItem: ColumnLayout {
            spacing: 0
            ItemDelegate {
                objectName: "templateEdit"
                Layout.fillWidth: true
                contentItem: Row {
                    spacing: 12
                    Icon { glyph: "\ue3c9"; size: 20; color: Theme.textTitle }
                    Label { text: "编辑"; font.pixelSize: Theme.fontBodyLarge; color: Theme.textTitle }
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
                    Icon { glyph: "\ue872"; size: 20; color: Theme.danger }
                    Label { text: "删除"; font.pixelSize: Theme.fontBodyLarge; color: Theme.danger }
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
