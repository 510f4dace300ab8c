/* zelauth: HTTP Basic and Digest access authentication (RFC 2617, RFC 7616)
 * for both ends of a connection.
 *
 * Conventions: texts are NUL-terminated. Operations that can fail return an
 * auth_error (0 is success); creation functions return null on failure and
 * leave nothing allocated; functions that hand out a request set the
 * caller's pointer to null on failure. Every text, request and
 * configuration handed out is the caller's: texts are released with free()
 * (or slab_cbcontext_free), requests with auth_free_request, configurations
 * with auth_free_config. Nothing is thread-safe: calls that share a
 * configuration or request must be serialised by the caller. */
#ifndef ZELAUTH_H
#define ZELAUTH_H

#include <stddef.h>
#include <stdint.h>

#include "zel_chmap.h"
#include "zelcsock.h"
#include "zelhmac.h"

#if defined(__GNUC__)
#define ZELAUTH_API __attribute__((visibility("default")))
#else
#define ZELAUTH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ===================== Vocabulary and result codes ===================== */

/* The enumerations are signed 32-bit numbers, so that any int32_t a caller
 * stores in one reads back as itself: in C++ that is their underlying type;
 * in C, where an enumeration without negative members is unsigned, the
 * type names stand for int32_t (the enumeration tags keep the members). */
#ifdef __cplusplus
#define ZELAUTH_ENUM(name) enum name : int32_t
#define ZELAUTH_ENUM_TYPE(name) typedef enum name name
#else
#define ZELAUTH_ENUM(name) enum name
#define ZELAUTH_ENUM_TYPE(name) typedef int32_t name
#endif

/* Single bits, so that a set of schemes is their OR. */
ZELAUTH_ENUM(auth_scheme) {
  AUTH_SCHEME_UNKNOWN = 0,
  AUTH_SCHEME_NONE = 1,
  AUTH_SCHEME_BASIC = 2,
  AUTH_SCHEME_DIGEST = 4
};
ZELAUTH_ENUM_TYPE(auth_scheme);

ZELAUTH_ENUM(auth_protocol) {
  AUTH_PROTOCOL_UNKNOWN = 0,
  AUTH_PROTOCOL_HTTP = 1,
  AUTH_PROTOCOL_SOAP = 2
};
ZELAUTH_ENUM_TYPE(auth_protocol);

/* Keys of a request's field map. 18 is unassigned; 19 stands for no key. */
ZELAUTH_ENUM(auth_hdrfield) {
  AUTH_HDRFIELD_USERNAME = 0,
  AUTH_HDRFIELD_REALM = 1,
  AUTH_HDRFIELD_NONCE = 2,
  AUTH_HDRFIELD_DIGEST_URI = 3,
  AUTH_HDRFIELD_RESPONSE = 4,
  AUTH_HDRFIELD_ALGORITHM = 5,
  AUTH_HDRFIELD_CNONCE = 6,
  AUTH_HDRFIELD_OPAQUE = 7,
  AUTH_HDRFIELD_QOP = 8,
  AUTH_HDRFIELD_NC = 9,
  AUTH_HDRFIELD_AUTH_PARAM = 10,
  AUTH_HDRFIELD_PASSWORD_HASH = 11,
  AUTH_HDRFIELD_ENTITY_BODY_HASH = 12,
  AUTH_HDRFIELD_PASSWORD = 13,
  AUTH_HDRFIELD_URI = 14,
  AUTH_HDRFIELD_SCHEME = 15,
  AUTH_HDRFIELD_BASIC_HDR = 16,
  AUTH_HDRFIELD_METHOD = 17,
  AUTH_HDRFIELD_UNKNOWN = 19
};
ZELAUTH_ENUM_TYPE(auth_hdrfield);

