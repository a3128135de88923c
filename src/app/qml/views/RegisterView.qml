import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

Page {
    id: page
    objectName: "registerView"
    property string screenName
    background: Rectangle { color: "#FAFAFA" }

    RegisterViewModel { id: model }

    header: ToolBar {
        Material.background: "transparent"
        Material.elevation: 0
        Material.foreground: "#2D3344"
        ToolButton {
            objectName: "backButton"
            text: "\ue5c4"
            font.family: Theme.iconFamily
            font.pixelSize: 24
            onClicked: model.close()
        }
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
                font.pixelSize: 28
                font.bold: true
                color: "#2D3344"
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "注册以开始使用"
                font.pixelSize: 15
                color: "#757575"
            }
            FormField {
                objectName: "userNameField"
                Layout.fillWidth: true
                Layout.topMargin: 16
                label: "用户名"
                icon: "\ue7fd"
                onTextChanged: model.userName = text
            }
            FormField {
                objectName: "passwordField"
                Layout.fillWidth: true
                label: "密码"
                icon: "\ue897"
                password: true
                onTextChanged: model.password = text
            }
            FormField {
                objectName: "confirmationField"
                Layout.fillWidth: true
                label: "确认密码"
                icon: "\uef57"
                password: true
                errorText: model.passwordError
                onTextChanged: model.confirmation = text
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
                Label { text: "已有账号？ "; color: "#757575"; font.pixelSize: 14 }
                Label {
                    objectName: "loginLink"
                    text: "直接登录"
                    font.pixelSize: 14
                    font.bold: true
                    color: loginHover.hovered ? "#8B8DF5" : "#6366F1"
                    HoverHandler { id: loginHover; cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: model.close() }
                }
            }
        }
    }
}
