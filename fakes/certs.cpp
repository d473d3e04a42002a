/*
 * Makes a short-lived CA and a server certificate signed by it, and writes the PEM files a TLS
 * server and its clients need. Each certificate is filled in, then given its extensions, and
 * signed last, because the signature covers everything before it. Smart pointers free the OpenSSL
 * objects on every return. The CA's key is never written, so it is gone once the call ends. A
 * failed key, signature or write gives an empty TestPki.
 */
#include "fakes/certs.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velto::fakes {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // With no configuration database, a value can't refer to a named section and must be complete in
  // itself.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so ext is freed here whether or not it was added.
  X509_EXTENSION_free(ext);
  return ok;
}

Cert newCert(EVP_PKEY* key, const char* commonName, X509* issuer, long serial) {
  Cert cert(X509_new(), X509_free);
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, which tolerates a clock slightly behind, until seven days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate names itself, as a root does. The subject must be filled in
  // by then, since its name is copied.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

bool writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = cert ? PEM_write_X509(f, cert) == 1
                 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose runs first, so the file is closed even after a failed write, and its result catches
  // errors that show only when the buffer is flushed.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

TestPki MakeTestPki(const std::string& dir, const std::vector<std::string>& names) {
  Key caKey = newKey(), serverKey = newKey();
  if (!caKey || !serverKey) return {};
  Cert ca = newCert(caKey.get(), "velto test CA", nullptr, 1);
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must precede the server's authority key identifier, which is copied from this one.
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) return {};

  Cert server =
      newCert(serverKey.get(), names.empty() ? "localhost" : names[0].c_str(), ca.get(), 2);
  std::string san;
  for (const std::string& n : names) {
    unsigned char buf[16];
    bool ip = inet_pton(AF_INET, n.c_str(), buf) == 1 || inet_pton(AF_INET6, n.c_str(), buf) == 1;
    if (!san.empty()) san += ',';
    san.append(ip ? "IP:" : "DNS:").append(n);
  }
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), ca.get(), NID_subject_alt_name, san);
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
  if (X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) return {};

  TestPki pki{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  if (!writePem(pki.caFile, ca.get(), nullptr) || !writePem(pki.certFile, server.get(), nullptr) ||
      !writePem(pki.keyFile, nullptr, serverKey.get()))
    return {};
  return pki;
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velto-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace velto::fakes
