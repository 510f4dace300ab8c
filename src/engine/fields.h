/* The request's field map as the library's own code reaches it: field key
 * texts, one grouped lookup and batched stores, on any platform. */
#ifndef ZELAUTH_ENGINE_FIELDS_H
#define ZELAUTH_ENGINE_FIELDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <utility>

#include "zelauth.h"
#include "zelcsock.h"
#include "engine/text_pool.h"

namespace zelauth_internal {

/* The key text of a field with its length; auth_hdrfield2str gives the text. */
using field_key = cmm_key;
/* Indexed by auth_hdrfield 0 to 17, then the text for any other number. */
ZA_TEXT_POOL(field_keys,
             "username\0realm\0nonce\0digest-uri\0response\0algorithm\0cnonce\0opaque\0qop\0nc\0"
             "auth-param\0zel_password_hash\0zel_entity_body_hash\0zel_password\0uri\0zel_scheme\0"
             "zel_basic_hdr\0zel_method\0auth_hdrfield unknown");
static_assert(field_keys.size() == AUTH_HDRFIELD_METHOD + 2, "a key per field, then the unknown one");
#ifndef __OPTIMIZE_SIZE__
/* Outside the device build also each key as text and length, ready made:
 * a key is read on every field lookup, and the table of pointers into the
 * pool saves the few instructions that the offsets take. */
template <size_t... I>
constexpr std::array<field_key, sizeof...(I)> key_table(std::index_sequence<I...>) {
  return {{field_key{field_keys[I], field_keys.length(I)}...}};
}
inline constexpr std::array<field_key, field_keys.size()> field_key_table =
    key_table(std::make_index_sequence<field_keys.size()>{});
#endif
inline field_key key_of(const auth_hdrfield &field) noexcept {
  uint32_t i = static_cast<uint32_t>(field);  // a C caller may pass any number
  if (i > AUTH_HDRFIELD_METHOD) i = AUTH_HDRFIELD_METHOD + 1;
#ifdef __OPTIMIZE_SIZE__
  return field_key{field_keys[i], field_keys.length(i)};
#else
  return field_key_table[i];
#endif
}

/* Our platform's batched map calls. A device's platform may lack them: the
 * references are weak, null when the loader found no definition, and the
 * library then takes the services that every platform has. */
extern "C" {
int cmm_add_copies(cmm_map *map, const cmm_pair *pairs, size_t count) __attribute__((weak));
size_t cmm_find_all(const cmm_map *map, const cmm_key *keys, size_t count, void **values) __attribute__((weak));
}

/* cmm_find_all, through cmm_find_first_value where the platform lacks it;
 * the key texts must be terminated (as key_of's are). */
size_t find_all_singly(const cmm_map *map, const cmm_key *keys, size_t count, void **values) noexcept;
inline size_t find_all(const cmm_map *map, const cmm_key *keys, size_t count, void **values) noexcept {
  return cmm_find_all ? cmm_find_all(map, keys, count, values) : find_all_singly(map, keys, count, values);
}

/* cmm_add_copies, through copies and cmm_add_item where the platform lacks
 * it: two allocations per entry instead of one per call, and a failure may
 * leave the entries before it stored (every caller then discards the
 * request or reports the failure). */
int add_copies_singly(cmm_map *map, const cmm_pair *pairs, size_t count) noexcept;
inline int add_copies(cmm_map *map, const cmm_pair *pairs, size_t count) noexcept {
  return cmm_add_copies ? cmm_add_copies(map, pairs, count) : add_copies_singly(map, pairs, count);
}

/* The values of count fields at once, as auth___request_get gives them
 * ("" when absent): one pass through the map. count is at most 16. Returns
 * bit i set for each fields[i] the request holds. */
inline uint32_t get_all(const auth_request *request, const uint8_t *fields, size_t count,
                        const char **values) noexcept {
  field_key keys[16];
  void *found[16] = {};  // find_all fills count of them; the compiler cannot see it
  if (count == 0) return 0;
  if (count > 16) count = 16;
  for (size_t i = 0; i < count; ++i) keys[i] = key_of(static_cast<auth_hdrfield>(fields[i]));
  find_all(request ? request->map : nullptr, keys, count, found);
  uint32_t present = 0;
  for (size_t i = 0; i < count; ++i) {
    values[i] = found[i] ? static_cast<const char *>(found[i]) : "";
    present |= found[i] ? uint32_t{1} << i : 0;
  }
  return present;
}

/* The bit of a field in a mask of fields. */
constexpr uint32_t bit(auth_hdrfield field) noexcept { return uint32_t{1} << static_cast<uint32_t>(field); }

/* The Digest fields of a request, read once and named (the parsed-request
 * record of libmicrohttpd is the model): each member is the field's value,
 * "" when absent or not read, and present holds the bit of each field read
 * that the request holds. */
struct digest_fields {
  const char *username;
  const char *realm;
  const char *nonce;
  const char *uri;
  const char *response;
  const char *algorithm;
  const char *cnonce;
  const char *opaque;
  const char *qop;
  const char *nc;
  const char *password_hash;
  const char *body_hash;
  const char *scheme;
  const char *method;
  uint32_t present = 0;
  /* Every text "" by stores of one address: default member initialisers
   * make the compiler copy a table of 14 pointers, each relocated at load. */
  digest_fields() noexcept {
    const char *const none = "";
    username = realm = nonce = uri = response = algorithm = cnonce = opaque = qop = nc = password_hash =
        body_hash = scheme = method = none;
  }
};
namespace detail {
/* The member of each field, by number; null for the fields the record does
 * not name (digest-uri, auth-param, the password, the Basic credentials). */
constexpr const char *digest_fields::*kMemberOf[AUTH_HDRFIELD_METHOD + 1] = {
    &digest_fields::username, &digest_fields::realm,     &digest_fields::nonce,  nullptr,
    &digest_fields::response, &digest_fields::algorithm, &digest_fields::cnonce, &digest_fields::opaque,
    &digest_fields::qop,      &digest_fields::nc,        nullptr,                &digest_fields::password_hash,
    &digest_fields::body_hash, nullptr,                  &digest_fields::uri,    &digest_fields::scheme,
    nullptr,                  &digest_fields::method,
};
static_assert(AUTH_HDRFIELD_METHOD == 17, "one member entry per field");
}  // namespace detail

/* The fields of a mask, in the order of their numbers, as get_all takes them
 * (a byte each: the lists are constants of the library). */
struct field_list {
  uint8_t fields[16];
  uint8_t count;
};
constexpr field_list fields_of(uint32_t want) noexcept {
  field_list list{};
  for (uint32_t f = 0; f <= AUTH_HDRFIELD_METHOD; ++f)
    if ((want >> f & 1) && detail::kMemberOf[f] && list.count < 16) list.fields[list.count++] = static_cast<uint8_t>(f);
  return list;
}

/* The fields of list, in one lookup through get_all: the code is one
 * function for every list (a size-optimised build keeps it out of line). */
inline digest_fields read_digest_fields(const auth_request *request, const field_list &list) noexcept {
  const char *values[16];
  const uint32_t found = get_all(request, list.fields, list.count, values);
  digest_fields out;
  for (size_t i = 0; i < list.count; ++i) {
    out.*detail::kMemberOf[list.fields[i]] = values[i];
    if (found >> i & 1) out.present |= uint32_t{1} << list.fields[i];
  }
  return out;
}

/* The fields of Want (a mask of bit()s of the fields named above), in one
 * lookup through get_all; which fields and members is settled at compile
 * time. */
template <uint32_t Want>
inline digest_fields read_digest_fields(const auth_request *request) noexcept {
  static constexpr field_list kList = fields_of(Want);
  return read_digest_fields(request, kList);
}

/* Stores a copy of the first n bytes of value (no NUL among them) under
 * field, kept inside the map's entry: one allocation, where
 * auth___request_set makes two. 1 when stored, 0 otherwise. */
int store(auth_request *request, auth_hdrfield field, const char *value, size_t n) noexcept;
inline int store(auth_request *request, auth_hdrfield field, const char *value) noexcept {
  return value ? store(request, field, value, strlen(value)) : 0;
}
/* store, except that a value of n bytes already held under field (held:
 * what a lookup of field gave) is overwritten where it stands. A
 * platform's map may keep every entry that a later add overrides, and a
 * value stored anew on each answer (the count, the body's hash) would then
 * grow a long-lived client's request by an entry every time. */
int store_over(auth_request *request, auth_hdrfield field, const char *held, const char *value, size_t n) noexcept;
/* store for count fields (at most 8) in this order, in one allocation:
 * all of them or, on failure (0), none (on a platform without batched
 * stores, some of them; see add_copies). */
int store_all(auth_request *request, const auth_hdrfield *fields, const char *const *values, size_t count) noexcept;

}  // namespace zelauth_internal

#endif /* ZELAUTH_ENGINE_FIELDS_H */