ZELAUTH_ENUM(auth_error) {
  AUTH_OK = 0,
  AUTH_ERR_NOMEM = 1,
  AUTH_ERR_NULL_POINTER = 2,
  AUTH_ERR_NO_ALGORITHM = 3,
  AUTH_ERR_NC_LENGTH = 4,
  AUTH_ERR_NC_REPLAY = 5,
  AUTH_ERR_WRONG_REALM = 6,
  AUTH_ERR_WRONG_NONCE = 7,
  AUTH_ERR_PROTOCOL = 8,
  AUTH_ERR_WRONG_REQUEST = 9,
  AUTH_ERR_WRONG_RESPONSE = 10,
  AUTH_ERR_WRONG_SCHEME = 11,
  AUTH_ERR_WRONG_OPAQUE = 12,
  AUTH_ERR_PASSWORD_MISMATCH = 13,
  AUTH_ERR_BAD_HEADER = 14,
  AUTH_ERR_NO_CONTEXT = 15,
  AUTH_ERR_WRONG_QOP = 16,       /* a qop that was not offered */
  AUTH_ERR_WRONG_ALGORITHM = 17, /* an algorithm that is not supported or not offered */
  AUTH_ERR_BAD_VALUE = 18        /* a value that cannot be written into a header */
};
ZELAUTH_ENUM_TYPE(auth_error);

/* Constant texts, never released. Unknown values give a fixed text. */
ZELAUTH_API const char *auth_scheme2str(auth_scheme scheme);
ZELAUTH_API const char *auth_protocol2str(auth_protocol protocol);
ZELAUTH_API const char *auth_hdrfield2str(auth_hdrfield field);
ZELAUTH_API const char *auth_error2str(auth_error code);
/* Whole text compared ignoring ASCII case; 0 / 19 for null or unknown. */
ZELAUTH_API auth_scheme auth_str2scheme(const char *text);
ZELAUTH_API auth_hdrfield auth_str2hdrfield(const char *text);

/* ============================== Records ============================== */

typedef struct auth_config auth_config;
typedef struct auth_connection_ctx auth_connection_ctx;

/* Makes a nonce: stores a new text (releasable with free) at *field and
 * returns non-zero, or returns 0. arg is the caller's callback argument. */
typedef int32_t (*auth_nonce_cb)(void *arg, char **field);

/* A server nonce context (in the nonce table) or the client context. */
struct auth_connection_ctx {
  auth_config *config;     /* not owned */
  int32_t client_id;       /* server: the id the nonce was issued to */
  char *nonce;             /* server: the nonce, key of the nonce table */
  char *cnonce;            /* server: recorded client nonce; client: ours */
  uint32_t nc;             /* server: highest count accepted; client: last sent */
  auth_scheme scheme;      /* server: scheme chosen at issue */
  uint32_t tstamp_created; /* time() at creation */
  zel_chmap_link link;     /* nonce table link; last member */
};

/* A client or server configuration. Callers may change fields between
 * calls; texts put into opaque or realm must be releasable with free. */
struct auth_config {
  stringlist *algorithms;       /* accepted algorithms; challenges name the first */
  stringlist *qops;             /* supported qop values */
  auth_protocol protocol;
  int32_t schemes;              /* set of auth_scheme bits offered */
  auth_nonce_cb nonce_cb;       /* nonces (server) / client nonce (client) */
  uint32_t nonce_lifetime;      /* seconds, at most 2^31 - 1 (beyond: no challenge
                                   is made); 0: contexts never expire */
  uint32_t max_contexts;        /* limit of the nonce table (0: no nonces) */
  char *opaque;                 /* owned; null counts as "" */
  char *realm;                  /* owned */
  zel_chmap *nonce_table;       /* owned; server only */
  auth_connection_ctx *client_ctx; /* owned; client only */
  int32_t digest_offers;        /* server: AUTH_OFFER_* bits; see auth_create_challenges */
};

/* What a server offers with RFC 7616 challenges (auth_config.digest_offers). */
#define AUTH_OFFER_CHARSET_UTF8 1 /* charset=UTF-8: user names may come as username* */
#define AUTH_OFFER_USERHASH 2     /* userhash=true: user names may come hashed */

/* One exchange: the field map plus the bound context (never owned). */
typedef struct auth_request {
  auth_connection_ctx *ctx;
  cmm_map *map;
  auth_protocol protocol;
  auth_scheme scheme;
} auth_request;

