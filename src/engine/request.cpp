/* The request record, its field map and the required-field lists. */
#include "engine/memory.h"
#include "engine/fields.h"
#include "engine/ct_compare.h"

const auth_hdrfield auth_basic_authorize_fields[AUTH_BASIC_AUTHORIZE_FIELDS_LEN] = {
    AUTH_HDRFIELD_SCHEME,
    AUTH_HDRFIELD_BASIC_HDR,
};

const auth_hdrfield auth_digest_authorize_fields[AUTH_DIGEST_AUTHORIZE_FIELDS_LEN] = {
    AUTH_HDRFIELD_SCHEME, AUTH_HDRFIELD_USERNAME,  AUTH_HDRFIELD_REALM,  AUTH_HDRFIELD_NONCE,
    AUTH_HDRFIELD_URI,    AUTH_HDRFIELD_RESPONSE,  AUTH_HDRFIELD_ALGORITHM, AUTH_HDRFIELD_CNONCE,
    AUTH_HDRFIELD_OPAQUE, AUTH_HDRFIELD_QOP,       AUTH_HDRFIELD_NC,     AUTH_HDRFIELD_METHOD,
};

const auth_hdrfield auth_basic_authenticate_fields[AUTH_BASIC_AUTHENTICATE_FIELDS_LEN] = {
    AUTH_HDRFIELD_SCHEME,
    AUTH_HDRFIELD_REALM,
};

const auth_hdrfield auth_digest_authenticate_fields[AUTH_DIGEST_AUTHENTICATE_FIELDS_LEN] = {
    AUTH_HDRFIELD_SCHEME, AUTH_HDRFIELD_REALM,     AUTH_HDRFIELD_NONCE, AUTH_HDRFIELD_CNONCE,
    AUTH_HDRFIELD_OPAQUE, AUTH_HDRFIELD_ALGORITHM, AUTH_HDRFIELD_URI,
};

namespace {

/* Values may be passwords or HA1 texts: every value is wiped before it goes. */
void release_value(void *value) { zelauth_internal::free_secret(static_cast<char *>(value)); }

/* What the debug output shows for a value: secrets never in the clear.
 * The raw text after the scheme word is a Basic answer's credentials. */
const char *debug_value(const char *key, const void *value) {
  if (zelauth_internal::ct_strcasecmp(key, auth_hdrfield2str(AUTH_HDRFIELD_PASSWORD)) == 0 ||
      zelauth_internal::ct_strcasecmp(key, auth_hdrfield2str(AUTH_HDRFIELD_PASSWORD_HASH)) == 0 ||
      zelauth_internal::ct_strcasecmp(key, auth_hdrfield2str(AUTH_HDRFIELD_BASIC_HDR)) == 0)
    return "********";
  return static_cast<const char *>(value);
}

}  // namespace

cmm_map *auth_create_map_for_request(void) { return cmm_create(16, 0, 0, release_value); }

auth_request *auth_create_request(cmm_map *map) {
  if (!map) return nullptr;
  auto *request = static_cast<auth_request *>(ZA_CALLOC(1, sizeof(auth_request)));
  if (!request) {
    cmm_free(map);
    return nullptr;
  }
  request->map = map;
  return request;
}

void auth_free_request(auth_request *request) {
  if (!request) return;
  cmm_free(request->map);
  slab_cbcontext_free(request);
}

const char *auth___request_get(const auth_request *request, auth_hdrfield field) {
  if (!request) return "";
  const zelauth_internal::field_key key = zelauth_internal::key_of(field);
  void *value = nullptr;
  zelauth_internal::find_all(request->map, &key, 1, &value);
  return value ? static_cast<const char *>(value) : "";
}

int auth___request_set(auth_request *request, auth_hdrfield field, const char *value) {
  if (!request || !value) return 0;
  char *copy = ZA_STRDUP(value);
  if (!copy) return 0;
  if (!cmm_add_item(request->map, auth_hdrfield2str(field), copy)) {
    zelauth_internal::free_secret(copy);
    return 0;
  }
  return 1;
}

