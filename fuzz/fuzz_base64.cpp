/* Base64 under arbitrary input. The first byte picks the test:
 * even: decode the rest as text into a buffer of exactly the size that
 *       cbase64_decode_size gives, the text itself in a block of exactly
 *       its length (no terminator), so ASan sees any read or write past
 *       either end;
 * odd:  encode the rest as bytes into an exactly sized buffer, decode it
 *       back into an exactly sized buffer and compare; then the same round
 *       trip through the Basic credentials of a request. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "zelauth.h"

namespace zelfuzz_base64 {

using zelfuzz::require;

void decode_text(const uint8_t *data, size_t size) {
  char *text = static_cast<char *>(malloc(size ? size : 1));
  require(text != nullptr);
  if (size) memcpy(text, data, size);
  const size_t need = cbase64_decode_size(0, text, size);
  require(need <= size);  // never more bytes than characters
  unsigned char *out = static_cast<unsigned char *>(malloc(need ? need : 1));
  require(out != nullptr);
  const int written = cbase64_decode(0, out, need, text, size);
  require(written == -1 || (written >= 0 && static_cast<size_t>(written) <= need));
  free(out);
  free(text);
}

void round_trip(const uint8_t *data, size_t size) {
  const size_t need = cbase64_encode_size(0, size, 0, 0);
  require(need >= 1);
  char *encoded = static_cast<char *>(malloc(need));
  require(encoded != nullptr);
  const int n = cbase64_encode(0, encoded, need, data, size, 0, 0);
  require(n >= 0 && static_cast<size_t>(n) == need - 1 && strlen(encoded) == need - 1);
  require(cbase64_encode(0, encoded, need - 1, data, size, 0, 0) == -1);  // one byte short

  const size_t back = cbase64_decode_size(0, encoded, need - 1);
  require(back == size);
  unsigned char *decoded = static_cast<unsigned char *>(malloc(size ? size : 1));
  require(decoded != nullptr);
  require(cbase64_decode(0, decoded, size, encoded, need - 1) == static_cast<int>(size));
  require(size == 0 || memcmp(decoded, data, size) == 0);
  free(decoded);
  free(encoded);

  /* The Basic credentials: user name up to the first colon of the input
   * text (up to its first NUL), the rest as password. */
  const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
  const size_t colon = text.find(':');
  const std::string user = text.substr(0, colon);
  const std::string password = colon == std::string::npos ? "" : text.substr(colon + 1);
  auth_request *req = auth_create_request(auth_create_map_for_request());
  require(req != nullptr);
  require(auth___request_set(req, AUTH_HDRFIELD_USERNAME, user.c_str()) == 1);
  require(auth___request_set(req, AUTH_HDRFIELD_PASSWORD, password.c_str()) == 1);
  char *credentials = auth___calc_http_basic_response(req);
  require(credentials != nullptr);
  const size_t len = strlen(credentials);
  std::string joined(cbase64_decode_size(0, credentials, len), '\0');
  require(cbase64_decode(0, &joined[0], joined.size(), credentials, len) == static_cast<int>(joined.size()));
  require(joined == user + ":" + password);
  free(credentials);
  auth_free_request(req);
}

int one_input(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    round_trip(data + 1, size - 1);
  else
    decode_text(data + 1, size - 1);
  return 0;
}

}  // namespace zelfuzz_base64

ZELFUZZ_ENTRY(zelfuzz_base64)
