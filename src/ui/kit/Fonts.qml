pragma Singleton
import QtQuick

// One mapping for the faces the views ask for. There is no rounded system face on Linux desktops,
// so the rounded design maps to the same face as the plain one. DejaVu Sans (always present on
// Debian) has tabular digits by default, so counters and times that must not jitter use it as well;
// Chinese, Japanese and Korean text falls back to Noto Sans CJK through fontconfig, which draws Han
// characters in the forms of one language: text whose language is known takes that language's face
// (LanguageFont in C++) through forLanguage.
QtObject {
    readonly property string system: "DejaVu Sans"
    readonly property string rounded: "DejaVu Sans"
    readonly property string tabularDigits: "DejaVu Sans"

    // The face of a text in a language: the language's own family where there is one (an empty
    // `family` means none), else the rounded face.
    function forLanguage(family: string): string {
        return family.length > 0 ? family : rounded
    }
}
