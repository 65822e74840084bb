#pragma once

#include "common/HttpServer.h"

#include <QSslConfiguration>

#include <optional>

namespace daloro::emu {

// Makes a fresh P-256 key and a self-signed certificate for `name`, valid from an hour ago for a
// day: for "localhost" and 127.0.0.1 unless given another name, which it then names alone (no
// address). Nothing is written to disk. Empty when OpenSSL fails.
std::optional<CertifiedKey> makeSelfSignedCertificate(const QByteArray &name = "localhost");

// What a local server that serves `identity` over TLS uses: TLS 1.2 or later, no client
// certificate asked for.
QSslConfiguration serverTlsConfiguration(const CertifiedKey &identity);

} // namespace daloro::emu
