/*
 * Turns QML source into a list of tokens, walks that list to record bindings, objects,
 * declarations and components, and then searches the records for breaches of the views'
 * conventions. One ParsedFile per source carries the data between the stages: the tokenizer fills
 * the tokens, Parser the records, markTranslations the marks for translated text, and Checker only
 * reads them. Records refer to tokens by index, so the token vector must stay as it is once
 * parsing has begun. Checker holds all the files together and first works out which component
 * properties end in shown text, because its text check depends on that.
 */
#include "QmlConventions.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

namespace daloro::test {

namespace {

struct Token
{
    enum class Kind { identifier, string, number, punct };
    Kind kind;
    // A string's content without its quotes (escapes as written).
    QString text;
    // The line the token starts on, counted from 1; a string that runs over several lines keeps
    // its first.
    int line;
    // A line break, and a translator's comment (//:), between the previous token and this one.
    bool newlineBefore;
    bool commentBefore;
};

std::vector<Token> tokenize(const QString &src)
{
    // The first match wins, so a longer operator has to stand before its own prefix: with "=="
    // ahead of "===", `a === b` would split into "==" and "=".
    static const QStringList operators = {"===", "!==", "...", "=>", "==", "!=", "<=", ">=", "&&",
                                          "||",  "??",  "?.",  "++", "--", "+=", "-=", "*=", "/="};
    std::vector<Token> out;
    int line = 1;
    bool newline = false;
    bool comment = false;
    const auto push = [&](Token::Kind kind, const QString &text, int at) {
        out.push_back({kind, text, at, newline, comment});
        newline = false;
        comment = false;
    };
    const qsizetype n = src.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = src[i];
        if (c == u'\n') {
            ++line;
            newline = true;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (c == u'/' && i + 1 < n && src[i + 1] == u'/') {
            // The colon must follow the slashes directly; `// :` is an ordinary comment.
            if (i + 2 < n && src[i + 2] == u':')
                comment = true;
            // Stops on the line break without consuming it, so that the first branch counts the
            // line and sets the flag.
            while (i < n && src[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && src[i + 1] == u'*') {
            i += 2;
            // Line breaks inside a block comment still count, so the token after a comment of
            // several lines is seen as starting a line. An unclosed comment runs to the end of the
            // source, where the outer loop ends too.
            while (i + 1 < n && !(src[i] == u'*' && src[i + 1] == u'/')) {
                if (src[i] == u'\n') {
                    ++line;
                    newline = true;
                }
                ++i;
            }
            i += 2;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            // Taken before the content is read, since `line` moves on when the string contains
            // line breaks.
            const int at = line;
            QString text;
            ++i;
            while (i < n && src[i] != c) {
                // A backslash and the character after it are taken as a pair, so that an escaped
                // quote does not end the string.
                if (src[i] == u'\\' && i + 1 < n) {
                    text += src.mid(i, 2);
                    i += 2;
                    continue;
                }
                // Only the count moves here: the break lies inside the token, so the next token
                // must not be flagged as starting a line.
                if (src[i] == u'\n')
                    ++line;
                text += src[i++];
            }
            ++i;
            push(Token::Kind::string, text, at);
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && src[i + 1].isDigit())) {
            const qsizetype start = i;
            // Letters are accepted so that `0xFF` and `1e5` stay one token. A sign ends the
            // number: `1e-5` becomes `1e`, `-` and `5`.
            while (i < n && (src[i].isLetterOrNumber() || src[i] == u'.'))
                ++i;
            push(Token::Kind::number, src.mid(start, i - start), line);
        } else if (c.isLetter() || c == u'_' || c == u'$') {
            const qsizetype start = i;
            while (i < n && (src[i].isLetterOrNumber() || src[i] == u'_' || src[i] == u'$'))
                ++i;
            push(Token::Kind::identifier, src.mid(start, i - start), line);
        } else {
            const auto op = std::find_if(operators.begin(), operators.end(), [&](const QString &o) {
                return QStringView(src).mid(i).startsWith(o);
            });
            // A character that starts no listed operator becomes a token by itself; brackets,
            // colons, semicolons and a plain `=` come from here.
            const QString text = op != operators.end() ? *op : QString(c);
            push(Token::Kind::punct, text, line);
            i += text.size();
        }
    }
    return out;
}

// A property binding (or a function's body, with no property): the value's tokens [first, last).
struct Binding
{
    // The object's type as written, and the component's name when the object is a component's root.
    QStringList types;
    // A dotted name is kept whole ("palette.toolTipBase"), and the checks compare it in that form.
    QString property;
    // The property's declared type when the object declares it here ("color", "string").
    QString declaredType;
    // Both are indexes into ParsedFile::tokens. A semicolon that ends the value lies inside the
    // range.
    int first;
    int last;
    // Index into ParsedFile::scopes of the component the binding stands in. Nested objects share
    // the scope of the component around them.
    int scope;
};

// A component: a file's root object or an inline component, with the properties it declares.
struct Scope
{
    // The file's base name or the inline component's name, never the type it is based on;
    // Checker::m_components uses it as its key.
    QString type;
    // The id of the component's root object, empty when it has none. Ids of nested objects are not
    // kept.
    QString id;
    // Only what the root object declares; properties declared on nested objects are left out.
    QSet<QString> declared;
};

struct ParsedFile
{
    QString name;
    std::vector<Token> tokens;
    std::vector<Binding> bindings;
    // The file's root comes first, at index 0, and inline components follow in the order they are
    // met.
    std::vector<Scope> scopes;
    // Every declared property's name, by its token.
    QHash<int, QString> declarations;
    // Every object declared, by the token that opens it: its type as written ("T.Menu").
    std::vector<std::pair<int, QString>> objects;
    // Tokens inside the argument list of a translation call, and whether a translation call (by its
    // token) has a translator's comment since the previous one.
    std::vector<bool> inTranslation;
    QHash<int, bool> commented;
};

bool isTranslationCall(const QString &name)
{
    static const QSet<QString> calls = {"qsTr",       "qsTranslate",       "qsTrId",
                                        "QT_TR_NOOP", "QT_TRANSLATE_NOOP", "QT_TRID_NOOP"};
    return calls.contains(name);
}

// A recursive descent over the tokens with a single cursor, m_pos: each method that consumes
// something leaves it just past what it took. Tokens that fit no known form are stepped over, not
// reported.
class Parser
{
public:
    // Keeps references into `file` and takes the token count once, so the tokens must be complete
    // before this runs and must not change while the parser lives.
    explicit Parser(ParsedFile &file)
        : m_file(file)
        , m_t(file.tokens)
        , m_size(int(file.tokens.size()))
    {}

    void parse()
    {
        while (m_pos < m_size && (isIdent(u"import") || isIdent(u"pragma")))
            skipLine();
        if (m_pos >= m_size || m_t[m_pos].kind != Token::Kind::identifier)
            return;
        const QString type = qualified();
        if (isPunct(u"{"))
            object({type, QFileInfo(m_file.name).completeBaseName()},
                   newScope(QFileInfo(m_file.name).completeBaseName()), true);
    }

private:
    // A negative `at` means the cursor. Past the end the answer is false, which lets callers look
    // ahead without a bounds check of their own; isIdent() works the same way.
    [[nodiscard]] bool isPunct(QStringView text, int at = -1) const
    {
        at = at < 0 ? m_pos : at;
        return at < m_size && m_t[at].kind == Token::Kind::punct && m_t[at].text == text;
    }
    [[nodiscard]] bool isIdent(QStringView text, int at = -1) const
    {
        at = at < 0 ? m_pos : at;
        return at < m_size && m_t[at].kind == Token::Kind::identifier && m_t[at].text == text;
    }
    // QML type names begin with a capital, which tells a possible object from a property or a
    // keyword. Identifier tokens hold at least one character, as front() needs.
    [[nodiscard]] bool isType(int at) const
    {
        return at < m_size && m_t[at].kind == Token::Kind::identifier && m_t[at].text.front().isUpper();
    }

    void skipLine()
    {
        // The step comes first because the current token usually starts a line itself and would
        // stop the loop at once.
        ++m_pos;
        while (m_pos < m_size && !m_t[m_pos].newlineBefore)
            ++m_pos;
    }

    // From an opening bracket to just past its closing one.
    void skipBalanced()
    {
        int depth = 0;
        // The test comes after the step because the depth is still 0 on the opening bracket. The
        // three kinds of bracket share one count, which relies on them being properly nested.
        do {
            const Token &t = m_t[m_pos];
            if (t.kind == Token::Kind::punct && (t.text == u"(" || t.text == u"[" || t.text == u"{"))
                ++depth;
            else if (t.kind == Token::Kind::punct && (t.text == u")" || t.text == u"]" || t.text == u"}"))
                --depth;
            ++m_pos;
        } while (m_pos < m_size && depth > 0);
    }

    // A dotted name on one line ("ToolTip.text", "QtQuick.Controls").
    QString qualified()
    {
        // Takes the current token unchecked: the caller has to know that a name stands there.
        QString name = m_t[m_pos++].text;
        // The part after a dot must be on the dot's line; otherwise the cursor stays on the dot
        // and the name ends before it.
        while (isPunct(u".") && m_pos + 1 < m_size && m_t[m_pos + 1].kind == Token::Kind::identifier &&
               !m_t[m_pos + 1].newlineBefore) {
            name += u'.' + m_t[m_pos + 1].text;
            m_pos += 2;
        }
        return name;
    }

    // Gives an index instead of a reference, because a later inline component grows the vector and
    // may move its elements.
    int newScope(const QString &type)
    {
        m_file.scopes.push_back({type, {}, {}});
        return int(m_file.scopes.size()) - 1;
    }

    // From the object's "{" to just past its "}".
    void object(const QStringList &types, int scope, bool scopeRoot)
    {
        // Recorded before anything nested is read, so the first entry of `objects` is the file's
        // root; checkWindowToolTips() relies on that.
        m_file.objects.emplace_back(m_pos, types.first());
        ++m_pos;
        while (m_pos < m_size && !isPunct(u"}")) {
            if (m_t[m_pos].kind != Token::Kind::identifier) {
                ++m_pos;
                continue;
            }
            const QString word = m_t[m_pos].text;
            const bool nextIsName = m_pos + 1 < m_size && m_t[m_pos + 1].kind == Token::Kind::identifier;
            // These words can also be property names, and the token after them decides: `required:
            // true` is a binding, `required property int x` a declaration. The same test guards
            // the other keywords below.
            if ((word == u"readonly" || word == u"required" || word == u"default" || word == u"property") &&
                nextIsName) {
                property(types, scope, scopeRoot);
            } else if (word == u"signal" && nextIsName) {
                m_pos += 2;
                if (isPunct(u"("))
                    skipBalanced();
            } else if (word == u"function" && nextIsName) {
                m_pos += 2;
                if (isPunct(u"("))
                    skipBalanced();
                // A return type, as in `function f(): string {`, has to be passed to reach the
                // body.
                if (isPunct(u":")) {
                    ++m_pos;
                    qualified();
                }
                if (isPunct(u"{")) {
                    const int first = m_pos;
                    skipBalanced();
                    // A body belongs to no property, so its strings are not shown text by
                    // themselves, but recording it lets checkTexts() find assignments such as
                    // `label.text = "…"` in it.
                    m_file.bindings.push_back({types, {}, {}, first, m_pos, scope});
                }
            } else if (word == u"enum" && nextIsName) {
                m_pos += 2;
                if (isPunct(u"{"))
                    skipBalanced();
            } else if (word == u"component" && nextIsName && isPunct(u":", m_pos + 2)) {
                // In `component Row: Item {` the object gets the types {"Item", "Row"} and a scope
                // of its own, so its id and properties do not mix with those of the component
                // around it.
                const QString name = m_t[m_pos + 1].text;
                m_pos += 3;
                const QString base = qualified();
                if (isPunct(u"{"))
                    object({base, name}, newScope(name), true);
            } else {
                // What follows the name decides. Before a "{" it may be a child's type or a
                // grouped property such as `font { … }`; both are walked as objects, and the
                // bindings inside get that name as their type.
                const QString name = qualified();
                if (isPunct(u"{")) {
                    object({name}, scope, false);
                } else if (isIdent(u"on")) {
                    // In `NumberAnimation on x {` the property after `on` is read and dropped; the
                    // object is recorded under its own type.
                    ++m_pos;
                    qualified();
                    if (isPunct(u"{"))
                        object({name}, scope, false);
                } else if (isPunct(u":")) {
                    ++m_pos;
                    if (name == u"id") {
                        // The id is consumed on any object but kept only for a component's root,
                        // as learnComponents() looks for `rootId.p` alone.
                        if (scopeRoot && m_pos < m_size)
                            m_file.scopes[scope].id = m_t[m_pos].text;
                        ++m_pos;
                    } else {
                        value(types, name, {}, scope);
                    }
                } else {
                    ++m_pos;
                }
            }
        }
        ++m_pos;
    }

    void property(const QStringList &types, int scope, bool scopeRoot)
    {
        // Passes the modifiers: `readonly property color tint: x` arrives at the type "color" and
        // the name "tint".
        while (m_pos < m_size && !isIdent(u"property"))
            ++m_pos;
        if (++m_pos >= m_size)
            return;
        const QString type = qualified();
        // The element type of `list<Item>` is dropped and the declared type stays "list", the form
        // shown() compares with.
        if (isPunct(u"<")) {
            while (m_pos < m_size && !isPunct(u">"))
                ++m_pos;
            ++m_pos;
        }
        if (m_pos >= m_size)
            return;
        // Declarations on any object are kept here for the handler name check; the scope below
        // takes only the root's, which are the ones a user of the component can set.
        m_file.declarations.insert(m_pos, m_t[m_pos].text);
        const QString name = m_t[m_pos++].text;
        if (scopeRoot)
            m_file.scopes[scope].declared.insert(name);
        // Without a colon the property has no value here, so no binding is recorded.
        if (isPunct(u":")) {
            ++m_pos;
            value(types, name, type, scope);
        }
    }

    // A binding's value: an object, a list of objects, or an expression.
    void value(const QStringList &types, const QString &property, const QString &declaredType, int scope)
    {
        if (isType(m_pos)) {
            // A capital can also begin an expression such as `Theme.accent`, so the name is read
            // on trial and the cursor goes back unless a "{" follows. An object used as a value
            // adds no binding for the property itself; the bindings inside it are recorded on
            // their own.
            const int start = m_pos;
            const QString type = qualified();
            if (isPunct(u"{")) {
                object({type}, scope, false);
                return;
            }
            m_pos = start;
        }
        if (isPunct(u"[") && isType(m_pos + 1)) {
            // Another trial read: `[Action { … }]` is a list of objects, while `[Theme.a,
            // Theme.b]` goes back and is taken as an expression.
            const int start = m_pos++;
            qualified();
            const bool objects = isPunct(u"{");
            m_pos = start;
            if (objects) {
                ++m_pos;
                while (m_pos < m_size && isType(m_pos)) {
                    const QString type = qualified();
                    if (!isPunct(u"{"))
                        break;
                    object({type}, scope, false);
                    if (!isPunct(u","))
                        break;
                    ++m_pos;
                }
                if (isPunct(u"]"))
                    ++m_pos;
                return;
            }
        }
        const int first = m_pos;
        // Handlers come this way too: the braces of `onClicked: { … }` keep the whole block in one
        // binding.
        m_pos = expressionEnd(first);
        m_file.bindings.push_back({types, property, declaredType, first, m_pos, scope});
    }

    // Whether a token that starts a line carries on the expression before it: an operator at the end
    // of the line before, or one at the start of this line (no member of an object starts with one).
    [[nodiscard]] bool continues(int at) const
    {
        // Looks at the token before `at`, so `at` must not be 0; expressionEnd() asks only for
        // tokens after the first of the value.
        const Token &here = m_t[at];
        const Token &before = m_t[at - 1];
        // A line starting with `:` or `&&` carries on the expression; a "}" closes the object
        // around it instead.
        if (here.kind == Token::Kind::punct && here.text != u"}")
            return true;
        // Closing brackets are excepted because they can end a value: in `width: f()` with
        // `height: 2` on the next line, `height` starts a new member although punctuation stands
        // before it.
        return before.kind == Token::Kind::punct && before.text != u")" && before.text != u"]" &&
               before.text != u"}";
    }

    // Gives the index just past the value. It ends at a new line that does not carry it on, at a
    // closing bracket it did not open, or after a semicolon; inside brackets, line breaks and
    // semicolons do not count.
    [[nodiscard]] int expressionEnd(int first) const
    {
        int depth = 0;
        int at = first;
        for (; at < m_size; ++at) {
            const Token &t = m_t[at];
            // The first token is exempt, since a value may begin on the line below its colon.
            if (at > first && depth == 0 && t.newlineBefore && !continues(at))
                break;
            if (t.kind != Token::Kind::punct)
                continue;
            if (t.text == u"(" || t.text == u"[" || t.text == u"{") {
                ++depth;
            } else if (t.text == u")" || t.text == u"]" || t.text == u"}") {
                // This bracket belongs to the surrounding object, as in `Item { width: 5 }`, and
                // is left for object() to consume.
                if (depth == 0)
                    break;
                --depth;
            } else if (t.text == u";" && depth == 0) {
                return at + 1;
            }
        }
        return at;
    }

    ParsedFile &m_file;
    const std::vector<Token> &m_t;
    const int m_size;
    int m_pos = 0;
};

void markTranslations(ParsedFile &file)
{
    const std::vector<Token> &t = file.tokens;
    file.inTranslation.assign(t.size(), false);
    bool pending = false;
    for (size_t i = 0; i < t.size(); ++i) {
        // The flag is carried over the tokens in between, so a comment above `text: qsTr("Save")`
        // reaches the call although `text` and `:` come first.
        pending = pending || t[i].commentBefore;
        if (t[i].kind != Token::Kind::identifier || !isTranslationCall(t[i].text))
            continue;
        file.commented.insert(int(i), pending);
        // One comment serves one call: after `//:`, the expression `qsTr("A") + qsTr("B")` records
        // true for the first call and false for the second.
        pending = false;
        if (i + 1 >= t.size() || t[i + 1].text != u"(")
            continue;
        // Marks from the opening parenthesis up to, but not including, the one that matches it, so
        // nested parentheses stay inside.
        int depth = 0;
        for (size_t j = i + 1; j < t.size(); ++j) {
            if (t[j].kind == Token::Kind::punct && t[j].text == u"(")
                ++depth;
            else if (t[j].kind == Token::Kind::punct && t[j].text == u")" && --depth == 0)
                break;
            file.inTranslation[j] = true;
        }
    }
}

// How a property's value reaches the user.
enum class Shown { no, text, tooltip };

// Judges by the property's name alone, whatever object it is on. Tooltips are kept apart from
// other texts because they also need a translator's comment.
Shown genericShown(const QString &property)
{
    static const QSet<QString> texts = {"text", "title", "placeholderText", "displayText", "model"};
    static const QSet<QString> tooltips = {"ToolTip.text", "Accessible.name", "Accessible.description"};
    if (tooltips.contains(property))
        return Shown::tooltip;
    return texts.contains(property) ? Shown::text : Shown::no;
}

class Checker
{
public:
    explicit Checker(std::vector<ParsedFile> files)
        : m_files(std::move(files))
    {}

    QmlFindings run()
    {
        learnComponents();
        QmlFindings findings;
        for (const ParsedFile &file : m_files) {
            checkTexts(file, findings);
            checkColours(file, findings);
            checkComparisons(file, findings);
            checkMenus(file, findings);
            checkWindowToolTips(file, findings);
            // A QHash has no fixed order, so a file's handler findings may come in an order other
            // than that of its lines.
            for (auto it = file.declarations.cbegin(); it != file.declarations.cend(); ++it) {
                const QString &name = it.value();
                // `onTop` is reported and `once` is not. The size test comes first so that a name
                // of two characters is not read at index 2.
                if (name.size() > 2 && name.startsWith(u"on") && name[2].isUpper())
                    findings.handlerNames.append(finding(file, it.key(), name));
            }
        }
        return findings;
    }

private:
    // Combines what the property's name says with what learnComponents() has found for each of the
    // object's types. A component's root also carries the component's own name, so bindings there
    // to its own properties are judged as well.
    [[nodiscard]] Shown shown(const Binding &binding) const
    {
        // A property declared here with a type that holds no text is out, whatever its name:
        // `property int model: 3` is not shown.
        static const QSet<QString> textTypes = {"", "string", "var", "variant", "alias", "list"};
        if (binding.property.isEmpty() || !textTypes.contains(binding.declaredType))
            return Shown::no;
        Shown result = genericShown(binding.property);
        for (const QString &type : binding.types) {
            const QString name = type.section(u'.', -1);
            // std::max relies on the order of Shown, where no < text < tooltip, so the strongest
            // use wins. value() is used since a const method cannot add missing entries.
            result = std::max(result, m_components.value(name).value(binding.property, Shown::no));
        }
        return result;
    }

    // A component's property is shown when a binding that shows text reads it (as `p` or
    // `rootId.p`); repeated until nothing changes, since components pass texts down to others.
    void learnComponents()
    {
        // If ChromeButton binds `ToolTip.text: help`, `help` becomes a tooltip; a component that
        // sets `help: hint` on a ChromeButton then makes its own `hint` one, perhaps only in the
        // next round. Entries only ever rise, through three levels and for a limited number of
        // properties, so the loop ends.
        for (bool changed = true; changed;) {
            changed = false;
            for (const ParsedFile &file : m_files) {
                const std::vector<Token> &t = file.tokens;
                for (const Binding &binding : file.bindings) {
                    const Shown how = shown(binding);
                    if (how == Shown::no)
                        continue;
                    const Scope &scope = file.scopes[binding.scope];
                    for (int i = binding.first; i < binding.last; ++i) {
                        // A read anywhere in the value counts: in `text: busy ? a : b`, `busy` is
                        // marked like the other two if the component declares it.
                        if (t[i].kind != Token::Kind::identifier || !scope.declared.contains(t[i].text))
                            continue;
                        const bool member = i > 0 && t[i - 1].text == u".";
                        // With the root's id `root`, `root.help` is the component's property,
                        // while `other.help` belongs to another object and is passed over.
                        const bool ofRoot =
                            member && i > 1 && !scope.id.isEmpty() && t[i - 2].text == scope.id;
                        if (member && !ofRoot)
                            continue;
                        // operator[] adds a missing entry as Shown's zero value, which is `no`, so
                        // a first use counts as a rise.
                        Shown &known = m_components[scope.type][t[i].text];
                        if (how > known) {
                            known = how;
                            changed = true;
                        }
                    }
                }
            }
        }
    }

    // Leaves out strings with nothing to translate, such as "%1 / 2" or a lone dash.
    static bool hasLetter(const QString &text)
    {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
    }

    static bool isComparison(const Token &t)
    {
        return t.kind == Token::Kind::punct &&
               (t.text == u"==" || t.text == u"===" || t.text == u"!=" || t.text == u"!==");
    }

    // Looks at the direct neighbours on both sides, so `mode === "a"` and `"a" === mode` both
    // count.
    static bool compared(const std::vector<Token> &t, int i)
    {
        return (i > 0 && isComparison(t[i - 1])) || (i + 1 < int(t.size()) && isComparison(t[i + 1]));
    }

    static QmlFinding finding(const ParsedFile &file, int at, const QString &text)
    {
        return {file.name, file.tokens[at].line, text};
    }

    void checkTexts(const ParsedFile &file, QmlFindings &findings) const
    {
        const std::vector<Token> &t = file.tokens;
        QSet<int> reported;
        const auto untranslated = [&](int i) {
            if (!reported.contains(i)) {
                reported.insert(i);
                findings.untranslated.append(finding(file, i, t[i].text));
            }
        };
        for (const Binding &binding : file.bindings) {
            const Shown how = shown(binding);
            for (int i = binding.first; i < binding.last; ++i) {
                const Token &token = t[i];
                // `commented` has entries for translation calls only, so contains() also picks out
                // the call's own token.
                if (how == Shown::tooltip && token.kind == Token::Kind::identifier &&
                    file.commented.contains(i) && !file.commented.value(i)) {
                    // In `qsTr("Close")` the string is two tokens after the name; if the value
                    // ends sooner, the call's name is reported instead.
                    const int text = i + 2 < binding.last ? i + 2 : i;
                    findings.uncommented.append(finding(file, i, t[text].text));
                }
                if (token.kind != Token::Kind::string || file.inTranslation[i] || !hasLetter(token.text) ||
                    compared(t, i))
                    continue;
                if (how != Shown::no)
                    untranslated(i);
                // An assignment in script: `label.text = "…"`.
                else if (i > 1 && t[i - 1].text == u"=" && t[i - 2].kind == Token::Kind::identifier &&
                         genericShown(t[i - 2].text) != Shown::no)
                    untranslated(i);
            }
        }
    }

    // Works in two passes: hex strings and Qt's builder functions anywhere in the file, then other
    // strings in colour bindings. `reported` keeps the second pass from repeating a hex string
    // found by the first.
    static void checkColours(const ParsedFile &file, QmlFindings &findings)
    {
        // Accepts 3, 4, 6 or 8 digits and nothing around them: "#fff" matches, "#12345" does not.
        static const QRegularExpression hex(
            QStringLiteral("^#([0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
        static const QSet<QString> builders = {"rgba", "hsla", "hsva"};
        const std::vector<Token> &t = file.tokens;
        QSet<int> reported;
        for (int i = 0; i < int(t.size()); ++i) {
            if (t[i].kind == Token::Kind::string && hex.match(t[i].text).hasMatch()) {
                reported.insert(i);
                findings.colours.append(finding(file, i, t[i].text));
            } else if (t[i].kind == Token::Kind::identifier && t[i].text == u"Qt" && i + 2 < int(t.size()) &&
                       t[i + 1].text == u"." && builders.contains(t[i + 2].text)) {
                findings.colours.append(finding(file, i, QStringLiteral("Qt.%1(…)").arg(t[i + 2].text)));
            }
        }
        // A named colour where a colour goes.
        for (const Binding &binding : file.bindings) {
            // The last part of the name decides, in any case: `border.color` and `highlightColor`
            // both count. The declared type covers names that do not say so, as in `property color
            // accent: "red"`.
            const QString last = binding.property.section(u'.', -1);
            if (binding.declaredType != u"color" && !last.endsWith(u"color", Qt::CaseInsensitive))
                continue;
            for (int i = binding.first; i < binding.last; ++i) {
                // A compared string is part of a condition, as in `color: mode === "a" ? x : y`,
                // and not a colour.
                if (t[i].kind == Token::Kind::string && !reported.contains(i) &&
                    t[i].text != u"transparent" && !compared(t, i))
                    findings.colours.append(finding(file, i, t[i].text));
            }
        }
    }

    static void checkComparisons(const ParsedFile &file, QmlFindings &findings)
    {
        const std::vector<Token> &t = file.tokens;
        // Goes over all the file's tokens, not just the recorded bindings.
        for (int i = 0; i < int(t.size()); ++i) {
            if (t[i].kind != Token::Kind::string || !compared(t, i))
                continue;
            // `typeof x === "string"` asks for a JavaScript type, not a state.
            bool typeOf = false;
            // Here `typeof` stands three tokens before the string, within the four looked at;
            // max() keeps the start from going below 0.
            for (int j = std::max(0, i - 4); j < i; ++j)
                typeOf = typeOf || t[j].text == u"typeof";
            if (!typeOf)
                findings.stateComparisons.append(finding(file, i, t[i].text));
        }
    }

    // Qt's own menu types, not a component of the views that shares the name (a file of that name,
    // or an inline component of the file).
    void checkMenus(const ParsedFile &file, QmlFindings &findings) const
    {
        static const QSet<QString> menus = {"Menu", "MenuItem", "MenuSeparator"};
        QSet<QString> own;
        for (const ParsedFile &other : m_files)
            own.insert(QFileInfo(other.name).completeBaseName());
        // Starts at 1 because scope 0 is the file's root, whose name the loop above has already
        // added.
        for (std::size_t i = 1; i < file.scopes.size(); ++i)
            own.insert(file.scopes[i].type);
        for (const auto &[at, type] : file.objects) {
            const QString name = type.section(u'.', -1);
            // A dot makes the type longer than its last part. A qualified `T.Menu` is reported
            // even where the views have a Menu.qml, since only the plain name can mean that
            // component.
            const bool qualified = name.size() != type.size();
            if (menus.contains(name) && (qualified || !own.contains(name)))
                findings.plainMenus.append(finding(file, at, type));
        }
    }

    // A file whose root is Qt's own window (not a component of the views of that name, as the
    // kit's DialogWindow is) binds the colours of Qt's tooltips on it.
    void checkWindowToolTips(const ParsedFile &file, QmlFindings &findings) const
    {
        static const QSet<QString> windows = {"Window", "ApplicationWindow"};
        // No objects means that the parser found no root to judge.
        if (file.objects.empty())
            return;
        const auto &[at, type] = file.objects.front();
        const QString name = type.section(u'.', -1);
        if (!windows.contains(name))
            return;
        for (const ParsedFile &other : m_files) {
            // A plain `Window` means the views' own component when one of the files has that base
            // name; a qualified one still counts as Qt's.
            if (name.size() == type.size() && QFileInfo(other.name).completeBaseName() == name)
                return;
        }
        QSet<QString> bound;
        const QString root = QFileInfo(file.name).completeBaseName();
        for (const Binding &binding : file.bindings) {
            // Only a component's root has two types and only the file's root has them in scope 0,
            // so bindings on nested objects and in inline components are left out.
            if (binding.scope == 0 && binding.types.size() == 2 && binding.types.at(1) == root)
                bound.insert(binding.property);
        }
        if (!bound.contains(QStringLiteral("palette.toolTipBase")) ||
            !bound.contains(QStringLiteral("palette.toolTipText")))
            findings.windowToolTips.append(finding(file, at, type));
    }

    std::vector<ParsedFile> m_files;
    // Component name, then property name, to how the property is shown; a missing entry means
    // `no`. Filled by learnComponents() and only read after that.
    QHash<QString, QHash<QString, Shown>> m_components;
};

} // namespace

QmlFindings checkQml(const QList<QmlFile> &files)
{
    std::vector<ParsedFile> parsed;
    for (const QmlFile &file : files) {
        // The reference holds for this round only: the next emplace_back may move the elements.
        // The parser, which keeps references into the same element, is a temporary and is gone by
        // then.
        ParsedFile &p = parsed.emplace_back();
        p.name = file.name;
        p.tokens = tokenize(file.source);
        Parser(p).parse();
        markTranslations(p);
    }
    return Checker(std::move(parsed)).run();
}

QString describe(const QList<QmlFinding> &findings)
{
    QStringList lines;
    for (const QmlFinding &f : findings)
        lines.append(QStringLiteral("%1:%2: \"%3\"").arg(f.file).arg(f.line).arg(f.text));
    // No line break follows the last finding, and an empty list gives an empty string.
    return lines.join(u'\n');
}

} // namespace daloro::test
