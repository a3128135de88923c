import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 500
    height: 900
    minimumWidth: 320
    minimumHeight: 480
    title: "Quillmere"
    visible: false // shown by setWindow once sized and centred

    // Light or dark as the desktop asks, decided once for the style and our own colours.
    Material.theme: Theme.materialTheme
    Material.primary: Theme.materialAccent
    Material.accent: Theme.materialAccent
    font.family: Theme.fontFamily
    // The controls' own text (buttons, fields) grows with the desktop's text scale too.
    Binding {
        target: window
        property: "font.pixelSize"
        value: Theme.fontBody
        when: Theme.fontScale !== 1
    }

    color: Theme.pageBackground

    // The navigation stack mirrors the C++ navigator, which holds the rules and refuses names
    // that are not in Screens; each name is the file of its screen.
    function screenComponent(name) {
        const component = Qt.createComponent("qrc:/Quillmere/" + name + ".qml")
        if (component.status !== Component.Ready)
            console.error("screen " + name + " failed to load: " + component.errorString())
        return component
    }

    // What a modal dialog blurs behind itself.
    readonly property alias screenStack: stack

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        focus: true
        // Esc reaches the screens as a key, not as a window shortcut: a window shortcut for Esc
        // would compete with the one every open sheet, menu and dialog takes to close itself, and
        // two shortcuts for one key both do nothing. Keyboard focus comes back here when a sheet
        // closes, so the key is never left with a closed sheet. A screen with a back step of its
        // own (the focus session leaves focus mode first) gave it to the navigator.
        Keys.onEscapePressed: function (event) {
            Navigator.back()
            event.accepted = true
        }
    }

    Connections {
        target: Navigator
        function onPushed(screen, properties) {
            stack.push(window.screenComponent(screen), Object.assign({ screenName: screen }, properties))
        }
        function onReplacedAll(screen, properties) {
            stack.replace(null, window.screenComponent(screen), Object.assign({ screenName: screen }, properties),
                          StackView.Immediate)
        }
        function onReplacedTop(screen, properties) {
            stack.replace(stack.currentItem, window.screenComponent(screen),
                          Object.assign({ screenName: screen }, properties))
        }
        function onPopped() { stack.pop() }
    }

    Shortcut {
        sequences: [StandardKey.Back]
        onActivated: Navigator.back()
    }

    // The window's shortcuts; the open sheets and dialogs block them (a modal popup holds the
    // keyboard), except quitting.
    KeyboardViewModel {
        id: keyboard
        Component.onCompleted: watch(window)
    }
    Shortcut {
        sequence: "Ctrl+N"
        onActivated: if (keyboard.canAddTask()) stack.currentItem.newTask()
    }
    Shortcut {
        sequence: "Ctrl+F"
        onActivated: keyboard.enterFocus(window.activeFocusItem)
    }
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: keyboard.openSettings()
    }
    Shortcut {
        // The window's own close, so that whatever runs on closing runs.
        sequences: ["Ctrl+Q", "Ctrl+W"]
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }
    Shortcut {
        sequence: "F1"
        onActivated: window.showShortcuts()
    }
    // Built the first time it is asked for, like the task menu below.
    property var shortcutDialog: null
    function showShortcuts() {
        if (!shortcutDialog)
            shortcutDialog = Qt.createComponent("qrc:/Quillmere/ShortcutDialog.qml")
                .createObject(window.contentItem, { shortcuts: keyboard.shortcuts })
        shortcutDialog.open()
    }

    // The one focus ring: around whatever control holds the keyboard, above screens and popups.
    Rectangle {
        objectName: "focusRing"
        parent: Overlay.overlay
        z: 100000
        visible: keyboard.focusShown
        x: keyboard.focusRect.x - 3
        y: keyboard.focusRect.y - 3
        width: keyboard.focusRect.width + 6
        height: keyboard.focusRect.height + 6
        radius: Math.min(12, height / 2)
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
    }

    // One menu and one edit sheet for every task row, built the first time they are needed so
    // that they cost nothing at start-up (named by file: their types are compiled then too).
    TodoRowActions { id: rowActions }
    property var todoMenu: null
    property var todoEditSheet: null
    // `actions`, when given, are the row's own (the date browser's know tasks the store does not hold).
    function openTodoMenu(id, moveLater, name, content, colorText, deletedCallback, actions) {
        const chosen = actions || rowActions
        if (!todoEditSheet)
            todoEditSheet = Qt.createComponent("qrc:/Quillmere/TodoEditSheet.qml").createObject(window.contentItem, { actions: chosen })
        if (!todoMenu)
            todoMenu = Qt.createComponent("qrc:/Quillmere/TodoMenuDialog.qml").createObject(window.contentItem,
                                                                                  { actions: chosen, editSheet: todoEditSheet })
        todoEditSheet.actions = chosen
        todoMenu.actions = chosen
        todoMenu.openFor(id, moveLater, name, content, colorText, deletedCallback)
    }

    // The count-up overlay and confetti, above every screen and dialog.
    FeedbackLayer {}

    NoticeBar {
        objectName: "noticeBar"
        anchors.fill: parent
        z: 1000
    }
}
