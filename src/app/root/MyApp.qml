import QtQuick
import QtQuick.Controls
import Quillmere
import Quillmere.Core

// The root page: the login screen while no session is held, the home screen once one is.
Page {
    id: root
    property string screenName
    Accessible.name: "Quillmere"
    background: Rectangle { color: Theme.pageBackground }

    // Named by file: a start with a session compiles no part of the login screen, and one without
    // none of the home screen.
    Loader {
        id: body
        objectName: "rootBody"
        anchors.fill: parent
        source: AppRoot.isLoggedIn ? "qrc:/Quillmere/HomeView.qml" : "qrc:/Quillmere/LoginView.qml"
        onLoaded: {
            if (AppRoot.isLoggedIn)
                AppRoot.scheduleAfterFrameLoad()
        }
    }
    // Back on top (registration closed): the screen's first field takes the keyboard again.
    StackView.onActivated: {
        if (body.item && body.item.takeFocus)
            body.item.takeFocus()
    }

    // Ctrl+N on the home screen.
    function newTask() {
        if (body.item && body.item.newTask)
            body.item.newTask()
    }
}
