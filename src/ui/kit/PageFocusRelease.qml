import QtQuick

// Takes the keyboard out of `page` when it hides while the window shows (a tab turned away). A
// hidden item keeps the keyboard focus in Qt Quick, so typing would go on into the page's text
// fields unseen. Every step from the focused item up to the page gives up its focus, so that the
// focus lands on the scope around the page: a scope handed the focus back passes it down to its
// focused child again. Put it beside the page, outside any layout.
Item {
    id: root
    required property Item page
    visible: false

    Connections {
        target: root.page
        function onVisibleChanged() {
            if (root.page.visible)
                return
            const chain = []
            for (let item = root.Window.activeFocusItem; item; item = item.parent) {
                if (item === root.page) {
                    for (const focused of chain)
                        focused.focus = false
                    return
                }
                chain.push(item)
            }
        }
    }
}