/* Required-field lists tested by the intake steps. */
#define AUTH_BASIC_AUTHORIZE_FIELDS_LEN 2
#define AUTH_DIGEST_AUTHORIZE_FIELDS_LEN 12
#define AUTH_BASIC_AUTHENTICATE_FIELDS_LEN 2
#define AUTH_DIGEST_AUTHENTICATE_FIELDS_LEN 7
ZELAUTH_API extern const auth_hdrfield auth_basic_authorize_fields[AUTH_BASIC_AUTHORIZE_FIELDS_LEN];
ZELAUTH_API extern const auth_hdrfield auth_digest_authorize_fields[AUTH_DIGEST_AUTHORIZE_FIELDS_LEN];
ZELAUTH_API extern const auth_hdrfield auth_basic_authenticate_fields[AUTH_BASIC_AUTHENTICATE_FIELDS_LEN];
ZELAUTH_API extern const auth_hdrfield auth_digest_authenticate_fields[AUTH_DIGEST_AUTHENTICATE_FIELDS_LEN];

/* ========================== Request record ========================== */

/* New empty field map, or null. */
ZELAUTH_API cmm_map *auth_create_map_for_request(void);
/* New zeroed request owning map; null for a null map or no memory (the map
 * is then released). */
ZELAUTH_API auth_request *auth_create_request(cmm_map *map);
/* Releases the request and its fields, wiping them; never its context. Null ok. */
ZELAUTH_API void auth_free_request(auth_request *request);
/* Value of field, or "" when absent; never null; owned by the request and
 * valid until the field is set again or the request is freed. */
ZELAUTH_API const char *auth___request_get(const auth_request *request, auth_hdrfield field);
/* Stores a copy of value (which overrides earlier ones): 1, or 0 on failure or null value. */
ZELAUTH_API int auth___request_set(auth_request *request, auth_hdrfield field, const char *value);
/* 1 without change when the field is non-empty; else auth___request_set. */
ZELAUTH_API int auth___request_set_if_not_present(auth_request *request, auth_hdrfield field, const char *value);
/* username, realm and algorithm fields: as auth___request_get. */
ZELAUTH_API const char *auth_request_get_user(const auth_request *request);
ZELAUTH_API const char *auth_request_get_realm(const auth_request *request);
ZELAUTH_API const char *auth_request_get_algorithm(const auth_request *request);
/* 1 for scheme Basic or Digest, else 0. request must not be null. */
ZELAUTH_API int auth_credentials_needed(const auth_request *request);
/* 1 when a key is present for each of the first count fields of list. */
ZELAUTH_API int auth___request_has_all_fields(const auth_request *request, const auth_hdrfield *list, size_t count);
/* Logs the context pointer. */
ZELAUTH_API void auth_debug_context(debug_handle *handle, const auth_connection_ctx *ctx, const char *name);
/* Logs the request, its context and its fields (secrets masked). */
ZELAUTH_API void auth_debug_request(debug_handle *handle, const auth_request *request, const char *name);

/* ============================ Header parser ============================ */

/* Parses "Scheme directives" into a new request (*out, caller owns):
 * AUTH_OK; AUTH_ERR_NOMEM for no memory or a value that does not parse
 * (null header or method included); AUTH_ERR_BAD_HEADER for more than 64
 * directives; names are stored as sent, a repeated one too (a lookup finds
 * the last), and fields the parser sets itself (zel_basic_hdr, zel_method)
 * override directives of their names;
 * AUTH_ERR_WRONG_REQUEST for an unrecognised scheme word.
 * *out is null on failure. A quoted value loses its quotes and its
 * quoted-pairs (a backslash and the byte after it) become that byte. */
ZELAUTH_API auth_error auth___parse_from_http_header(const char *method, const char *header, auth_request **out);
/* Fills request from header; 0 on success, 1 on failure. */
ZELAUTH_API int auth___parse_http_header(auth_request *request, const char *header, const char *method);
/* New copy of the scheme word (free it), or null when there is no space;
 * *rest (if given) points after the first space. */
ZELAUTH_API char *auth___header_extract_scheme(const char *header, const char **rest);
/* Adds every "name=value" token of a comma list; 1 when all were added
 * (0 past 64 tokens). */
ZELAUTH_API int auth___parse_fields(cmm_map *map, const char *text);
/* Adds the token made of the first length bytes of text; 1 when added. */
ZELAUTH_API int auth___header_add_token_to_map(cmm_map *map, const char *text, size_t length);

/* ============================ Computations ============================ */
/* Every result is a new text (release with free), or null on no memory
 * or a null argument text. Hex digits are lower case. */

