/* zelauth.hpp: a thin header-only C++17 layer over zelauth.h and
 * brute_force.h.
 *
 * Owning handles (move-only) release what the library hands out, so an
 * early return leaks nothing. Results stay the library's codes: nothing
 * throws, and it builds with -fno-exceptions. Each function forwards to the
 * C function of the same name, auth_ or bf_ dropped (and request_ and get_
 * from a request's own: set_credentials, user_is_hashed, user, realm,
 * algorithm; field is auth___request_get), whose contract is in the C
 * header. An empty handle passed in gives the failure result
 * (AUTH_ERR_NULL_POINTER, an empty handle or an empty view) instead of a
 * crash. Nothing here adds thread safety. */
#ifndef ZELAUTH_HPP
#define ZELAUTH_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "zelauth.hpp needs C++17 (-std=c++17 or later); C and older C++ include zelauth.h"
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string_view>
#include <utility>

#include "brute_force.h"
#include "zelauth.h"

namespace zelauth {

/* Move-only owner of a T* that Release (which accepts null) releases. */
template <class T, void (*Release)(T *)>
class handle {
 public:
  handle() noexcept = default;
  explicit handle(T *p) noexcept : p_(p) {}
  handle(handle &&other) noexcept : p_(other.release()) {}
  handle &operator=(handle &&other) noexcept {
    reset(other.release());
    return *this;
  }
  handle(const handle &) = delete;
  handle &operator=(const handle &) = delete;
  ~handle() { Release(p_); }

  T *get() const noexcept { return p_; }
  T *operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  /* Gives up ownership; the caller releases the result. */
  T *release() noexcept {
    T *p = p_;
    p_ = nullptr;
    return p;
  }
  /* Releases what is held and takes p. */
  void reset(T *p = nullptr) noexcept {
    T *old = p_;
    p_ = p;
    Release(old);
  }
  /* Releases what is held; the address to pass as a C out-parameter. */
  T **out() noexcept {
    reset();
    return &p_;
  }

