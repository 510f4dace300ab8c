/* Numbers outside the vocabulary, stored the way C allows: every one must
 * give the documented refusal (and nothing undefined under the
 * sanitizers), since C callers may store any 32-bit value in an enum. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brute_force.h"
#include "zelauth.h"

/* The enumerations are signed 32-bit numbers in C too. */
_Static_assert(sizeof(auth_scheme) == 4 && (auth_scheme)-1 < 0, "auth_scheme is int32_t");
_Static_assert(sizeof(auth_protocol) == 4 && (auth_protocol)-1 < 0, "auth_protocol is int32_t");
_Static_assert(sizeof(auth_hdrfield) == 4 && (auth_hdrfield)-1 < 0, "auth_hdrfield is int32_t");
_Static_assert(sizeof(auth_error) == 4 && (auth_error)-1 < 0, "auth_error is int32_t");
_Static_assert(sizeof(bf_quota) == 4 && (bf_quota)-1 < 0, "bf_quota is int32_t");

static const char kRealm[] = "testrealm@host.com";
static const char kNonce[] = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
static const char kHa1[] = "939e7578ed9e3c518a452acee763bce9";
/* RFC 2617 section 3.5, the client's answer. */
static const char kAnswer[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, "
    "nc=00000001, cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
    "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
static const char kChallenge[] =
    "Digest realm=\"testrealm@host.com\", qop=\"auth\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

static int32_t fixed_nonce_cb(void *arg, char **field) {
  (void)arg;
  *field = slab_dstrdup(kNonce, "test", __LINE__);
  return *field != NULL;
}

/* Where the stray number goes, and the call that must refuse it. */
typedef enum {
  SERVER_CONFIG_PROTOCOL,  /* auth_create_challenge: null */
  SERVER_REQUEST_PROTOCOL, /* auth_verify_request */
  SERVER_REQUEST_SCHEME,   /* auth_verify_request */
  SERVER_CONFIG_SCHEMES,   /* auth_create_challenge: 1 for a challenge, else 0 */
  SERVER_CHALLENGES_PROTOCOL, /* auth_create_challenges */
  SERVER_ANSWERED_PROTOCOL,   /* auth_verify_request, the configuration's changed after the challenge */
  CLIENT_CONFIG_PROTOCOL,  /* auth_create_response */
  CLIENT_REQUEST_SCHEME,   /* auth_create_response */
  CLIENT_DIGEST_WRITER,    /* auth___create_http_digest_authorization_header */
  CLIENT_BASIC_WRITER,     /* auth___create_http_basic_authorization_header */
  CLIENT_CREDENTIALS,      /* auth_request_set_credentials on the scheme */
  CLIENT_NEEDS_CREDENTIALS, /* auth_credentials_needed on the scheme */
  RESPONSE_SCHEME,          /* auth___calc_http_response: null */
  CONFIG_PROTOCOL           /* auth___create_config: stored as given */
} place;

struct row {
  const char *reason;
  place where;
  int32_t value;
  int expect; /* the result code; for the challenge and the needs test, 0 or 1 */
};

static const struct row rows[] = {
    {"protocol past the named ones: no challenge", SERVER_CONFIG_PROTOCOL, 7, 0},
    {"negative protocol: no challenge", SERVER_CONFIG_PROTOCOL, -1, 0},
    {"request protocol past the named ones", SERVER_REQUEST_PROTOCOL, 7, AUTH_ERR_PROTOCOL},
    {"negative request protocol", SERVER_REQUEST_PROTOCOL, INT32_MIN, AUTH_ERR_PROTOCOL},
    {"negative scheme", SERVER_REQUEST_SCHEME, -1, AUTH_ERR_WRONG_SCHEME},
    {"scheme bit past the named ones", SERVER_REQUEST_SCHEME, 8, AUTH_ERR_WRONG_SCHEME},
    {"two scheme bits at once", SERVER_REQUEST_SCHEME, AUTH_SCHEME_BASIC | AUTH_SCHEME_DIGEST,
     AUTH_ERR_WRONG_SCHEME},
    {"every scheme bit, Digest among them: a Digest challenge", SERVER_CONFIG_SCHEMES, -1, 1},
    {"a scheme bit past the named ones only: no challenge", SERVER_CONFIG_SCHEMES, 8, 0},
    {"the sign bit only: no challenge", SERVER_CONFIG_SCHEMES, INT32_MIN, 0},
    {"challenges for a protocol past the named ones", SERVER_CHALLENGES_PROTOCOL, 7, AUTH_ERR_PROTOCOL},
    {"challenges for a negative protocol", SERVER_CHALLENGES_PROTOCOL, -1, AUTH_ERR_PROTOCOL},
    {"answer to a server whose protocol became 7", SERVER_ANSWERED_PROTOCOL, 7, AUTH_ERR_PROTOCOL},
    {"answer to a server whose protocol became negative", SERVER_ANSWERED_PROTOCOL, -1, AUTH_ERR_PROTOCOL},
    {"client protocol past the named ones", CLIENT_CONFIG_PROTOCOL, 7, AUTH_ERR_PROTOCOL},
    {"client protocol negative", CLIENT_CONFIG_PROTOCOL, -1, AUTH_ERR_PROTOCOL},
    {"largest protocol number", CLIENT_CONFIG_PROTOCOL, INT32_MAX, AUTH_ERR_PROTOCOL},
    {"client scheme negative", CLIENT_REQUEST_SCHEME, -1, AUTH_ERR_PROTOCOL},
    {"client scheme past the named ones", CLIENT_REQUEST_SCHEME, 8, AUTH_ERR_PROTOCOL},
    {"Digest writer on a negative scheme: no scheme word", CLIENT_DIGEST_WRITER, -1, AUTH_ERR_PROTOCOL},
    {"Digest writer on Basic", CLIENT_DIGEST_WRITER, AUTH_SCHEME_BASIC, AUTH_ERR_PROTOCOL},
    {"Basic writer on a negative scheme", CLIENT_BASIC_WRITER, -1, AUTH_ERR_PROTOCOL},
    {"Basic writer on two scheme bits", CLIENT_BASIC_WRITER, 6, AUTH_ERR_PROTOCOL},
    {"credentials for a negative scheme", CLIENT_CREDENTIALS, -1, AUTH_ERR_WRONG_SCHEME},
    {"credentials for an unnamed scheme", CLIENT_CREDENTIALS, 6, AUTH_ERR_WRONG_SCHEME},
    {"no credentials needed for a negative scheme", CLIENT_NEEDS_CREDENTIALS, -1, 0},
    {"no credentials needed for an unnamed scheme", CLIENT_NEEDS_CREDENTIALS, 3, 0},
    {"no response for two scheme bits", RESPONSE_SCHEME, 3, 0},
    {"no response for an unnamed scheme bit", RESPONSE_SCHEME, 8, 0},
    {"no response for Basic and Digest at once", RESPONSE_SCHEME, 6, 0},
    {"no response for a negative scheme", RESPONSE_SCHEME, -1, 0},
    {"a configuration keeps an unnamed protocol untested", CONFIG_PROTOCOL, 3, 3},
};

/* The computations and the configuration, which need no exchange. */
static int plain_case(const struct row *c) {
  if (c->where == CONFIG_PROTOCOL) {
    auth_config *config = auth___create_config((auth_protocol)c->value);
    if (!config) return -1;
    /* The common part sets no nonce callback. */
    const int result = config->nonce_cb ? -2 : (int)config->protocol;
    auth_free_config(config);
    return result;
  }
  auth_request *r = auth_create_request(auth_create_map_for_request());
  if (!r || !auth___request_set(r, AUTH_HDRFIELD_USERNAME, "Mufasa") ||
      !auth___request_set(r, AUTH_HDRFIELD_PASSWORD, "Circle Of Life") ||
      !auth___request_set(r, AUTH_HDRFIELD_PASSWORD_HASH, kHa1)) {
    auth_free_request(r);
    return -1;
  }
  r->scheme = (auth_scheme)c->value;
  char *response = auth___calc_http_response(r);
  const int result = response != NULL;
  free(response);
  auth_free_request(r);
  return result;
}

static int server_case(const struct row *c) {
  auth_config *config = auth_create_server_config(AUTH_PROTOCOL_HTTP, kRealm);
  if (!config) return -1;
  config->nonce_cb = fixed_nonce_cb;
  int result = -1;
  if (c->where == SERVER_CONFIG_PROTOCOL || c->where == SERVER_CONFIG_SCHEMES) {
    if (c->where == SERVER_CONFIG_PROTOCOL) config->protocol = (auth_protocol)c->value;
    if (c->where == SERVER_CONFIG_SCHEMES) config->schemes = c->value;
    char *challenge = auth_create_challenge(config, 1);
    result = challenge != NULL;
    if (challenge && strncmp(challenge, "Digest ", 7) != 0) result = -2;
    free(challenge);
  } else if (c->where == SERVER_CHALLENGES_PROTOCOL) {
    config->protocol = (auth_protocol)c->value;
    char **list = NULL;
    size_t count = 1;
    result = (int)auth_create_challenges(config, 1, NULL, &list, &count);
    if (list || count) result = -2;
  } else {
    free(auth_create_challenge(config, 1));
    if (c->where == SERVER_ANSWERED_PROTOCOL) config->protocol = (auth_protocol)c->value;
    auth_request *r = NULL;
    if (auth_parse_from_response(config, "GET", kAnswer, 1, &r) == AUTH_OK) {
      if (c->where == SERVER_REQUEST_PROTOCOL) r->protocol = (auth_protocol)c->value;
      if (c->where == SERVER_REQUEST_SCHEME) r->scheme = (auth_scheme)c->value;
      result = (int)auth_verify_request(r, kHa1);
    }
    auth_free_request(r);
  }
  auth_free_config(config);
  return result;
}

static int client_case(const struct row *c) {
  auth_config *config = auth_create_client_config(AUTH_PROTOCOL_HTTP);
  if (!config) return -1;
  int result = -1;
  auth_request *r = NULL;
  if (auth_parse_from_challenge(config, "GET", "/dir/index.html", kChallenge, NULL, &r) == AUTH_OK) {
    if (c->where == CLIENT_CREDENTIALS || c->where == CLIENT_NEEDS_CREDENTIALS) {
      r->scheme = (auth_scheme)c->value;
      result = c->where == CLIENT_CREDENTIALS ? (int)auth_request_set_credentials(r, "Mufasa", "Circle Of Life")
                                              : auth_credentials_needed(r);
    } else if (auth_request_set_credentials(r, "Mufasa", "Circle Of Life") == AUTH_OK) {
      if (c->where == CLIENT_CONFIG_PROTOCOL) config->protocol = (auth_protocol)c->value;
      if (c->where >= CLIENT_REQUEST_SCHEME) r->scheme = (auth_scheme)c->value;
      /* Refused before anything changes: no text, no count used up. */
      static char untouched[] = "untouched";
      char *out = untouched;
      result = (int)(c->where == CLIENT_DIGEST_WRITER  ? auth___create_http_digest_authorization_header(r, &out)
                     : c->where == CLIENT_BASIC_WRITER ? auth___create_http_basic_authorization_header(r, &out)
                                                       : auth_create_response(r, &out));
      if (out != untouched) free(out);
      if (out != untouched || r->ctx->nc != 0 || cmm_contains(r->map, "nc")) result = -2;
    }
  }
  auth_free_request(r);
  auth_free_config(config);
  return result;
}

/* A debug sink that appends each line to a buffer of 1024 bytes. */
static void log_line(void *user, const char *line) {
  char *log = user;
  const size_t used = strlen(log);
  snprintf(log + used, 1024 - used, "%s\n", line);
}

/* The fixed texts for numbers without a name. */
struct text_row {
  const char *reason;
  const char *got;
  const char *want;
};

int main(void) {
  int failed = 0;
  for (size_t i = 0; i < sizeof rows / sizeof *rows; ++i) {
    const struct row *c = &rows[i];
    const int got = c->where <= SERVER_ANSWERED_PROTOCOL ? server_case(c)
                    : c->where <= CLIENT_NEEDS_CREDENTIALS ? client_case(c)
                                                           : plain_case(c);
    if (got != c->expect) {
      printf("FAIL: %s (%d): got %d, want %d\n", c->reason, (int)c->value, got, c->expect);
      ++failed;
    }
  }

  const struct text_row texts[] = {
      {"negative scheme", auth_scheme2str((auth_scheme)-1), "auth_scheme unknown"},
      {"two scheme bits", auth_scheme2str((auth_scheme)6), "auth_scheme unknown"},
      {"protocol past the named ones", auth_protocol2str((auth_protocol)7), "unknown"},
      {"negative protocol", auth_protocol2str((auth_protocol)-1), "unknown"},
      {"the unassigned field 18", auth_hdrfield2str((auth_hdrfield)18), "auth_hdrfield unknown"},
      {"negative field", auth_hdrfield2str((auth_hdrfield)-1), "auth_hdrfield unknown"},
      {"result code past the named ones", auth_error2str((auth_error)99), "auth_error unknown"},
      {"negative result code", auth_error2str((auth_error)INT32_MIN), "auth_error unknown"},
  };
  for (size_t i = 0; i < sizeof texts / sizeof *texts; ++i) {
    if (!texts[i].got || strcmp(texts[i].got, texts[i].want) != 0) {
      printf("FAIL: %s: got \"%s\"\n", texts[i].reason, texts[i].got ? texts[i].got : "(null)");
      ++failed;
    }
  }

  /* A field number without a name is absent, never another field. */
  auth_request *r = auth_create_request(auth_create_map_for_request());
  if (!r || !auth___request_set(r, AUTH_HDRFIELD_USERNAME, "Mufasa") ||
      strcmp(auth___request_get(r, (auth_hdrfield)-1), "") != 0 ||
      strcmp(auth___request_get(r, (auth_hdrfield)18), "") != 0) {
    puts("FAIL: a stray field number reads a value");
    ++failed;
  }
  /* Stored under a stray number, a value is logged with the others; the
   * request's stray scheme and protocol are no part of its log. */
  const auth_hdrfield stray[] = {(auth_hdrfield)-1, (auth_hdrfield)INT32_MAX};
  char log[1024] = "";
  debug_handle handle = {log_line, log};
  if (r) {
    r->scheme = (auth_scheme)-1;
    r->protocol = (auth_protocol)7;
  }
  if (!r || !auth___request_set(r, stray[0], "odd") || !auth___request_set_if_not_present(r, stray[1], "odd") ||
      auth___request_has_all_fields(r, stray, 2) != 1 || (auth_debug_request(&handle, r, "r"), !strstr(log, "Mufasa"))) {
    printf("FAIL: a request with stray numbers logs: %s\n", log);
    ++failed;
  }
  auth_free_request(r);

  if (failed) return 1;
  puts("ok");
  return 0;
}
