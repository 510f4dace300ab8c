#include "authenticator.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <strings.h>

#include <algorithm>
#include <map>
#include <random>
#include <string_view>

#include "request_path.h"

namespace examples {

namespace za = zelauth;

namespace {

std::string random_hex(int digits_wanted) {
  std::random_device device;
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits_wanted; ++i) out.push_back(digits[device() & 15]);
  return out;
}

using HashMap = std::map<std::string, std::string>;

// The HA1 values of the hash an algorithm names ("-sess" forms and letter
// case included).
const HashMap &ha1_of(const Users &users, std::string_view algorithm) {
  if (za::algorithm_hex_length(std::string(algorithm).c_str()) != 64) return users.ha1;
  return strncasecmp(algorithm.data(), "SHA-256", 7) == 0 ? users.ha1_sha256 : users.ha1_sha512_256;
}

// A refusal in the words of a log reader.
const char *reason_of(auth_error code) {
  switch (code) {
    case AUTH_ERR_WRONG_RESPONSE:
    case AUTH_ERR_PASSWORD_MISMATCH: return "wrong password";
    case AUTH_ERR_NO_CONTEXT: return "unknown or expired nonce";
    case AUTH_ERR_NC_REPLAY: return "nonce count used already (a replay, or answers that overtook each other)";
    case AUTH_ERR_NC_LENGTH: return "nonce count is not 8 hex digits";
    case AUTH_ERR_WRONG_REQUEST: return "unknown scheme in the Authorization header";
    // Basic: not Base64 of user:password, or a control character; Digest:
    // a required directive missing, or a value refused.
    case AUTH_ERR_BAD_HEADER: return "malformed or incomplete Authorization header";
    case AUTH_ERR_NO_ALGORITHM:
    case AUTH_ERR_WRONG_ALGORITHM: return "algorithm not offered";
    case AUTH_ERR_WRONG_QOP: return "qop not offered";
    case AUTH_ERR_WRONG_OPAQUE: return "opaque differs from the challenge's";
    case AUTH_ERR_WRONG_SCHEME: return "scheme not offered";
    case AUTH_ERR_NOMEM: return "out of memory";
    default: return auth_error2str(code);
  }
}

// The intake's result 1 means no memory or a value that does not parse.
// When memory can be had, it was the value.
bool memory_left() {
  void *probe = malloc(1 << 16);
  free(probe);
  return probe != nullptr;
}

}  // namespace

bool Authenticator::init(const Options &opt, const Users *users) {
  users_ = users;
  offer_digest_ = opt.digest;
  offer_basic_ = opt.basic;
  // guide: server-setup
  config_ = za::create_server_config(AUTH_PROTOCOL_HTTP, opt.realm.c_str());
  if (!config_) return false;
  config_->schemes = (opt.digest ? AUTH_SCHEME_DIGEST : 0) | (opt.basic ? AUTH_SCHEME_BASIC : 0);
  config_->nonce_lifetime = opt.nonce_lifetime;  // seconds
  config_->max_contexts = opt.max_nonces;        // nonces outstanding at once
  if (opt.auth_int && stringlist_append_string(&config_->qops, "auth-int") < 0) return false;
  // guide: end
  // What the files can answer, SHA-256 first: one challenge per algorithm.
  // With --sess each -sess form comes first (an -sess form shares its HA1).
  std::vector<const char *> names;
  if (!users->ha1_sha256.empty()) {
    if (opt.sess) names.push_back("SHA-256-sess");
    names.push_back("SHA-256");
  }
  if (!users->ha1_sha512_256.empty()) {
    if (opt.sess) names.push_back("SHA-512-256-sess");
    names.push_back("SHA-512-256");
  }
  if (!users->ha1.empty() || names.empty()) {
    if (opt.md5_sess || opt.sess) names.push_back("MD5-sess");
    names.push_back("MD5");
  }
  stringlist *algorithms = nullptr;
  for (const char *name : names) {
    if (stringlist_append_string(&algorithms, name) < 0) {
      stringlist_free(&algorithms);
      return false;
    }
  }
  stringlist_free(&config_->algorithms);
  config_->algorithms = algorithms;
  // User names outside ASCII may come as username*, and hashed on request.
  config_->digest_offers = AUTH_OFFER_CHARSET_UTF8 | (opt.userhash ? AUTH_OFFER_USERHASH : 0);
  if (!opt.opaque.empty()) {  // the configuration owns its texts, released with free()
    char *copy = strdup(opt.opaque.c_str());
    if (!copy) return false;
    free(config_->opaque);
    config_->opaque = copy;
  }
  // Hashed user names, H(user ":" realm) per hash, computed here: found by
  // a loop per answer, every unauthenticated answer with userhash=true
  // would cost one hash per account.
  if (opt.userhash) {
    const std::pair<const HashMap *, const char *> hashes[] = {
        {&users->ha1, "MD5"}, {&users->ha1_sha256, "SHA-256"}, {&users->ha1_sha512_256, "SHA-512-256"}};
    for (size_t i = 0; i < 3; ++i) {
      for (const auto &entry : *hashes[i].first) {
        za::text hashed = za::calc_user_hash(hashes[i].second, config_->realm, entry.first.c_str());
        if (!hashed) return false;
        hashed_names_[i].emplace(za::view(hashed), entry.first);
      }
    }
  }
  dummy_ha1_ = random_hex(32);
  dummy_ha1_64_ = random_hex(64);
  dummy_password_ = random_hex(32);
  return true;
}

