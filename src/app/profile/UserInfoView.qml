import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The profile: name, registration date and self-description of the session's user, the
// description sheet and logging out.
Page {
    id: page
    objectName: "userInfoView"
    // The screen's name to a screen reader.
    Accessible.name: "个人信息"
    property string screenName
    property alias viewModel: vm

    UserInfoViewModel { id: vm }

    background: Rectangle { color: Theme.cardBackground }

    Flickable {
        id: scroller
        Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(scroller, event.key) }
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.DragAndOvershootBounds

        ColumnLayout {
            id: column
            x: 20
            width: scroller.width - 40
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 8
                IconButton {
                    objectName: "profileBack"
                    label: "返回"
                    glyph: "\ue5c4"
                    onClicked: Navigator.back()
                }
                Label {
                    text: "个人信息"
                    font.pixelSize: Theme.fontTitle
                    font.bold: true
                    color: Theme.textTitle
                    Layout.fillWidth: true
                }
            }

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                width: 120
                height: 120
                radius: 60
                color: Theme.infoStrong
                border.width: 2
                border.color: Theme.infoStrong
                Label {
                    objectName: "avatarText"
                    anchors.centerIn: parent
                    text: vm.avatarText
                    font.pixelSize: 40
                    font.bold: true
                    color: Theme.textOnAccent
                }
            }

            InfoCard {
                objectName: "nameCard"
                glyph: "\ue7fd"
                label: "用户名"
                value: vm.userName
            }
            InfoCard {
                objectName: "dateCard"
                glyph: "\ue935"
                label: "注册日期"
                value: vm.registrationDate
            }
            InfoCard {
                objectName: "descriptionCard"
                glyph: "\ue873"
                label: "个人简介"
                value: vm.descriptionText
                withInfo: true
                withEdit: true
            }

            Button {
                objectName: "logoutButton"
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.preferredHeight: 52
                text: "退出登录"
                Material.background: Theme.dangerStrong
                Material.foreground: Theme.textOnAccent
                background: Rectangle { radius: 10; color: Theme.dangerStrong }
                font.pixelSize: Theme.fontInput
                onClicked: vm.logout()
            }
        }
    }

    component InfoCard: Rectangle {
        id: infoCard
        property string glyph
        property string label
        property string value
        property bool withInfo: false
        property bool withEdit: false
        Layout.fillWidth: true
        implicitHeight: cardRow.implicitHeight + 32
        radius: 15
        color: Theme.cardBackground
        // On the white page the soft shadow needs an edge all round.
        border.width: 1
        border.color: Theme.divider
        Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: 3; anchors.bottomMargin: -3; radius: 15; color: Theme.shadow }
        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: 16
            spacing: 16
            Icon {
                glyph: infoCard.glyph
                size: 24
                color: Theme.infoInk
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    spacing: 4
                    Label {
                        text: infoCard.label
                        font.pixelSize: Theme.fontBody
                        color: Theme.textHint
                    }
                    Icon {
                        objectName: "descriptionInfo"
                        visible: infoCard.withInfo
                        glyph: "\ue88f"
                        size: 16
                        color: Theme.textHint
                        Tappable { name: "个人简介说明"; onActivated: infoDialog.open() }
                    }
                }
                Label {
                    objectName: "value"
                    Layout.fillWidth: true
                    text: infoCard.value
                    font.pixelSize: Theme.fontInput
                    color: Theme.textBody
                    wrapMode: Text.Wrap
                }
            }
            Label {
                objectName: "editLink"
                visible: infoCard.withEdit
                text: "编辑"
                font.pixelSize: Theme.fontBody
                color: Theme.infoInk
                Tappable {
                    objectName: "editLinkKey"
                    name: "编辑个人简介"
                    onActivated: sheet.openWith(vm.editorStartText())
                }
            }
        }
    }

    Dialog {
        id: infoDialog
        objectName: "descriptionInfoDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 64 : 360, 360)
        modal: true
        focus: true
        title: "个人简介"
        Label {
            width: parent.width
            text: "填写个人简介，能让AI更好的分解您的任务"
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontInput
            color: Theme.textBody
        }
        footer: DialogButtonBox {
            Button {
                text: "确定"
                flat: true
                onClicked: infoDialog.close()
            }
        }
    }

    BottomSheet {
        id: sheet
        objectName: "descriptionSheet"
        height: sheetColumn.implicitHeight + 40
        cornerRadius: 20
        dragToClose: false

        function openWith(text) {
            field.text = text
            open()
            field.forceActiveFocus()
        }

        Connections {
            target: vm
            function onDescriptionSaved() { sheet.close() }
        }

        ColumnLayout {
            id: sheetColumn
            anchors.fill: parent
            anchors.margins: 20
            spacing: 16
            Label {
                text: "个人简介"
                font.pixelSize: Theme.fontSubtitle
                font.bold: true
                color: Theme.textHeading
            }
            ScrollView {
                Layout.fillWidth: true
                // One to three lines.
                Layout.preferredHeight: Math.min(Math.max(field.contentHeight, lineMetrics.height), lineMetrics.height * 3) + 32
                background: Rectangle { radius: 8; color: Theme.subtleSurface }
                TextArea {
                    id: field
                    objectName: "descriptionField"
                    wrapMode: TextEdit.Wrap
                    placeholderText: "我的职业是xxx，我平时的工作内容是xxx"
                    Accessible.name: "个人简介"
                    // Tab leaves the text for the next control instead of typing a tab.
                    Keys.onTabPressed: function (event) { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                    Keys.onBacktabPressed: function (event) { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                    font.pixelSize: Theme.fontInput
                    color: Theme.textBody
                    topPadding: 12
                    bottomPadding: 12
                    leftPadding: 12
                    rightPadding: 12
                    background: null
                }
                FontMetrics { id: lineMetrics; font: field.font }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "cancelDescription"
                    text: "取消"
                    flat: true
                    onClicked: sheet.close()
                }
                Button {
                    objectName: "saveDescription"
                    text: "保存"
                    flat: true
                    enabled: !vm.saving
                    Material.foreground: Theme.infoInk
                    // The sheet closes once the server has the text; it stays, text and all, when not.
                    onClicked: vm.saveDescription(field.text)
                }
            }
        }
    }
}
