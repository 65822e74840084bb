#pragma once

#include "common/HttpServer.h"

#include <optional>

namespace daloro::emu {

// Makes a fresh P-256 key and a self-signed certificate for "localhost" and 127.0.0.1, valid from
// an hour ago for a day. Nothing is written to disk. Empty when OpenSSL fails.
std::optional<CertifiedKey> makeSelfSignedCertificate();

} // namespace daloro::emu
