#include "authenticator.h"

#include <stdlib.h>
#include <string.h>

#include <random>


namespace examples {

namespace za = zelauth;

namespace {

std::string random_hex32() {
  std::random_device device;
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out.push_back(digits[device() & 15]);
  return out;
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
    case AUTH_ERR_BAD_HEADER: return "Authorization header lacks a required directive";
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
  if (opt.md5_sess) {  // challenges name the first algorithm of the list
    stringlist *algorithms = nullptr;
    if (stringlist_append_string(&algorithms, "MD5-sess") < 0 ||
        stringlist_append_string(&algorithms, "MD5") < 0) {
      stringlist_free(&algorithms);
      return false;
    }
    stringlist_free(&config_->algorithms);
    config_->algorithms = algorithms;
  }
  if (!opt.opaque.empty()) {  // the configuration owns its texts, released with free()
    char *copy = strdup(opt.opaque.c_str());
    if (!copy) return false;
    free(config_->opaque);
    config_->opaque = copy;
  }
  dummy_ha1_ = random_hex32();
  dummy_password_ = random_hex32();
  return true;
}

// guide: server-challenges
std::vector<std::string> Authenticator::challenges(int32_t client_id, bool stale) {
  std::vector<std::string> out;
  if (offer_digest_) {
    za::text value = za::create_challenge(config_, client_id);
    time_t now = time(nullptr);
    if (!value && now != last_sweep_) {  // expired nonces may hold the table: once a second,
      last_sweep_ = now;                 // drop them and try again
      za::remove_old_clients(config_, static_cast<uint32_t>(now));
      value = za::create_challenge(config_, client_id);
    }
    if (!value) return out;
    out.emplace_back(za::view(value));
    if (stale) out.back() += ",stale=true";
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
  bool known = false;
  const std::string *secret = digest ? &dummy_ha1_ : &dummy_password_;
  if (digest) {
    auto it = users_->ha1.find(result.user);
    if (it != users_->ha1.end() && za::realm(request) == config_->realm) {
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
  // target: an answer made for /a?x=1 is not good for /a?x=2.
  if (digest && za::field(request, AUTH_HDRFIELD_URI) != target) {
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
    case AUTH_ERR_PASSWORD_MISMATCH:
      result.verdict = Verdict::kFailed;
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

uint32_t Authenticator::expire(time_t now) {
  return za::remove_old_clients(config_, static_cast<uint32_t>(now));
}

}  // namespace examples
