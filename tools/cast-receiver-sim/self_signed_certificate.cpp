#include "cast-receiver-sim/self_signed_certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace reelhome::sim {

namespace {

[[noreturn]] void fail(const char* what)
{
    char detail[256] = {};
    // ERR_get_error takes the oldest entry off the thread's error queue, so the text names the
    // first cause when several were queued.
    ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
    throw std::runtime_error(std::string("Cannot make the receiver's certificate: ") + what + " (" + detail + ")");
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};

}  // namespace

void install_self_signed_certificate(boost::asio::ssl::context& context, const QString& common_name)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    if (!key)
        fail("key generation failed");

    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!cert)
        fail("out of memory");
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(cert.get(), 2);
    unsigned char serial_bytes[8];
    if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1)
        fail("no randomness for the serial number");
    // BN_bin2bn reads the most significant byte first, so the top bit sits in byte 0: ff becomes
    // 7f.
    serial_bytes[0] &= 0x7f;  // serial numbers are positive
    BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
    // BN_free accepts null, so this one branch serves both failures.
    if (!serial || !BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()))) {
        BN_free(serial);
        fail("serial number");
    }
    BN_free(serial);
    // A day in the past covers a clock that differs a little from the sender's.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
    if (X509_set_pubkey(cert.get(), key.get()) != 1)
        fail("public key");

    X509_NAME* name = X509_get_subject_name(cert.get());
    const std::string cn = common_name.toStdString();
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                                   -1, 0) != 1)
        fail("subject name");
    // Naming the subject as issuer is what makes it self-signed. It has to come before X509_sign,
    // because the signature covers both names.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        fail("signature");

    // The context takes its own references to the certificate and key, so the local owners can
    // release theirs on return.
    if (SSL_CTX_use_certificate(context.native_handle(), cert.get()) != 1)
        fail("installing the certificate");
    if (SSL_CTX_use_PrivateKey(context.native_handle(), key.get()) != 1)
        fail("installing the key");
}

}  // namespace reelhome::sim
