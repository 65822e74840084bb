import QtQuick
import QtQuick.Controls.Basic

// A scroll bar that stays in sight whenever its content does not fit, so that what lies below the
// edge shows that it is there (the Basic one shows only while the content moves or under the
// pointer), and is gone when everything fits.
ScrollBar {
    policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
}
