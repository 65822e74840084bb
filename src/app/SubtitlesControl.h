#pragma once

#include "core/HotKeys.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QWindow;

namespace daloro {

// What the application model needs of the floating subtitles: show, hide and whether they are
// shown, and the panel's requests to bring up the transcript window and the settings. The panel itself is a
// view; until one is given the model keeps the visibility alone (SubtitlesState), so that every command
// behaves the same with or without a panel. Main thread.
class SubtitlesControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)

public:
    using QObject::QObject;

    // Brings the panel up (made on first use) without activating the application.
    virtual void show() = 0;
    // Orders the panel out, keeping it for the next show; harmless when hidden.
    virtual void hide() = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;
    // The panel's frame while it stands at its first place (as at a first start); none once it was
    // put elsewhere, and none without a panel.
    [[nodiscard]] virtual std::optional<QRect> firstPlace() const { return std::nullopt; }
    // The hot keys the panel names in its tooltips and its placeholder ("Ctrl+Alt+S"), each empty
    // while the program does not hold it.
    virtual void setHotKeys(const HeldHotKeys &keys) = 0;
    // The panel's window, for the program's questions to stand above it; none before the first show,
    // and none without a panel.
    [[nodiscard]] virtual QWindow *panelWindow() const { return nullptr; }

Q_SIGNALS:
    void isVisibleChanged();
    // The user asked the subtitles for the transcript window.
    void openTranscriptRequested();
    // The user asked the subtitles for the settings window's account page ("Upgrade").
    void settingsRequested();
};

// The visibility alone, for a program (or a test) without a panel.
class SubtitlesState final : public SubtitlesControl
{
    Q_OBJECT

public:
    using SubtitlesControl::SubtitlesControl;

    void show() override
    {
        ++shows;
        setVisible(true);
    }
    void hide() override { setVisible(false); }
    [[nodiscard]] bool isVisible() const override { return m_visible; }
    void setHotKeys(const HeldHotKeys &keys) override
    {
        listeningHotKey = keys.listening;
        subtitlesHotKey = keys.subtitles;
        catchUpHotKey = keys.catchUp;
    }

    // How often show() ran; a panel is made on the first one.
    int shows = 0;
    // The hot keys last given.
    QString listeningHotKey;
    QString subtitlesHotKey;
    QString catchUpHotKey;

private:
    void setVisible(bool visible)
    {
        if (visible == m_visible)
            return;
        m_visible = visible;
        Q_EMIT isVisibleChanged();
    }

    bool m_visible = false;
};

} // namespace daloro