// guide: server-challenges
std::vector<std::string> Authenticator::challenges(int32_t client_id, bool stale) {
  std::vector<std::string> out;
  if (offer_digest_) {
    auto values = za::create_challenges(config_, client_id);
    time_t now = time(nullptr);
    if (values.code == AUTH_ERR_NO_CONTEXT && now != last_sweep_) {  // expired nonces may hold the
      last_sweep_ = now;                                             // table: once a second, drop
      za::remove_old_clients(config_, static_cast<uint32_t>(now));   // them and try again
      values = za::create_challenges(config_, client_id);
    }
    if (!values) return out;
    for (size_t i = 0; i < values.value.count; ++i) {
      out.emplace_back(values.value[i]);
      if (stale) out.back() += ",stale=true";
    }
  }
  if (offer_basic_) {  // the same configuration, offering Basic for one call
    int32_t saved = config_->schemes;
    config_->schemes = AUTH_SCHEME_BASIC;
    za::text value = za::create_challenge(config_, client_id);
    config_->schemes = saved;
    if (value) out.emplace_back(za::view(value));
  }
  return out;
}
// guide: end

bool Authenticator::needs_body(const char *method, const char *authorization, int32_t client_id) {
  auto [code, request] = za::parse_from_response(config_, method, authorization, client_id);
  return code == AUTH_OK && za::body_hash_needed(request);
}

