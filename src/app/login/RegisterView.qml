import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

Page {
    id: page
    objectName: "registerView"
    // The screen's name to a screen reader.
    Accessible.name: "注册"
    property string screenName
    background: Rectangle { color: Theme.pageBackground }

    RegisterViewModel { id: model }
    // Enter in any field sends the form; the name field takes the keyboard at once.
    Component.onCompleted: nameField.field.forceActiveFocus()

    header: ScreenHeader {
        backName: "backButton"
        ground: "transparent"
        ink: Theme.textHeading
        onBackClicked: Navigator.back()
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 420)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (parent.height - implicitHeight) / 2 - 28)
            spacing: 16

            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "创建账号"
                font.pixelSize: Theme.fontHeadline
                font.bold: true
                color: Theme.textHeading
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "注册以开始使用"
                font.pixelSize: Theme.fontBodyLarge
                color: Theme.textSecondary
            }
            FormField {
                id: nameField
                objectName: "userNameField"
                Layout.fillWidth: true
                Layout.topMargin: 16
                label: "用户名"
                glyph: "\ue7fd"
                onTextChanged: model.userName = text
                field.onAccepted: model.submit()
            }
            FormField {
                objectName: "passwordField"
                Layout.fillWidth: true
                label: "密码"
                glyph: "\ue897"
                password: true
                onTextChanged: model.password = text
                field.onAccepted: model.submit()
            }
            FormField {
                objectName: "confirmationField"
                Layout.fillWidth: true
                label: "确认密码"
                glyph: "\uef57"
                password: true
                errorText: model.passwordError
                onTextChanged: model.confirmation = text
                field.onAccepted: model.submit()
            }
            PrimaryButton {
                objectName: "registerButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                label: "注册"
                busy: model.isLoading
                done: model.isSuccess
                onClicked: model.submit()
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                Label { text: "已有账号？ "; color: Theme.textSecondary; font.pixelSize: Theme.fontBody }
                Label {
                    objectName: "loginLink"
                    text: "直接登录"
                    font.pixelSize: Theme.fontBody
                    font.bold: true
                    color: loginTap.hovered ? Theme.accentHover : Theme.accentInk
                    Tappable {
                        id: loginTap
                        objectName: "loginLinkKey"
                        name: "直接登录"
                        role: Accessible.Link
                        onActivated: model.close()
                    }
                }
            }
        }
    }
}