 private:
  T *p_ = nullptr;
};

/* Texts that the library hands out are released with free(). */
inline void free_text(char *text) noexcept { free(text); }

using config = handle<auth_config, auth_free_config>;         /* client or server configuration */
using request = handle<auth_request, auth_free_request>;      /* one exchange */
using text = handle<char, free_text>;                         /* a header value or a hash */
using brute_force_ctx = handle<bf_brute_force_ctx, bf_free_brute_force_ctx>; /* the guard */

/* A code with what it produced; value is empty unless code is AUTH_OK. */
template <class Handle>
struct result {
  auth_error code;
  Handle value;
  explicit operator bool() const noexcept { return code == AUTH_OK; }
};

/* The text held, or an empty view. */
inline std::string_view view(const text &t) noexcept {
  return t ? std::string_view(t.get()) : std::string_view();
}

/* The message of a result code (constant text). */
inline std::string_view error2str(auth_error code) noexcept { return auth_error2str(code); }

/* ---- Configurations ---- */

/* Empty handle on failure. Fields may be changed through ->. */
inline config create_server_config(auth_protocol protocol, const char *realm) noexcept {
  return config(auth_create_server_config(protocol, realm));
}
inline config create_client_config(auth_protocol protocol) noexcept {
  return config(auth_create_client_config(protocol));
}

/* ---- Server side ---- */

/* WWW-Authenticate value, or empty. arg goes to the nonce callback. */
inline text create_challenge(config &server, int32_t client_id, void *arg = nullptr) noexcept {
  return server ? text(auth_create_challenge_ex(server.get(), client_id, arg)) : text();
}

/* The client's Authorization value taken in as a request. */
inline result<request> parse_from_response(config &server, const char *method, const char *header,
                                           int32_t client_id) noexcept {
  if (!server) return {AUTH_ERR_NULL_POINTER, request()};
  auth_request *out = nullptr;
  auth_error code = auth_parse_from_response(server.get(), method, header, client_id, &out);
  return {code, request(out)};
}

/* Stores H(entity body) for qop auth-int. */
inline auth_error set_body_hash(request &req, std::string_view body) noexcept {
  return req ? auth_set_body_hash(req.get(), body.data(), body.size()) : AUTH_ERR_NULL_POINTER;
}

/* 1 when the request's qop asks for the entity-body hash. */
inline bool body_hash_needed(const request &req) noexcept {
  return req && auth_body_hash_needed(req.get()) != 0;
}

/* Verdict: secret is the password (Basic) or HA1 (Digest, SOAP). */
inline auth_error verify_request(request &req, const char *secret) noexcept {
  return req ? auth_verify_request(req.get(), secret) : AUTH_ERR_NULL_POINTER;
}

/* Expires nonce contexts older than nonce_lifetime; contexts left. */
inline uint32_t remove_old_clients(config &server, uint32_t now) noexcept {
  return server ? auth_remove_old_clients(server.get(), now) : 0;
}

/* Drops the nonce contexts of a departed client. */
inline void remove_client(config &server, int32_t client_id) noexcept {
  if (server) auth_remove_client(server.get(), client_id);
}

/* ---- Client side ---- */

/* The server's WWW-Authenticate value taken in as a request. */
inline result<request> parse_from_challenge(config &client, const char *method, const char *uri,
                                            const char *header, void *arg = nullptr) noexcept {
  if (!client) return {AUTH_ERR_NULL_POINTER, request()};
  auth_request *out = nullptr;
  auth_error code = auth_parse_from_challenge(client.get(), method, uri, header, arg, &out);
  return {code, request(out)};
}

/* true for a Basic or Digest challenge. */
inline bool credentials_needed(const request &req) noexcept {
  return req && auth_credentials_needed(req.get()) != 0;
}

/* Stores the user and the password (Basic) or its HA1 (Digest). */
inline auth_error set_credentials(request &req, const char *user, const char *password) noexcept {
  return req ? auth_request_set_credentials(req.get(), user, password) : AUTH_ERR_NULL_POINTER;
}

/* The next Authorization value; Digest advances the nonce count. */
inline result<text> create_response(request &req) noexcept {
  if (!req) return {AUTH_ERR_NULL_POINTER, text()};
  char *out = nullptr;
  auth_error code = auth_create_response(req.get(), &out);
  text owned(out);
  if (code != AUTH_OK) owned.reset();
  return {code, std::move(owned)};
}

/* HA1 = H(user ":" realm ":" password), or empty. */
inline text calc_password_hash(const char *algorithm, const char *realm, const char *user,
                               const char *password) noexcept {
  return text(auth_calc_password_hash(algorithm, realm, user, password));
}

/* ---- RFC 7616 ---- */

/* Several WWW-Authenticate values, each to be sent as its own header. */
struct challenge_list {
  handle<char *, auth_free_challenges> texts;
  size_t count = 0;
  /* The values as auth_parse_from_challenges takes them; null when empty. */
  const char *const *data() const noexcept { return texts.get(); }
  std::string_view operator[](size_t i) const noexcept { return texts.get()[i]; }
};

/* One challenge per algorithm with one nonce; see auth_create_challenges. */
inline result<challenge_list> create_challenges(config &server, int32_t client_id, void *arg = nullptr) noexcept {
  if (!server) return {AUTH_ERR_NULL_POINTER, challenge_list()};
  char **out = nullptr;
  size_t count = 0;
  auth_error code = auth_create_challenges(server.get(), client_id, arg, &out, &count);
  challenge_list list;
  list.texts.reset(out);
  list.count = count;
  return {code, std::move(list)};
}

/* The strongest challenge among count header values taken in as a request. */
inline result<request> parse_from_challenges(config &client, const char *method, const char *uri,
                                             const char *const *headers, size_t count,
                                             void *arg = nullptr) noexcept {
  if (!client) return {AUTH_ERR_NULL_POINTER, request()};
  auth_request *out = nullptr;
  auth_error code = auth_parse_from_challenges(client.get(), method, uri, headers, count, arg, &out);
  return {code, request(out)};
}

/* 32 or 64 hex digits; 0 for an algorithm the library does not compute. */
inline size_t algorithm_hex_length(const char *algorithm) noexcept { return auth_algorithm_hex_length(algorithm); }

/* H(user ":" realm), the hashed user name, or empty. */
inline text calc_user_hash(const char *algorithm, const char *realm, const char *user) noexcept {
  return text(auth_calc_user_hash(algorithm, realm, user));
}

/* true when the answer's user name is the hashed one. */
inline bool user_is_hashed(const request &req) noexcept { return req && auth_request_user_is_hashed(req.get()) != 0; }

/* ---- Request fields: views valid while the request lives and the field
 * is not set again; "" when absent or for an empty handle. ---- */

inline std::string_view field(const request &req, auth_hdrfield f) noexcept {
  return req ? std::string_view(auth___request_get(req.get(), f)) : std::string_view();
}
inline std::string_view user(const request &req) noexcept { return field(req, AUTH_HDRFIELD_USERNAME); }
inline std::string_view realm(const request &req) noexcept { return field(req, AUTH_HDRFIELD_REALM); }
inline std::string_view algorithm(const request &req) noexcept { return field(req, AUTH_HDRFIELD_ALGORITHM); }

/* ---- Brute-force guard ---- */

/* Empty handle for an invalid cfg or no memory; cfg must outlive it. */
inline brute_force_ctx create_brute_force_ctx(bf_config &cfg) noexcept {
  return brute_force_ctx(bf_create_brute_force_ctx(&cfg));
}

/* Ask before each attempt; an empty handle gives BF_NOMEM (fail closed). */
inline bf_quota check_client_quota(brute_force_ctx &guard, const csock_inaddr &address, uint32_t now) noexcept {
  return guard ? bf_check_client_quota(guard.get(), &address, now) : BF_NOMEM;
}

/* Report a failed attempt. */
inline void reduce_client_quota(brute_force_ctx &guard, const csock_inaddr &address, uint32_t now) noexcept {
  if (guard) bf_reduce_client_quota(guard.get(), &address, now);
}

/* Forget the client and its failures: an operator's reset, never the
 * answer to a successful login (see bf_remove_client_quota). */
inline void remove_client_quota(brute_force_ctx &guard, const csock_inaddr &address) noexcept {
  if (guard) bf_remove_client_quota(guard.get(), &address);
}

/* Drop entries quiet for longer than the lifetime. */
inline void remove_old_client_quotas(brute_force_ctx &guard, uint32_t now) noexcept {
  if (guard) bf_remove_old_client_quotas(guard.get(), now);
}

}  // namespace zelauth

#endif /* ZELAUTH_HPP */
