// qpdf is linked from its static archive, and its hashing and ciphers (document IDs, encrypted
// files) call these GnuTLS functions. They are defined here, bound to libgnutls when first called,
// rather than linked: GnuTLS and the eight libraries it pulls in were most of the start of a
// process that never touches a PDF. Hidden, so that nothing but the program's own code (qpdf
// among it) ever resolves to them; any other library that uses GnuTLS still gets the library's
// own functions.
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include "core/base/loaded_library.hpp"

namespace tovik {
namespace {

struct GnutlsLibrary {
  decltype(&::gnutls_cipher_init) gnutls_cipher_init = nullptr;
  decltype(&::gnutls_cipher_encrypt2) gnutls_cipher_encrypt2 = nullptr;
  decltype(&::gnutls_cipher_decrypt2) gnutls_cipher_decrypt2 = nullptr;
  decltype(&::gnutls_cipher_deinit) gnutls_cipher_deinit = nullptr;
  decltype(&::gnutls_cipher_get_key_size) gnutls_cipher_get_key_size = nullptr;
  decltype(&::gnutls_hash_init) gnutls_hash_init = nullptr;
  decltype(&::gnutls_hash) gnutls_hash = nullptr;
  decltype(&::gnutls_hash_deinit) gnutls_hash_deinit = nullptr;
  decltype(&::gnutls_rnd) gnutls_rnd = nullptr;
  decltype(&::gnutls_strerror) gnutls_strerror = nullptr;
};

const BoundLibrary<GnutlsLibrary>& gnutls() {
  static constexpr const char* kSonames[] = {"libgnutls.so.30"};
  // Made by the first caller while any others wait.
  static const BoundLibrary<GnutlsLibrary> load = bind_library<GnutlsLibrary>(
      kSonames, "PDF encryption (GnuTLS)", [](LoadedLibraries& opened, GnutlsLibrary& f) {
#define TOVIK_BIND(name) opened.bind(f.name, #name)
        TOVIK_BIND(gnutls_cipher_init);
        TOVIK_BIND(gnutls_cipher_encrypt2);
        TOVIK_BIND(gnutls_cipher_decrypt2);
        TOVIK_BIND(gnutls_cipher_deinit);
        TOVIK_BIND(gnutls_cipher_get_key_size);
        TOVIK_BIND(gnutls_hash_init);
        TOVIK_BIND(gnutls_hash);
        TOVIK_BIND(gnutls_hash_deinit);
        TOVIK_BIND(gnutls_rnd);
        TOVIK_BIND(gnutls_strerror);
#undef TOVIK_BIND
      });
  return load;
}

// The functions, or null when the library couldn't be bound; every entry point that can fail then
// fails with this code, which gnutls_strerror below turns into the loader's sentence.
const GnutlsLibrary* functions() {
  const BoundLibrary<GnutlsLibrary>& g = gnutls();
  return g.failure ? nullptr : &g.functions;
}

constexpr int kUnavailable = GNUTLS_E_CRYPTO_INIT_FAILED;

}  // namespace
}  // namespace tovik

#define TOVIK_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

TOVIK_HIDDEN int gnutls_cipher_init(gnutls_cipher_hd_t* handle, gnutls_cipher_algorithm_t cipher,
                                    const gnutls_datum_t* key, const gnutls_datum_t* iv) {
  const tovik::GnutlsLibrary* f = tovik::functions();
  return f ? f->gnutls_cipher_init(handle, cipher, key, iv) : tovik::kUnavailable;
}

TOVIK_HIDDEN int gnutls_cipher_encrypt2(gnutls_cipher_hd_t handle, const void* text,
                                        size_t text_size, void* ciphertext,
                                        size_t ciphertext_size) {
  const tovik::GnutlsLibrary* f = tovik::functions();
  return f ? f->gnutls_cipher_encrypt2(handle, text, text_size, ciphertext, ciphertext_size)
           : tovik::kUnavailable;
}

TOVIK_HIDDEN int gnutls_cipher_decrypt2(gnutls_cipher_hd_t handle, const void* ciphertext,
                                        size_t ciphertext_size, void* text, size_t text_size) {
  const tovik::GnutlsLibrary* f = tovik::functions();
  return f ? f->gnutls_cipher_decrypt2(handle, ciphertext, ciphertext_size, text, text_size)
           : tovik::kUnavailable;
}

// Only ever given a handle that gnutls_cipher_init made, so the library is there.
TOVIK_HIDDEN void gnutls_cipher_deinit(gnutls_cipher_hd_t handle) {
  if (const tovik::GnutlsLibrary* f = tovik::functions()) f->gnutls_cipher_deinit(handle);
}

TOVIK_HIDDEN size_t gnutls_cipher_get_key_size(gnutls_cipher_algorithm_t algorithm) {
  const tovik::GnutlsLibrary* f = tovik::functions();
  return f ? f->gnutls_cipher_get_key_size(algorithm) : 0;
}

TOVIK_HIDDEN int gnutls_hash_init(gnutls_hash_hd_t* dig, gnutls_digest_algorithm_t algorithm) {
  const tovik::GnutlsLibrary* f = tovik::functions();
  return f ? f->gnutls_hash_init(dig, algorithm) : tovik::kUnavailable;
}

TOVIK_HIDDEN int gnutls_hash(gnutls_hash_hd_t handle, const void* text, size_t textlen) {
  const tovik::GnutlsLibrary* f = tovik::functions();
  return f ? f->gnutls_hash(handle, text, textlen) : tovik::kUnavailable;
}

// Only ever given a handle that gnutls_hash_init made, so the library is there.
TOVIK_HIDDEN void gnutls_hash_deinit(gnutls_hash_hd_t handle, void* digest) {
  if (const tovik::GnutlsLibrary* f = tovik::functions()) f->gnutls_hash_deinit(handle, digest);
}

TOVIK_HIDDEN int gnutls_rnd(gnutls_rnd_level_t level, void* data, size_t len) {
  const tovik::GnutlsLibrary* f = tovik::functions();
  return f ? f->gnutls_rnd(level, data, len) : tovik::kUnavailable;
}

TOVIK_HIDDEN const char* gnutls_strerror(int error) {
  const tovik::GnutlsLibrary* f = tovik::functions();
  return f ? f->gnutls_strerror(error) : tovik::gnutls().failure->c_str();
}

}  // extern "C"
