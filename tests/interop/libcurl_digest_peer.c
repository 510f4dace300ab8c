/* A peer for the example server: libcurl's own Digest code (not zelauth's),
 * one easy handle sending COUNT GETs of URL?i=N for alice:secret, so that
 * libcurl keeps the server's nonce between its transfers. Prints one status
 * code a line. Usage: libcurl_digest_peer digest|digest-ie URL COUNT. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <curl/curl.h>

static size_t discard(char *data, size_t size, size_t count, void *user) {
  (void)data, (void)user;
  return size * count;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s digest|digest-ie URL COUNT\n", argv[0]);
    return 2;
  }
  const unsigned long scheme = strcmp(argv[1], "digest-ie") == 0 ? CURLAUTH_DIGEST_IE : CURLAUTH_DIGEST;
  const int count = atoi(argv[3]);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 3;
  CURL *handle = curl_easy_init();
  if (!handle) return 3;
  curl_easy_setopt(handle, CURLOPT_HTTPAUTH, scheme);
  curl_easy_setopt(handle, CURLOPT_USERPWD, "alice:secret");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
  int status = 0;
  for (int i = 1; i <= count; ++i) {
    char url[1024];
    snprintf(url, sizeof url, "%s?i=%d", argv[2], i);
    curl_easy_setopt(handle, CURLOPT_URL, url);
    long code = 0;
    if (curl_easy_perform(handle) != CURLE_OK) status = 3;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    printf("%ld\n", code);
  }
  curl_easy_cleanup(handle);
  curl_global_cleanup();
  return status;
}