/* Starts an MD5 computation in ctx; algorithm is not looked at. */
ZELAUTH_API void auth___init_hash_ctx(const char *algorithm, HASH_CONTEXT *ctx);
/* Finishes ctx: its digest as hex text, or null. */
ZELAUTH_API char *auth___hash2strhash(HASH_CONTEXT *ctx);
/* HA1 = H(user ":" realm ":" password) with the algorithm's hash (a -sess form
 * gives its plain form's HA1; see the RFC 7616 section below). */
ZELAUTH_API char *auth_calc_password_hash(const char *algorithm, const char *realm, const char *user, const char *password);
/* HA1 from the request's algorithm, realm and username; null for a null request. */
ZELAUTH_API char *auth_request_calc_password_hash(const auth_request *request, const char *password);
/* 1 when the qop field begins with "auth-int" (ASCII case ignored). */
ZELAUTH_API int auth_body_hash_needed(const auth_request *request);
/* Stores H(body) for qop auth-int: AUTH_OK or AUTH_ERR_NOMEM. */
ZELAUTH_API auth_error auth_set_body_hash(auth_request *request, const void *body, size_t length);
/* H(A1): "-sess" in algorithm: H(ha1 ":" nonce ":" cnonce); else a copy of ha1. */
ZELAUTH_API char *auth___calc_a1(const char *algorithm, const char *cnonce, const char *nonce, const char *password_hash);
/* H(A2): H(method ":" uri) or, for auth-int with a body hash, H(method ":" uri ":" body_hash). */
ZELAUTH_API char *auth___calc_a2(const auth_request *request, const char *algorithm, const char *method, const char *uri, const char *body_hash);
/* Request-digest from the request's fields and its zel_password_hash. */
ZELAUTH_API char *auth___calc_http_digest_response(const auth_request *request);
/* H(HA1 ":" nonce), or H(HA1 ":" nonce ":" cnonce) for a non-empty cnonce. */
ZELAUTH_API char *auth___calc_soap_response(const auth_request *request);
/* Base64(username ":" password). */
ZELAUTH_API char *auth___calc_http_basic_response(const auth_request *request);
/* By scheme: Basic or Digest response; null for other schemes. */
ZELAUTH_API char *auth___calc_http_response(const auth_request *request);

/* =========================== Configurations =========================== */

/* Server defaults: MD5, auth, Digest, 900 s lifetime, 32 contexts, opaque
 * "", a copy of realm (null realm: ""), empty nonce table. Null on failure. */
ZELAUTH_API auth_config *auth_create_server_config(auth_protocol protocol, const char *realm);
/* Client defaults: MD5, auth, Digest, default nonce callback; no realm,
 * opaque or nonce table. Null on failure. */
ZELAUTH_API auth_config *auth_create_client_config(auth_protocol protocol);
/* Releases the configuration with its lists, texts, contexts. Null ok. */
ZELAUTH_API void auth_free_config(auth_config *config);
/* The defaults both kinds share (MD5, auth, Digest, the protocol), or null. */
ZELAUTH_API auth_config *auth___create_config(auth_protocol protocol);
/* Strongest scheme of a set: Digest, Basic, None, or 0. */
ZELAUTH_API auth_scheme auth___find_best_scheme(int32_t schemes);

/* ===================== Contexts and the nonce table ===================== */

/* The nonce table. A context is answered once a verification under it
 * passed: a session. One client id holds at most 16 contexts, unanswered or
 * not, and at most max_contexts / 8 but no fewer than 8 (in a table below
 * 16, half of it, at least 1). A Digest challenge for an id at either
 * bound takes the place of that id's least recently verified session while
 * its sessions hold more than the bound less its handshakes' room (half
 * the bound, at least 6 or the whole of a smaller bound: a browser's
 * retries on its six parallel connections), else of its oldest unanswered
 * context, else of its least recently verified session, never of another
 * id's. One id keeps at most max_contexts / 8 sessions (at least 1, at
 * most 16), so that one id's logins cannot fill the table: when a
 * verification makes one more, its least recently verified other session
 * becomes spare (it still verifies; verified again, it is kept again). In
 * a full table (max_contexts) a challenge takes the place of the oldest
 * context that has expired, else of the first spare session, else of the
 * oldest never answered, else of one of its own id's, and is refused only
 * when every context is another id's live session that it keeps.
 * Lookups cost the same at any size (the buckets grow),
 * auth_remove_old_clients costs what it removes and auth_remove_client the
 * contexts of its client id.
 *
 * Contexts and requests: a request bound to a context (by
 * auth_parse_from_response) must not be verified or used once that context
 * is removed, by auth_remove_client, auth_remove_old_clients, a Digest
 * challenge that takes its place, or auth_free_config; it may then only be
 * released with auth_free_request. Verify a request before making another
 * challenge or removing contexts of its configuration. */

