pragma Singleton
import QtQuick
import QtQuick.Controls.Material

// Colours and fonts shared by every screen.
QtObject {
    property bool dark: false
    readonly property color pageBackground: dark ? "#303030" : "#FAFAFA"
    readonly property color cardBackground: dark ? "#424242" : "#FFFFFF"
    readonly property color menuBackground: dark ? "#424242" : "#FFFFFF"
    readonly property string fontFamily: "MyCustomFont"
    readonly property string iconFamily: "Material Icons"
}
