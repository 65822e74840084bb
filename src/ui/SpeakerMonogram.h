#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// The short text inside a speaker's avatar. A speaker nobody has named is called "Speaker N" in
// the interface language (TranscriptStore::unnamedSpeakerName), and their avatar shows N, all of
// its digits ("12", "007"); every other name shows its first user-perceived character upper-cased
// with the full Unicode mapping ("ß" gives "SS"); an empty name shows "?". Only ASCII digits at the
// end count as the number, and only when the whole name is exactly that localised text.
//
// Main thread (the localised text is looked up in the application's translators). QML reaches it
// as the singleton SpeakerMonogram.
class SpeakerMonogram : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    [[nodiscard]] static QString of(QStringView name);
    Q_INVOKABLE QString monogram(const QString &name) const { return of(name); }
};

} // namespace daloro
