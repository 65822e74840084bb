#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace daloro {

// The texts of the three standard keys ("Ctrl+Alt+T") while this program holds each, empty
// otherwise: what the views may name in their hints.
struct HeldHotKeys
{
    QString listening;
    QString subtitles;
    QString catchUp;
    bool operator==(const HeldHotKeys &) const = default;
};

// System-wide keyboard shortcuts: Ctrl+Alt with a letter, reaching this program whichever window
// has the focus. The platform library grabs them where the desktop lets a program do so (X11,
// X11HotKeys); elsewhere (Wayland, also through XWayland, or no display) the program runs over
// NullHotKeys, which holds none. The composition root chooses the implementation and the
// application model binds its commands to it.
//
// A key can be bound and still not be held: another program may hold the combination already, and
// its presses then never reach this one. Views show a key's text only while it is held
// (heldKeyText), and learn of a change through grabsChanged().
//
// Main thread only. Actions run on it, after the dispatch of the key's event (an action may open
// windows or start work); an action may outlive what it reaches, so it holds that weakly.
class HotKeys : public QObject
{
    Q_OBJECT
    // The texts of the standard keys ("Ctrl+Alt+T") while held, empty otherwise: the views' hints.
    Q_PROPERTY(QString listeningKey READ listeningKey NOTIFY grabsChanged)
    Q_PROPERTY(QString subtitlesKey READ subtitlesKey NOTIFY grabsChanged)
    Q_PROPERTY(QString catchUpKey READ catchUpKey NOTIFY grabsChanged)

public:
    // The letters of the standard keys.
    static constexpr char kListeningLetter = 't';
    static constexpr char kSubtitlesLetter = 's';
    static constexpr char kCatchUpLetter = 'c';

    struct Binding
    {
        // The key's letter, lower case ('t').
        char letter;
        std::function<void()> action;
    };

    using QObject::QObject;

    // Ctrl+Alt+T, Ctrl+Alt+S and Ctrl+Alt+C.
    [[nodiscard]] static QList<Binding> standardBindings(std::function<void()> toggleListening,
                                                         std::function<void()> toggleSubtitles,
                                                         std::function<void()> toggleCatchUp);

    // The combination of `letter` as the user reads it ("Ctrl+Alt+T"); not translated, as the
    // desktop's own shortcut texts are not.
    [[nodiscard]] static QString keyText(char letter);

    // Replaces every bound key with `bindings`; an empty list releases them all.
    virtual void bind(QList<Binding> bindings) = 0;

    // The texts of the bound keys held now, in the order they were bound.
    [[nodiscard]] virtual QStringList grabbed() const = 0;

    // The text of the key of `letter` while it is held; empty otherwise.
    [[nodiscard]] QString heldKeyText(char letter) const;
    [[nodiscard]] QString listeningKey() const { return heldKeyText(kListeningLetter); }
    [[nodiscard]] QString subtitlesKey() const { return heldKeyText(kSubtitlesLetter); }
    [[nodiscard]] QString catchUpKey() const { return heldKeyText(kCatchUpLetter); }
    [[nodiscard]] HeldHotKeys held() const { return {listeningKey(), subtitlesKey(), catchUpKey()}; }

Q_SIGNALS:
    // The keys were bound or grabbed again (after a change of the keyboard mapping): what
    // grabbed() gives may have changed.
    void grabsChanged();
};

} // namespace daloro
