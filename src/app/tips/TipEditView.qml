import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The tips editor: numbered cards of the user's tips, tap to edit, delete, and the sheet that
// adds or edits one tip.
Page {
    id: page
    objectName: "tipEditView"
    // The screen's name to a screen reader.
    Accessible.name: "管理小贴士"
    property string screenName
    property alias viewModel: vm

    TipEditViewModel { id: vm }

    background: Rectangle { color: Theme.editorBackground }

    header: ScreenHeader {
        backName: "tipEditBack"
        title: "小贴士管理"
        titleSize: Theme.fontSubtitle
        titleBold: true
        centered: true
        onBackClicked: Navigator.back()
    }

    // No tips yet.
    ColumnLayout {
        objectName: "tipEmptyState"
        anchors.centerIn: parent
        visible: vm.tips.count === 0
        spacing: 0
        Icon {
            Layout.alignment: Qt.AlignHCenter
            glyph: "\ue90f"
            size: 80
            color: Theme.emptyIcon
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            text: "还没有小贴士哦"
            color: Theme.emptyTitle
            font.pixelSize: Theme.fontInput
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "点击右下角按钮添加一条吧"
            color: Theme.emptyHint
            font.pixelSize: Theme.fontCaption
        }
    }

    ListView {
        id: list
        objectName: "tipList"
        Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(list, event.key) }
        anchors.fill: parent
        anchors.margins: 16
        visible: vm.tips.count > 0
        spacing: 12
        model: vm.tips
        bottomMargin: 80
        clip: true
        delegate: Rectangle {
            id: tipCard
            required property int index
            required property var content
            required property var confirmation
            objectName: "tipCard" + index
            width: list.width
            height: cardRow.implicitHeight + 32
            radius: 16
            color: Theme.cardBackground
            Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: 2; anchors.bottomMargin: -2; radius: 16; color: Theme.shadow }
            Tappable {
                name: "编辑：" + tipCard.content
                onActivated: sheet.openFor(tipCard.index, tipCard.content, tipCard.confirmation)
            }

            RowLayout {
                id: cardRow
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                spacing: 16
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 12
                    color: Theme.violetSoft
                    Label {
                        objectName: "tipNumber"
                        anchors.centerIn: parent
                        text: tipCard.index + 1
                        color: Theme.violetInk
                        font.pixelSize: Theme.fontInput
                        font.bold: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 8
                    Label {
                        objectName: "tipText"
                        Layout.fillWidth: true
                        text: tipCard.content || ""
                        wrapMode: Text.Wrap
                        color: Theme.textTitle
                        font.pixelSize: Theme.fontInput
                        font.weight: Font.DemiBold
                        lineHeight: 1.4
                    }
                    Rectangle {
                        Layout.preferredWidth: chip.implicitWidth + 16
                        Layout.preferredHeight: chip.implicitHeight + 8
                        Layout.maximumWidth: parent.width
                        radius: 6
                        color: Theme.chipFace
                        RowLayout {
                            id: chip
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 16)
                            spacing: 4
                            Icon {
                                glyph: "\ue92d"
                                size: 14
                                color: Theme.chipCheck
                            }
                            Label {
                                objectName: "tipConfirmation"
                                Layout.fillWidth: true
                                text: tipCard.confirmation || ""
                                elide: Text.ElideRight
                                color: Theme.chipText
                                font.pixelSize: Theme.fontCaption
                            }
                        }
                    }
                }
                IconButton {
                    objectName: "tipDelete"
                    label: "删除"
                    Layout.alignment: Qt.AlignTop
                    glyph: "\ue872"
                    glyphColor: Theme.deleteIcon
                    onClicked: vm.deleteTip(tipCard.index)
                }
            }
        }
    }

    RoundButton {
        objectName: "tipAdd"
        // What a screen reader says for the drawn face.
        Accessible.name: "添加贴士"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        radius: 16
        Material.elevation: 4
        // Its own face: the style lightens a coloured button in dark, and white would not read.
        background: Rectangle {
            radius: 16
            color: Theme.violet
            Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: 4; anchors.bottomMargin: -4; radius: 16; color: Theme.swatchShadow }
        }
        leftPadding: 20
        rightPadding: 20
        onClicked: sheet.openFor(-1, "", "")
        contentItem: RowLayout {
            spacing: 8
            Icon { glyph: "\ue145"; size: 22; color: Theme.textOnAccent }
            Label { text: "添加贴士"; color: Theme.textOnAccent; font.pixelSize: Theme.fontBodyLarge; font.bold: true }
        }
    }

    // The edit sheet: `position` is the edited tip's, -1 for a new one.
    BottomSheet {
        id: sheet
        objectName: "tipSheet"
        property int tipPosition: -1
        height: sheetColumn.implicitHeight + 12 + 20 + (Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0)
        themeDim: true
        padding: 0

        function openFor(position, content, confirmation) {
            sheet.tipPosition = position
            tipField.text = content || ""
            confirmationField.text = confirmation || ""
            open()
        }
        onOpened: tipField.input.forceActiveFocus()

        Connections {
            target: vm
            function onSaved() { sheet.close() }
        }

        component SheetField: Rectangle {
            id: box
            property alias text: input.text
            property alias input: input
            property string glyph
            property string label
            property int maxLines: 1
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(56, input.implicitHeight + 8)
            radius: 12
            color: Theme.fieldFace
            border.width: 1
            border.color: Theme.fieldRim
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12
                Icon { glyph: box.glyph; size: 22; color: Theme.emptyHint }
                TextArea {
                    id: input
                    objectName: "fieldInput"
                    Layout.fillWidth: true
                    // Room above the text for the label once it has floated up.
                    topPadding: 26
                    bottomPadding: 10
                    font.pixelSize: Theme.fontInput
                    wrapMode: box.maxLines > 1 ? TextEdit.Wrap : TextEdit.NoWrap
                    Layout.maximumHeight: fieldMetrics.lineSpacing * box.maxLines + topPadding + bottomPadding + 16
                    background: null
                    Keys.onReturnPressed: function (event) { event.accepted = box.maxLines === 1 }
                    FontMetrics { id: fieldMetrics; font: input.font }

                    // The field's label: where the text goes while the field is empty and
                    // unfocused, small above the text once there is text or focus.
                    Label {
                        objectName: "fieldLabel"
                        readonly property bool floating: input.activeFocus || input.length > 0
                        x: input.leftPadding
                        y: floating ? 6 : input.topPadding + (fieldMetrics.height - height) / 2
                        width: input.width - input.leftPadding - input.rightPadding
                        elide: Text.ElideRight
                        text: box.label
                        color: Theme.fieldLabel
                        font.pixelSize: floating ? Theme.fontCaption : Theme.fontInput
                        Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                        Behavior on font.pixelSize { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                    }
                }
            }
        }

        ColumnLayout {
            id: sheetColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 24; rightMargin: 24; topMargin: 12 }
            spacing: 0
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 40
                Layout.preferredHeight: 4
                radius: 2
                color: Theme.handle
            }
            Label {
                objectName: "tipSheetTitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                text: sheet.tipPosition < 0 ? "添加新贴士" : "编辑贴士"
                color: Theme.textTitle
                font.pixelSize: 22
                font.bold: true
            }
            SheetField {
                id: tipField
                objectName: "tipField"
                Layout.topMargin: 32
                glyph: "\ue745"
                label: "小贴士内容"
                maxLines: 3
            }
            SheetField {
                id: confirmationField
                objectName: "confirmationField"
                Layout.topMargin: 16
                glyph: "\ue92d"
                label: "确认信息 (如: 我知道了)"
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 32
                spacing: 16
                Button {
                    objectName: "tipCancel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    flat: true
                    topPadding: 16
                    bottomPadding: 16
                    text: "取消"
                    Material.foreground: Theme.chipText
                    background: Rectangle { radius: 12; color: "transparent"; border.width: 1; border.color: Theme.handle }
                    onClicked: sheet.close()
                }
                Button {
                    objectName: "tipSave"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    topPadding: 16
                    bottomPadding: 16
                    text: "保存"
                    font.pixelSize: Theme.fontInput
                    font.bold: true
                    Material.foreground: Theme.textOnAccent
                    background: Rectangle { radius: 12; color: Theme.violet }
                    onClicked: vm.save(sheet.tipPosition, tipField.text, confirmationField.text)
                }
            }
        }
    }
}
