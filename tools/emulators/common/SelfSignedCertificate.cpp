/*
 * Makes a short-lived P-256 certificate in memory and turns it into the TLS settings a local
 * server needs. OpenSSL builds and signs the certificate, and PEM text in memory carries it and
 * its key over to Qt's types. Any failing step yields an empty result, and the owning pointers
 * free whatever existed by then.
 */
#include "common/SelfSignedCertificate.h"

#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace daloro::emu {

namespace {

template<auto Free> struct Deleter
{
    template<typename T> void operator()(T *p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// Validity starts an hour in the past, so a client whose clock runs slightly behind still accepts
// the certificate.
constexpr long kNotBeforeSecs = -3600;
constexpr long kNotAfterSecs = 24 * 3600;

bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
    // stores a copy, so ext is still freed here; -1 appends it.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    const ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied into an array that outlives it.
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

} // namespace

std::optional<CertifiedKey> makeSelfSignedCertificate(const QByteArray &name)
{
    const PKeyPtr key(EVP_EC_gen("P-256"));
    const X509Ptr cert(X509_new());
    if (!key || !cert)
        return std::nullopt;

    // A random serial: clients that cache certificates by issuer and serial must not mix up two
    // runs of the emulator.
    const BnPtr serial(BN_new());
    if (!serial || BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        return std::nullopt;

    // This points into the certificate, which keeps ownership; it must not be freed separately.
    X509_NAME *subject = X509_get_subject_name(cert.get());
    const auto commonName = reinterpret_cast<const unsigned char *>(name.constData());
    const QByteArray alternativeNames =
        name == "localhost" ? QByteArrayLiteral("DNS:localhost,IP:127.0.0.1") : "DNS:" + name;
    // Version numbers count from zero, so 2 means X.509 v3, which extensions require. The issuer
    // is set after the common name because it copies the subject as it is then. Signing stays last
    // since it covers all the other fields; it returns the signature's size, hence the test for <=
    // 0.
    if (X509_set_version(cert.get(), 2) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), kNotBeforeSecs) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kNotAfterSecs) ||
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, commonName, -1, -1, 0) != 1 ||
        X509_set_issuer_name(cert.get(), subject) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1 ||
        !addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature") ||
        !addExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert.get(), NID_subject_alt_name, alternativeNames.constData()) ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return std::nullopt;

    const BioPtr certBio(BIO_new(BIO_s_mem()));
    const BioPtr keyBio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and Qt can read it without a
    // passphrase.
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;

    CertifiedKey result{QSslCertificate(bioText(certBio.get()), QSsl::Pem),
                        QSslKey(bioText(keyBio.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey)};
    // Qt's constructors report unreadable PEM through a null object, so both are tested before the
    // pair is handed out.
    if (result.certificate.isNull() || result.privateKey.isNull())
        return std::nullopt;
    return result;
}

QSslConfiguration serverTlsConfiguration(const CertifiedKey &identity)
{
    // This is a copy, so the process-wide default stays unchanged. VerifyNone means that clients
    // are not asked for a certificate of their own.
    auto config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.privateKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}

} // namespace daloro::emu