// guide: server-login
Login Authenticator::login(const char *method, const char *authorization, int32_t client_id,
                           const std::string &target, const std::string &body) {
  Login result;
  auto [code, request] = za::parse_from_response(config_, method, authorization, client_id);
  if (code != AUTH_OK) {
    result.verdict = code == AUTH_ERR_NO_CONTEXT ? Verdict::kStale : Verdict::kRefused;
    result.reason = reason_of(code);
    if (code == AUTH_ERR_NOMEM && memory_left()) result.reason = "malformed Authorization header";
    else if (code == AUTH_ERR_NOMEM) result.verdict = Verdict::kNoMemory;
    return result;
  }
  result.scheme = auth_scheme2str(request->scheme);
  result.user = za::user(request);
  result.nc = za::field(request, AUTH_HDRFIELD_NC);
  result.qop = za::field(request, AUTH_HDRFIELD_QOP);
  result.algorithm = za::algorithm(request);
  bool digest = request->scheme == AUTH_SCHEME_DIGEST;
  if ((digest && !offer_digest_) || (!digest && !offer_basic_)) {
    result.reason = "scheme not offered";
    return result;
  }
  // A known user of our realm is checked against its secret; anyone else
  // against a random one, so the answer takes the same time and fails.
  // An HA1 per hash: the answer's algorithm says which. With userhash=true
  // the user name is H(user ":" realm) with that hash.
  bool known = false;
  const std::string *secret = digest ? &dummy_ha1_ : &dummy_password_;
  if (digest) {
    const HashMap &ha1 = ha1_of(*users_, result.algorithm);
    if (&ha1 != &users_->ha1) secret = &dummy_ha1_64_;
    auto it = ha1.find(result.user);
    if (za::user_is_hashed(request)) {  // by the names hashed once at start, never per answer
      const HashMap &names = hashed_names_[&ha1 == &users_->ha1 ? 0 : &ha1 == &users_->ha1_sha256 ? 1 : 2];
      std::string hashed = result.user;  // hex digits in either case, as responses are compared
      for (char &c : hashed) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      auto name = names.find(hashed);
      it = name == names.end() ? ha1.end() : ha1.find(name->second);
      if (it != ha1.end()) result.user = it->first;
    }
    if (it != ha1.end() && za::realm(request) == config_->realm) {
      secret = &it->second;
      known = true;
    }
  } else {
    auto it = users_->passwords.find(result.user);
    if (it != users_->passwords.end()) {
      secret = &it->second;
      known = true;
    }
  }
  // The answer covers the uri directive, which must be the whole request
  // target: an answer made for /a?x=1 is not good for /a?x=2. An absolute
  // form, of the target or of uri, names the resource its path and query do.
  const std::string uri(za::field(request, AUTH_HDRFIELD_URI));
  if (digest && uri != target && origin_form(uri) != origin_form(target)) {
    result.verdict = Verdict::kBadUri;
    result.reason = "uri directive names another resource";
    return result;
  }
  if (za::body_hash_needed(request) && za::set_body_hash(request, body) != AUTH_OK) {
    result.verdict = Verdict::kNoMemory;
    return result;
  }
  code = za::verify_request(request, secret->c_str());
  result.reason = reason_of(code);
  switch (code) {
    case AUTH_OK:
      result.verdict = known ? Verdict::kOk : Verdict::kFailed;
      if (!known) result.reason = "unknown user or realm";
      break;
    case AUTH_ERR_WRONG_RESPONSE:
    case AUTH_ERR_PASSWORD_MISMATCH:  // the log says which; the client is told neither
      result.verdict = Verdict::kFailed;
      if (!known) result.reason = "unknown user or realm";
      break;
    case AUTH_ERR_NOMEM:
      result.verdict = Verdict::kNoMemory;
      break;
    case AUTH_ERR_NC_REPLAY:  // a count used already: a replay, or answers that overtook
      result.verdict = Verdict::kStale;  // each other; no password was tested
      break;
    default:  // replayed or out-of-range count, wrong opaque, algorithm, ...
      result.verdict = Verdict::kRefused;
      break;
  }
  return result;
}
// guide: end

std::string Authenticator::algorithms() const {
  std::string out;
  for (const stringlist *e = config_->algorithms; e; e = e->next) out += (out.empty() ? "" : ",") + std::string(e->str);
  return out;
}

uint32_t Authenticator::expire(time_t now) {
  return za::remove_old_clients(config_, static_cast<uint32_t>(now));
}

// A context expires once its age, by time(), is above the lifetime: the
// oldest frees its place lifetime + 1 seconds after it was made. Walked at
// most once a second, so that a flood of newcomers cannot make the server
// walk the table per request. Within the second the answer holds: a table
// of live sessions takes no new context, and none of them expires.
uint32_t Authenticator::seconds_until_a_nonce_frees(time_t now) {
  const uint32_t lifetime = config_->nonce_lifetime;
  if (lifetime == 0 || !config_->nonce_table) return 0;
  if (now != frees_walked_at_) {
    const auto at = static_cast<uint32_t>(now);
    uint32_t least = lifetime + 1;
    zel_chmap_for_each(config_->nonce_table, [&](zel_chmap_link *link) {
      const auth_connection_ctx *ctx = ZEL_CHMAP_ENTRY(auth_connection_ctx, link, link);
      uint32_t age = at - ctx->tstamp_created;
      if (age > INT32_MAX) age = 0;  // made before the clock went back: as the library counts it
      least = std::min(least, age > lifetime ? 1 : lifetime + 1 - age);
    });
    frees_walked_at_ = now;
    frees_wait_ = least;
  }
  return frees_wait_;
}

}  // namespace examples
