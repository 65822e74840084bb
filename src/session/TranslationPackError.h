#pragma once

#include <QString>

namespace daloro {

// Why a translation pack was not installed. The package is the system package that holds the
// pack, so that every message can tell the user what to install themselves.
class TranslationPackError
{
public:
    enum class Kind {
        // The pair has no pack this computer could install.
        unsupportedPair,
        // No software installer answered (no PackageKit on this desktop, or no system bus).
        noInstaller,
        // The installer answered and did not install the package: refused, cancelled or failed.
        installFailed,
    };

    static TranslationPackError unsupportedPair()
    {
        return TranslationPackError(Kind::unsupportedPair, {}, {});
    }
    static TranslationPackError noInstaller(QString package)
    {
        return TranslationPackError(Kind::noInstaller, std::move(package), {});
    }
    // `detail`: the installer's own one-line explanation (outside text, shown as plain text).
    static TranslationPackError installFailed(QString package, QString detail)
    {
        return TranslationPackError(Kind::installFailed, std::move(package), std::move(detail));
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString &package() const { return m_package; }
    [[nodiscard]] const QString &detail() const { return m_detail; }

    // The user's sentence, in the interface language.
    [[nodiscard]] QString message() const;

    bool operator==(const TranslationPackError &) const = default;

private:
    TranslationPackError(Kind kind, QString package, QString detail)
        : m_kind(kind)
        , m_package(std::move(package))
        , m_detail(std::move(detail))
    {}

    Kind m_kind;
    QString m_package;
    QString m_detail;
};

} // namespace daloro