namespace zelauth_internal {

size_t find_all_singly(const cmm_map *map, const cmm_key *keys, size_t count, void **values) noexcept {
  size_t present = 0;
  for (size_t i = 0; i < count; ++i) {
    void *value = nullptr;
    bool found = false;
    if (map && keys[i].text) {
      value = cmm_find_first_value(map, keys[i].text);
      /* A present key may hold a null value: only then ask again. */
      found = value || cmm_contains(map, keys[i].text);
    }
    if (values) values[i] = value;
    present += found;
  }
  return present;
}

int add_copies_singly(cmm_map *map, const cmm_pair *pairs, size_t count) noexcept {
  if (!map || (!pairs && count)) return 0;
  /* Every value is copied before any entry is added, as the batched call
   * does, since a value may be the text of an entry that an add releases;
   * in groups, each on the stack. */
  constexpr size_t kGroup = 24;
  for (size_t done = 0; done < count;) {
    const size_t n = count - done < kGroup ? count - done : kGroup;
    const cmm_pair *group = pairs + done;
    char *copies[kGroup];
    size_t made = 0;
    for (; made < n; ++made) {
      if (!group[made].key || !group[made].value) break;
      copies[made] = ZA_STRNDUP(group[made].value, group[made].value_len);
      if (!copies[made]) break;
    }
    size_t added = 0;
    if (made == n) {
      for (; added < n; ++added) {
        /* The key as a terminated text; cmm_add_item copies it. */
        char small[64];
        char *key = group[added].key_len < sizeof small ? small : ZA_STRNDUP(group[added].key, group[added].key_len);
        if (!key) break;
        if (key == small) {
          memcpy(small, group[added].key, group[added].key_len);
          small[group[added].key_len] = '\0';
        }
        const int ok = cmm_add_item(map, key, copies[added]);
        if (key != small) slab_cbcontext_free(key);
        if (!ok) break;
      }
    }
    for (size_t i = added; i < made; ++i) free_secret(copies[i]);
    if (added < n) return 0;
    done += n;
  }
  return 1;
}

int store(auth_request *request, auth_hdrfield field, const char *value, size_t n) noexcept {
  if (!request || !value) return 0;
  const field_key key = key_of(field);
  const cmm_pair pair{key.text, key.length, value, n};
  return add_copies(request->map, &pair, 1);
}

int store_over(auth_request *request, auth_hdrfield field, const char *held, const char *value, size_t n) noexcept {
  if (n != 0 && held && value && strlen(held) == n) {
    memcpy(const_cast<char *>(held), value, n);  // a value of the map, never a constant ("" has no bytes)
    return 1;
  }
  return store(request, field, value, n);
}

int store_all(auth_request *request, const auth_hdrfield *fields, const char *const *values, size_t count) noexcept {
  if (!request || count > 8) return 0;
  cmm_pair pairs[8];
  for (size_t i = 0; i < count; ++i) {
    if (!values[i]) return 0;
    const field_key key = key_of(fields[i]);
    pairs[i] = cmm_pair{key.text, key.length, values[i], strlen(values[i])};
  }
  return add_copies(request->map, pairs, count);
}

}  // namespace zelauth_internal

int auth___request_set_if_not_present(auth_request *request, auth_hdrfield field, const char *value) {
  if (auth___request_get(request, field)[0] != '\0') return 1;
  return auth___request_set(request, field, value);
}

const char *auth_request_get_user(const auth_request *request) {
  return auth___request_get(request, AUTH_HDRFIELD_USERNAME);
}

const char *auth_request_get_realm(const auth_request *request) {
  return auth___request_get(request, AUTH_HDRFIELD_REALM);
}

const char *auth_request_get_algorithm(const auth_request *request) {
  return auth___request_get(request, AUTH_HDRFIELD_ALGORITHM);
}

int auth_credentials_needed(const auth_request *request) {
  return request->scheme == AUTH_SCHEME_BASIC || request->scheme == AUTH_SCHEME_DIGEST;
}

int auth___request_has_all_fields(const auth_request *request, const auth_hdrfield *list, size_t count) {
  if (count == 0) return 1;
  if (!request || !list) return 0;
  /* In groups, each looked up in one pass through the map; presence is
   * all that counts, so the order of the tests does not show. */
  constexpr size_t kGroup = 16;
  zelauth_internal::field_key keys[kGroup];
  for (size_t done = 0; done < count;) {
    const size_t n = count - done < kGroup ? count - done : kGroup;
    for (size_t i = 0; i < n; ++i) keys[i] = zelauth_internal::key_of(list[done + i]);
    if (zelauth_internal::find_all(request->map, keys, n, nullptr) != n) return 0;
    done += n;
  }
  return 1;
}

void auth_debug_context(debug_handle *handle, const auth_connection_ctx *ctx, const char *name) {
  debug_handle_value(handle, ctx, name);
}

void auth_debug_request(debug_handle *handle, const auth_request *request, const char *name) {
  if (!debug_handle_value(handle, request, name) || !request) return;
  auth_debug_context(handle, request->ctx, "req->ctx");
  cmm_debug(handle, request->map, "req->map", debug_value);
}