/* Removes and releases every context of client_id. */
ZELAUTH_API void auth_remove_client(auth_config *config, int32_t client_id);
/* Removes the contexts past nonce_lifetime at now (seconds of time()):
 * those whose age, now - tstamp_created in 32-bit arithmetic, is above it;
 * an age past 2^31 - 1 is a now before the creation and counts as 0. It
 * reads the contexts in the order they were made and stops at the first
 * that lives, so one made earlier under a clock that later went back may
 * stay in memory a while (reading as stale). A now of (uint32_t)-1, what
 * a failed time() gives (a 32-bit time_t past January 2038), is replaced
 * by the clock that stamps the contexts. Returns the number left. */
ZELAUTH_API uint32_t auth_remove_old_clients(auth_config *config, uint32_t now);
/* Default nonce callback: 32 hex digits of MD5(time, random, counter).
 * The counter is shared by the process and atomic, so configurations
 * owned by different threads may issue nonces at the same time. */
ZELAUTH_API int32_t auth_default_nonce_cb(void *arg, char **field);
/* New context with only config and tstamp_created set, or null. */
ZELAUTH_API auth_connection_ctx *auth___create_connection_ctx(auth_config *config);
/* New nonce context already in the table, perhaps in the place of another
 * (see the nonce table above), or null with the table unchanged (no scheme,
 * no table, max_contexts 0 or a table of live sessions, a nonce_lifetime
 * past 2^31 - 1, callback absent or failing, no memory). */
ZELAUTH_API auth_connection_ctx *auth___create_server_ctx(auth_config *config, int32_t client_id, void *arg);
/* New client context stored as config->client_ctx (the old one released),
 * or null with the old one kept. */
ZELAUTH_API auth_connection_ctx *auth___create_client_ctx(auth_config *config, void *arg);
/* Context with exactly this nonce and client id, or null; also null for
 * one past its nonce_lifetime by time(), swept or not (it reads as stale). */
ZELAUTH_API auth_connection_ctx *auth___get_server_connection_ctx(auth_config *config, const char *nonce, int32_t client_id);
/* Releases a context that is in no table. Null ok. */
ZELAUTH_API void auth___free_connection_ctx(auth_connection_ctx *ctx);
/* Release function of the nonce table. */
ZELAUTH_API void auth___free_server_cb(zel_chmap_link *link);
/* Binds request to ctx and takes the protocol of ctx's configuration. */
ZELAUTH_API void auth___request_set_ctx(auth_request *request, auth_connection_ctx *ctx);

/* ============================ Server side ============================ */

/* WWW-Authenticate value (free it), or null: not http, no Basic or Digest
 * offered, or (Digest) no context could be made (auth___create_server_ctx).
 * Digest challenges issue a new nonce for client_id. Realm and opaque go
 * out as quoted strings, quotes and backslashes as quoted-pairs; null
 * also, before any nonce, for no algorithm or no qop listed, a realm or
 * opaque holding a control character (below 0x20 or 0x7f), a qop or
 * algorithm that is not a token. */
ZELAUTH_API char *auth_create_challenge(auth_config *config, int32_t client_id);
/* The same; arg goes to the configuration's nonce callback. */
ZELAUTH_API char *auth_create_challenge_ex(auth_config *config, int32_t client_id, void *arg);
/* Basic realm="..." (free it), or null. */
ZELAUTH_API char *auth___create_authenticate_header_basic_ex(auth_config *config);
/* New nonce context, then the Digest challenge (free it), or null. */
ZELAUTH_API char *auth___create_authenticate_header_digest_ex(auth_config *config, int32_t client_id, void *arg);

