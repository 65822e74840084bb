#pragma once

#include "ui/LanguagePairNames.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class AppSettings;

// The language menu of the live meeting: its face (the chips of the settings' pair), the two lists
// of the nine languages named in the interface language ("Spoken in the meeting", "Translate
// into") with the chosen one of each, and "Swap Languages". Picking the other list's language
// swaps the two, as the settings keep them different; the chosen rows are read again after every
// pick.
//
// Main thread. The settings outlive it.
class LanguageMenuModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcript window's owner")
    Q_PROPERTY(daloro::LanguagePairNames *pair READ pair CONSTANT)
    Q_PROPERTY(QStringList languageNames READ languageNames CONSTANT)
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY languagesChanged)
    Q_PROPERTY(int targetIndex READ targetIndex NOTIFY languagesChanged)

public:
    explicit LanguageMenuModel(AppSettings &settings, QObject *parent = nullptr);

    [[nodiscard]] LanguagePairNames *pair() { return &m_pair; }
    // Every language in the menu's order, capitalised in the interface language.
    [[nodiscard]] QStringList languageNames() const;
    [[nodiscard]] int sourceIndex() const;
    [[nodiscard]] int targetIndex() const;

    Q_INVOKABLE void pickSource(int index);
    Q_INVOKABLE void pickTarget(int index);
    Q_INVOKABLE void swap();

Q_SIGNALS:
    void languagesChanged();

private:
    void refresh();

    AppSettings &m_settings;
    LanguagePairNames m_pair;
};

} // namespace daloro
