#pragma once

#include <QList>
#include <QString>

namespace daloro::test {

// Reads QML source as the views' conventions need it, without Qt's private parser: a tokenizer
// (strings, comments, identifiers, operators) and a walk over the object declarations that finds
// each property binding, the type of the object it is on and the tokens of its value, including
// handlers and functions. Good for the declarative QML the views are written in; it does not
// evaluate anything.
//
// The findings:
// - untranslated: a string with a letter in it that reaches the user without qsTr: in the value of
//   a property that shows text (text, title, placeholderText, ToolTip.text, Accessible.name and
//   .description, a model) or of a property that one of the given components passes into one
//   (ChromeButton's `help` ends in its ToolTip.text; found by following the bindings, transitively),
//   or assigned to such a property in script. Names the user never reads (ids, objectName, enum
//   cases, symbol names, font families) are not in such properties, and strings that are compared
//   are states, not texts.
// - uncommented: a qsTr whose text is a tooltip or an accessible name (directly or through such a
//   component property) with no translator's comment (//:) since the previous qsTr.
// - colours: a colour written out: "#RRGGBB", Qt.rgba/hsla/hsva, or a named colour in a colour
//   property ("transparent" aside).
// - stateComparisons: a string compared with ==, ===, != or !== (states are enumerations).
// - handlerNames: a declared property named on<Capital>…, which QML reads as a signal handler:
//   bindings to it never take, and the colour or text falls back to its default without a word.
// - plainMenus: an object of Qt's own Menu, MenuItem or MenuSeparator (plain or qualified, as
//   "T.Menu"; a component of the views of that name, a file or an inline component, is not one).
// - windowToolTips: a file whose root object is Qt's own Window or ApplicationWindow and does not
//   bind both palette.toolTipBase and palette.toolTipText (Qt's tooltips over the window would take
//   the platform's light palette, whatever the window's look).
struct QmlFile
{
    // As reported, relative to the views' folder ("subtitles/SubtitleView.qml"); the base name is the
    // component's type.
    QString name;
    QString source;
};

struct QmlFinding
{
    QString file;
    int line = 0;
    QString text;
    friend bool operator==(const QmlFinding &, const QmlFinding &) = default;
};

struct QmlFindings
{
    QList<QmlFinding> untranslated;
    QList<QmlFinding> uncommented;
    QList<QmlFinding> colours;
    QList<QmlFinding> stateComparisons;
    QList<QmlFinding> handlerNames;
    QList<QmlFinding> plainMenus;
    QList<QmlFinding> windowToolTips;
};

// Checks the files together, so that a component's text properties are known where it is used.
[[nodiscard]] QmlFindings checkQml(const QList<QmlFile> &files);

// "file:line: text" per finding, one a line, for a test's failure message.
[[nodiscard]] QString describe(const QList<QmlFinding> &findings);

} // namespace daloro::test