/* Takes in an Authorization value into a new request (*out, caller owns),
 * bound for Digest to the nonce context of its nonce and client_id.
 * AUTH_ERR_WRONG_SCHEME for a scheme that config->schemes does not offer;
 * AUTH_ERR_BAD_HEADER also for a directive the library reads (username,
 * realm, nonce, uri, qop, nc, cnonce, response, algorithm, opaque,
 * userhash, charset, stale, username*) given twice, names compared
 * ignoring case, or one named like the request's own fields (zel_...): the
 * map would keep the last, where a proxy or a log in front may read the
 * first, and a peer's zel_ directive would stand where the caller's value
 * belongs until one is stored;
 * AUTH_ERR_NO_CONTEXT when there is no live context: an unknown or expired
 * nonce, which a server answers with a new challenge and stale=true.
 * A value that does not parse gets the parser's results
 * (auth___parse_from_http_header): AUTH_ERR_NOMEM also for a null or
 * empty value or method and a scheme word without directives, and
 * AUTH_ERR_WRONG_REQUEST for directives under a scheme word the library
 * does not know.
 * A null config takes in Basic, which needs none, and refuses Digest
 * with AUTH_ERR_NO_CONTEXT. AUTH_ERR_NULL_POINTER for a null out; else
 * *out is null on failure. */
ZELAUTH_API auth_error auth_parse_from_response(auth_config *config, const char *method, const char *header, int32_t client_id, auth_request **out);
/* Basic: decodes user and password into the request. */
ZELAUTH_API auth_error auth___request_fill_basic_authorize(auth_request *request);
/* Digest: finds and binds the context, fills defaults, checks the fields. */
ZELAUTH_API auth_error auth___request_fill_digest_authorize(auth_config *config, auth_request *request, int32_t client_id);

/* Verdict on a request: secret is the password (Basic) or HA1 (Digest,
 * SOAP), kept by the caller. AUTH_OK when the client proved it; else the
 * first failed test. Digest records the nonce count before the response
 * test, so a count is used up even by a failed verdict. A null secret
 * fails before any test, using no count: AUTH_ERR_PASSWORD_MISMATCH for
 * Basic, AUTH_ERR_NOMEM for Digest and SOAP. AUTH_ERR_NULL_POINTER for a
 * null request. */
ZELAUTH_API auth_error auth_verify_request(auth_request *request, const char *secret);
/* By scheme: Basic or Digest; other schemes AUTH_ERR_WRONG_SCHEME. */
ZELAUTH_API auth_error auth___verify_http(auth_request *request, const char *secret);
/* Password compared in constant time, which follows the length of the
 * client's guess alone: AUTH_OK or AUTH_ERR_PASSWORD_MISMATCH. */
ZELAUTH_API auth_error auth___verify_basic(auth_request *request, const char *password);
/* A live context (else AUTH_ERR_NO_CONTEXT: expired, stale), then opaque,
 * algorithm, qop (AUTH_ERR_WRONG_QOP unless "auth" or "auth-int" and in
 * config->qops), nonce count, nonce, protocol, then the response. */
ZELAUTH_API auth_error auth___verify_digest(auth_request *request, const char *password_hash);
/* The SOAP response against password_hash. */
ZELAUTH_API auth_error auth___verify_soap(auth_request *request, const char *password_hash);
/* AUTH_OK when algorithm is in the configuration's list (case ignored). */
ZELAUTH_API auth_error auth___verify_algorithm(const auth_config *config, const char *algorithm);
/* Accepts an 8-digit count above the last one: 0, 4 (length) or 5 (replay). */
ZELAUTH_API auth_error auth___verify_cnonce_count(auth_connection_ctx *ctx, const char *nc);
/* Recomputed response equals the request's (case ignored): 0; else 10 (1: no memory). */
ZELAUTH_API auth_error auth___verify_digest_response(auth_request *request);

/* ============================ Client side ============================ */

