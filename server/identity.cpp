/*
 * Turns a client identity into the lower-case hex of its SHA-256 digest, 64 characters, using one
 * digest object for the process and one context for each thread.
 */
#include "server/identity.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace vorkan::server {

namespace {
// Fetched once: OpenSSL 3's implicit fetch behind EVP_sha256() takes global locks on every
// digest, which serialises the request threads.
const EVP_MD* Sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!md) throw std::runtime_error("SHA-256 is not available");
  return md;
}

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
}  // namespace

std::string HashIdentity(std::string_view local_id) {
  // Allocated on a thread's first call and freed when the thread ends; EVP_DigestInit_ex starts it
  // afresh, so nothing of the previous identity carries over.
  thread_local std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), Sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), local_id.data(), local_id.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
    throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: byte 0x3f gives '3', then 'f'.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

}  // namespace vorkan::server
