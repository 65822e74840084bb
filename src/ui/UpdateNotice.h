#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// What an update check found, as the notice window shows it: a newer version (with the offer to
// open its page), nothing newer, or a check that failed (with why, one plain line). The answer goes
// to the update prompt, which made it.
//
// Main thread.
class UpdateNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update prompt")
    Q_PROPERTY(daloro::UpdateNotice::Outcome outcome READ outcome NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    enum class Outcome { Newer, UpToDate, Failed };
    Q_ENUM(Outcome)
    // Close: "Later", "OK", Escape or the window's close. OpenPage: the newer version's page.
    enum class Answer { Close, OpenPage };
    Q_ENUM(Answer)

    explicit UpdateNotice(QObject *parent = nullptr);

    // `version`: the newer version's number; `reason`: why a check failed (outside text).
    void tell(Outcome outcome, const QString &version = {}, const QString &reason = {});

    [[nodiscard]] Outcome outcome() const { return m_outcome; }
    [[nodiscard]] QString title() const;
    // Under the title; empty but for a failure's reason.
    [[nodiscard]] QString message() const;

    Q_INVOKABLE void answer(daloro::UpdateNotice::Answer answer);

Q_SIGNALS:
    void changed();
    void answered(daloro::UpdateNotice::Answer answer);

private:
    Outcome m_outcome = Outcome::UpToDate;
    QString m_version;
    QString m_reason;
};

} // namespace daloro