/* Takes in a WWW-Authenticate value into a new request (*out, caller
 * owns) for method and uri, bound to the configuration's client context,
 * which the first challenge makes (arg goes to its nonce callback). *out
 * is null on failure. Digest: AUTH_ERR_WRONG_QOP when the challenge offers
 * a qop but none that the configuration supports; AUTH_ERR_WRONG_ALGORITHM
 * for an algorithm not in the configuration's list (names compare
 * ignoring case) or a session algorithm offered without qop. A challenge
 * without qop (RFC 2069) leaves the qop field empty. A Basic challenge is
 * taken whatever config->schemes holds, and its answer carries the
 * password in clear text: a client that must not send it (plain HTTP, a
 * peer that should speak Digest) checks the request's scheme first.
 * AUTH_ERR_BAD_HEADER for a challenge without the directives its scheme
 * needs (Digest: realm and nonce; Basic: realm), or with a directive named
 * like the request's own fields for the secret and the body's hash
 * (zel_password_hash, zel_entity_body_hash, zel_password, in any letter
 * case), which would stand in for them. A value that does not
 * parse gets the parser's results, as auth_parse_from_response: a value
 * without a challenge of a known scheme ("Negotiate abc", "Negotiate
 * a=b") gives AUTH_ERR_NOMEM or AUTH_ERR_WRONG_REQUEST.
 * AUTH_ERR_NULL_POINTER for a null config or out. */
ZELAUTH_API auth_error auth_parse_from_challenge(auth_config *config, const char *method, const char *uri, const char *header, void *arg, auth_request **out);
/* Basic: the challenge must name a realm. */
ZELAUTH_API auth_error auth___request_fill_basic_authenticate(auth_request *request);
/* Digest: cnonce, defaults and chosen qop; checks fields, qop and algorithm. */
ZELAUTH_API auth_error auth___request_fill_digest_authenticate(auth_request *request);
/* "auth-int" when offered and supported, else "auth" (constant texts). */
ZELAUTH_API const char *auth___find_best_qop(const auth_connection_ctx *ctx, const char *offered);
/* Entries of list that the comma list text also holds (free with
 * stringlist_free), or null. */
ZELAUTH_API stringlist *auth___intersect_stringlist_with_comma_list(const stringlist *list, const char *text);

/* Stores user and password (Basic) or HA1 (Digest); copies both.
 * AUTH_ERR_WRONG_SCHEME for a challenge that wants no credentials. The
 * user name is stored first, whatever the scheme: a null user gives
 * AUTH_ERR_NOMEM with nothing stored; a null password
 * AUTH_ERR_NULL_POINTER with the user name stored and no secret.
 * AUTH_ERR_NULL_POINTER for a null request. */
ZELAUTH_API auth_error auth_request_set_credentials(auth_request *request, const char *user, const char *password);
/* Stores a copy of password. */
ZELAUTH_API auth_error auth___request_set_basic_password(auth_request *request, const char *password);
/* Stores HA1 of the request's user and realm; the password is not kept. */
ZELAUTH_API auth_error auth___request_set_digest_password(auth_request *request, const char *password);

/* Authorization value (*out, free it); Digest advances the nonce count
 * first (also when it then fails). Quoted values are written with their
 * quotes and backslashes escaped; a request with an empty qop (an RFC 2069
 * challenge) is answered without qop, cnonce and nc and uses no count.
 * AUTH_ERR_BAD_VALUE when a value holds a control character (below 0x20,
 * or 0x7f) or an unquoted one (algorithm, qop) is no token;
 * AUTH_ERR_PROTOCOL when not http or neither Basic nor Digest, and for a
 * null request or one bound to no configuration; AUTH_ERR_NULL_POINTER
 * for a null out. */
ZELAUTH_API auth_error auth_create_response(auth_request *request, char **out);
/* Digest writer: AUTH_OK, AUTH_ERR_BAD_VALUE or AUTH_ERR_NOMEM;
 * AUTH_ERR_PROTOCOL, with nothing changed, for a scheme other than Digest. */
ZELAUTH_API auth_error auth___create_http_digest_authorization_header(auth_request *request, char **out);
/* "Basic " Base64(user ":" password); AUTH_ERR_BAD_VALUE: ':' in user, a control character in either;
 * AUTH_ERR_PROTOCOL for a scheme other than Basic. */
ZELAUTH_API auth_error auth___create_http_basic_authorization_header(auth_request *request, char **out);
/* New "%08x" text of count (free it), or null. */
ZELAUTH_API char *auth___nc2str(uint32_t count);

