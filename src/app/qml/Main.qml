import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 500
    height: 900
    minimumWidth: 320
    minimumHeight: 480
    title: "Quillmere"
    visible: false // shown by setWindow once sized and centred

    Material.theme: Material.System
    Material.primary: Material.Blue
    Material.accent: Material.Blue
    font.family: Theme.fontFamily


    color: Theme.pageBackground

    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        initialItem: Page {
            objectName: "startPage"
            background: Rectangle { color: Theme.pageBackground }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                Label {
                    objectName: "startTitle"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Quillmere 📚"
                    font.pixelSize: 28
                    font.bold: true
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "迈出第一步，就已经开始了 😀 ❤"
                    font.pixelSize: 16
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    font.family: Theme.iconFamily
                    font.pixelSize: 32
                    color: Material.primary
                    text: "\ue86c"
                }
            }
        }
    }
}
