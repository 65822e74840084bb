#pragma once

#include "core/MeetingLanguage.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// What the two language chips show for a pair of languages given as plain values (the two-letter
// codes, "ja" and "en"): each language's own name (the Japanese chip reads in Japanese whatever
// the interface language), the face that draws it, and the spoken description of the pair in the
// interface language. The kit's LanguagePairChips draws it; the live meeting's language menu and
// the saved meetings' pages both use it, each with its own values. An unknown code reads as
// Japanese and English, the defaults.
//
// Main thread.
class LanguagePairNames : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ sourceCode WRITE setSourceCode NOTIFY pairChanged)
    Q_PROPERTY(QString target READ targetCode WRITE setTargetCode NOTIFY pairChanged)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY pairChanged)
    Q_PROPERTY(QString targetName READ targetName NOTIFY pairChanged)
    Q_PROPERTY(QString sourceFontFamily READ sourceFontFamily NOTIFY pairChanged)
    Q_PROPERTY(QString targetFontFamily READ targetFontFamily NOTIFY pairChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY pairChanged)

public:
    using QObject::QObject;

    [[nodiscard]] MeetingLanguage source() const { return m_source; }
    [[nodiscard]] MeetingLanguage target() const { return m_target; }
    void setPair(MeetingLanguage source, MeetingLanguage target);

    [[nodiscard]] QString sourceCode() const;
    [[nodiscard]] QString targetCode() const;
    void setSourceCode(const QString &code);
    void setTargetCode(const QString &code);

    [[nodiscard]] QString sourceName() const { return nativeName(m_source); }
    [[nodiscard]] QString targetName() const { return nativeName(m_target); }
    [[nodiscard]] QString sourceFontFamily() const;
    [[nodiscard]] QString targetFontFamily() const;
    // "Languages: Japanese to English", in the interface language.
    [[nodiscard]] QString accessibleName() const { return accessibleName(m_source, m_target); }
    [[nodiscard]] static QString accessibleName(MeetingLanguage source, MeetingLanguage target);

Q_SIGNALS:
    void pairChanged();

private:
    MeetingLanguage m_source = MeetingLanguage::japanese;
    MeetingLanguage m_target = MeetingLanguage::english;
};

} // namespace daloro