/* ================= RFC 7616: SHA-256, SHA-512-256, userhash ================= */
/* The algorithms are "MD5", "SHA-256" and "SHA-512-256", each also with
 * "-sess", compared ignoring ASCII case. auth_calc_password_hash, the
 * response computations and auth_set_body_hash hash with the algorithm
 * they are given (SHA digests are 64 hex digits); any other algorithm text
 * hashes with MD5, as before. */

/* Hex digits of the algorithm's digests: 32 or 64; 0 for an algorithm the
 * library does not compute. */
ZELAUTH_API size_t auth_algorithm_hex_length(const char *algorithm);
/* The hashed user name of RFC 7616 section 3.4.4, H(user ":" realm), as a
 * new hex text, or null. */
ZELAUTH_API char *auth_calc_user_hash(const char *algorithm, const char *realm, const char *user);

/* Server: the WWW-Authenticate values for a new nonce of client_id, one
 * per algorithm of the configuration in its order (most preferred first),
 * all with the one nonce and so one context in the nonce table; each
 * carries charset=UTF-8 and userhash=true as digest_offers asks; an
 * algorithm listed again (letter case ignored) is written once. A
 * configuration without a SHA algorithm, or offering Basic but not
 * Digest, gets exactly auth_create_challenge_ex's single value. *out is a
 * null-terminated array of *count texts, released with
 * auth_free_challenges; null and 0 on failure. AUTH_ERR_PROTOCOL: not
 * http; AUTH_ERR_WRONG_SCHEME: neither Basic nor Digest offered;
 * AUTH_ERR_WRONG_ALGORITHM: an algorithm the library does not compute;
 * AUTH_ERR_NO_ALGORITHM: none listed; AUTH_ERR_WRONG_QOP: no qop offered;
 * AUTH_ERR_BAD_VALUE: a value that auth_create_challenge refuses to
 * write; AUTH_ERR_NO_CONTEXT: no nonce (table full, callback failed);
 * AUTH_ERR_NOMEM; AUTH_ERR_NULL_POINTER for a null config, out or count
 * (whichever of out and count is given still reads null and 0). */
ZELAUTH_API auth_error auth_create_challenges(auth_config *config, int32_t client_id, void *arg, char ***out, size_t *count);
/* Releases an array from auth_create_challenges and its texts. Null ok. */
ZELAUTH_API void auth_free_challenges(char **challenges);
/* Server: 1 when the answer's username is the hashed one (userhash=true);
 * the caller then finds the user whose auth_calc_user_hash, with the
 * request's algorithm and realm, equals auth_request_get_user. Else 0.
 * auth_parse_from_response reads a user name sent as username* (RFC 8187,
 * UTF-8 or ISO-8859-1, turned into UTF-8) whether or not charset=UTF-8
 * was offered, and refuses with AUTH_ERR_BAD_HEADER one that comes beside
 * username or with userhash=true. */
ZELAUTH_API int auth_request_user_is_hashed(const auth_request *request);

/* Client: auth_parse_from_challenge over count WWW-Authenticate values,
 * each of which may hold several challenges (a header sent several times
 * is several values). Takes the Digest challenge with the strongest
 * algorithm the configuration accepts (SHA-512-256, then SHA-256, then
 * MD5, the "-sess" form first), else a Basic challenge; one that is
 * refused (a qop the configuration lacks) gives way to the next, and when
 * all are, the strongest one's refusal is returned; with none accepted,
 * the first challenge's refusal. auth_parse_from_challenge makes the same
 * choice among the challenges of its one value. More than 16 challenges
 * in all, of any scheme, are refused with AUTH_ERR_BAD_HEADER (a bound no
 * real server reaches, which keeps the choice cheap).
 * The answer to a challenge with userhash=true names the user by
 * auth_calc_user_hash and says userhash=true. Otherwise, where the
 * challenge offers charset=UTF-8, a user name holding a byte outside
 * printable ASCII goes as username*=UTF-8''... (RFC 8187 percent-encoding;
 * auth_create_response gives AUTH_ERR_BAD_VALUE for a name that is not
 * UTF-8 or holds a control character); without that offer its bytes go
 * into username="..." as they are. */
ZELAUTH_API auth_error auth_parse_from_challenges(auth_config *config, const char *method, const char *uri, const char *const *headers, size_t count, void *arg, auth_request **out);

#ifdef __cplusplus
}
#endif

#endif /* ZELAUTH_H */
