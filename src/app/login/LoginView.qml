import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

Page {
    id: page
    objectName: "loginView"
    // The screen's name to a screen reader.
    Accessible.name: "登录"
    property string screenName
    background: Rectangle {
        color: Theme.pageBackground
        // Two faint decorative circles.
        Rectangle { x: -80; y: -60; width: 260; height: 260; radius: 130; color: Theme.accentGlowStrong }
        Rectangle { x: parent.width - 160; y: parent.height - 220; width: 300; height: 300; radius: 150; color: Theme.accentGlow }
    }

    LoginViewModel { id: model }
    // The name field takes the keyboard when the screen shows, and again when registration closes.
    function takeFocus() { userName.field.forceActiveFocus() }
    Component.onCompleted: takeFocus()

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 420)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (parent.height - implicitHeight) / 2)
            spacing: 16

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 72; height: 72; radius: 20
                color: Theme.cardBackground
                Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: 4; radius: 20; color: Theme.shadow }
                Icon {
                    anchors.centerIn: parent
                    glyph: "\uea0b"
                    size: 40
                    color: Theme.accent
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: "欢迎回来"
                font.pixelSize: Theme.fontHeadline
                font.bold: true
                color: Theme.textHeading
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "登录以继续使用 Quillmere"
                font.pixelSize: Theme.fontBodyLarge
                color: Theme.textSecondary
            }
            FormField {
                id: userName
                objectName: "userNameField"
                Layout.fillWidth: true
                Layout.topMargin: 16
                label: "用户名"
                glyph: "\ue7fd"
                onTextChanged: model.userName = text
                field.onAccepted: model.login()
            }
            FormField {
                id: password
                objectName: "passwordField"
                Layout.fillWidth: true
                label: "密码"
                glyph: "\ue897"
                password: true
                onTextChanged: model.password = text
                field.onAccepted: model.login()
            }
            PrimaryButton {
                objectName: "loginButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                label: "登录"
                busy: model.isLoading
                done: model.isSuccess
                onClicked: model.login()
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                Label { text: "还没有账号？ "; color: Theme.textSecondary; font.pixelSize: Theme.fontBody }
                Label {
                    objectName: "registerLink"
                    text: "立即注册"
                    font.pixelSize: Theme.fontBody
                    font.bold: true
                    color: registerTap.hovered ? Theme.accentHover : Theme.accentInk
                    Tappable {
                        id: registerTap
                        objectName: "registerLinkKey"
                        name: "立即注册"
                        role: Accessible.Link
                        onActivated: model.openRegister()
                    }
                }
            }
        }
    }
}
