#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>

namespace daloro::test {

// Makes `certificate` one of the authorities of the process's default SSL configuration until the
// end of the scope: a client that checks certificates against the system's authorities, as the
// backend's and the update feed's do, then trusts a local service that shows it. Main thread.
class TrustedCertificate
{
public:
    explicit TrustedCertificate(const QSslCertificate &certificate)
        : m_before(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_before;
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustedCertificate() { QSslConfiguration::setDefaultConfiguration(m_before); }

    TrustedCertificate(const TrustedCertificate &) = delete;
    TrustedCertificate &operator=(const TrustedCertificate &) = delete;

private:
    QSslConfiguration m_before;
};

} // namespace daloro::test
