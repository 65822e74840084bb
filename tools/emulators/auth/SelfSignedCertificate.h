#pragma once

#include <QSslCertificate>
#include <QSslKey>

#include <optional>

namespace daloro::emu {

// A certificate and its private key, made on the spot for a local test server.
struct CertifiedKey
{
    QSslCertificate certificate;
    QSslKey privateKey;
};

// Makes a fresh P-256 key and a self-signed certificate for "localhost" and 127.0.0.1, valid from
// an hour ago for a day. Nothing is written to disk. Empty when OpenSSL fails.
std::optional<CertifiedKey> makeSelfSignedCertificate();

} // namespace daloro::emu
