/* The RFC 7616 examples (sections 3.9.1 and 3.9.2) and the helpers of the
 * tests that run Digest exchanges through both ends: the client's answer
 * to a list of challenges, and a directive read back from an answer. */
#ifndef ZELTEST_RFC7616_H
#define ZELTEST_RFC7616_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "zelauth.h"

namespace rfc7616 {

/* Section 3.9.1. */
constexpr char kRealm[] = "http-auth@example.org";
constexpr char kNonce[] = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
constexpr char kOpaque[] = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
constexpr char kCnonce[] = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
constexpr char kUser[] = "Mufasa";
constexpr char kPassword[] = "Circle of Life";  // lower-case "of": erratum 4495
constexpr char kUri[] = "/dir/index.html";

/* Section 3.9.2. The RFC prints a userhash and a response that do not
 * follow from its inputs (erratum 4897 reports the example); the values
 * here were computed from the inputs with Python's hashlib (OpenSSL). */
constexpr char kRealm2[] = "api@example.org";
constexpr char kNonce2[] = "5TsQWLVdgBdmrQ0XsxbDODV+57QdFR34I9HAbC/RVvkK";
constexpr char kOpaque2[] = "HRPCssKJSGjCrkzDg8OhwpzCiGPChXYjwrI2QmXDnsOS";
constexpr char kCnonce2[] = "NTg6RKcb9boFIAS3KrFK9BGeh+iDa/sm6jUMp2wds69v";
constexpr char kUser2[] = "J\xC3\xA4s\xC3\xB8n Doe";
constexpr char kPassword2[] = "Secret, or not?";
constexpr char kUri2[] = "/doe.json";
constexpr char kUserhash2[] = "793263caabb707a56211940d90411ea4a575adeccb7e360aeb624ed06ece9b0b";
constexpr char kResponse2[] = "3798d4131c277846293534c3edc11bd8a5e4cdcbff78b05db9d95eeb1cec68a5";

inline std::string take(char *text) {
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}

inline void set_list(stringlist **list, const std::vector<const char *> &names) {
  stringlist_free(list);
  for (const char *n : names) ASSERT_EQ(stringlist_append_string(list, n), 0);
}

/* The client's answer, as user with password, to challenges on method uri:
 * the request's algorithm into *chosen when asked, the body hashed where
 * the answer needs it. "" after a failed step. */
inline std::string client_answer(auth_config *client, const char *method, const char *uri, const char *const *challenges,
                          size_t count, const char *user, const char *password, std::string *chosen = nullptr,
                          const char *body = nullptr) {
  auth_request *r = nullptr;
  EXPECT_EQ(auth_parse_from_challenges(client, method, uri, challenges, count, nullptr, &r), AUTH_OK);
  if (!r) return "";
  if (chosen) *chosen = auth_request_get_algorithm(r);
  EXPECT_EQ(auth_request_set_credentials(r, user, password), AUTH_OK);
  if (body && auth_body_hash_needed(r)) {
    EXPECT_EQ(auth_set_body_hash(r, body, strlen(body)), AUTH_OK);
  }
  char *out = nullptr;
  EXPECT_EQ(auth_create_response(r, &out), AUTH_OK);
  auth_free_request(r);
  return out ? take(out) : "";
}

/* client_answer to server's challenges for client id. */
inline std::string answer_to(auth_config *server, int32_t id, auth_config *client, const char *method, const char *uri,
                      const char *user, const char *password, std::string *chosen = nullptr,
                      const char *body = nullptr) {
  char **list = nullptr;
  size_t count = 0;
  EXPECT_EQ(auth_create_challenges(server, id, nullptr, &list, &count), AUTH_OK);
  if (!list) return "";
  const std::string value = client_answer(client, method, uri, list, count, user, password, chosen, body);
  auth_free_challenges(list);
  return value;
}

/* The value of directive name in an Authorization value, unquoted. */
inline std::string directive(const std::string &header, const std::string &name) {
  for (size_t at = header.find(' '); at != std::string::npos; at = header.find(',', at + 1)) {
    const size_t b = at + 1;
    if (header.compare(b, name.size() + 1, name + "=") != 0) continue;
    size_t v = b + name.size() + 1;
    if (header[v] == '"') return header.substr(v + 1, header.find('"', v + 1) - v - 1);
    return header.substr(v, header.find(',', v) - v);
  }
  return "(absent)";
}

}  // namespace rfc7616

#endif
