import QtQuick
import Quillmere

// Text to read that can also be selected with the mouse and copied (Ctrl+C): a task's name and
// note, steps, AI answers. It looks like a label; the screen reader reads it as text.
TextEdit {
    readOnly: true
    selectByMouse: true
    persistentSelection: false
    activeFocusOnTab: false
    wrapMode: TextEdit.Wrap
    font.family: Theme.fontFamily
    selectionColor: Theme.accent
    selectedTextColor: Theme.textOnAccent
    Accessible.role: Accessible.StaticText
    Accessible.name: textFormat === TextEdit.RichText ? getText(0, length) : text
}
