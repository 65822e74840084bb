pragma Singleton
import QtQuick

// A help text with the keyboard shortcut that does the same, as tooltips name it: "Hide Subtitles
// (Ctrl+Alt+S)". The key comes from the program, which gives it only while it holds the key; without
// one the text stands alone.
QtObject {
    function withKey(text: string, key: string): string {
        if (key.length === 0)
            return text
        //: A tooltip followed by its keyboard shortcut in parentheses: "Hide Subtitles (Ctrl+Alt+S)"
        return qsTr("%1 (%2)").arg(text).arg(key)
    }
}
