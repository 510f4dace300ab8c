/* A peer for the example client: libmicrohttpd's own Digest authentication
 * (not zelauth's), protecting every path for alice:secret in realm
 * "interop" with the algorithm named on the command line (MD5 or SHA-256).
 * Usage: mhd_digest_peer ALGORITHM PORT-FILE; listens on a free loopback
 * port, writes it to PORT-FILE and serves until SIGTERM. */
#define _POSIX_C_SOURCE 200809L
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <microhttpd.h>

static enum MHD_DigestAuthAlgorithm algorithm;

static enum MHD_Result answer(void *cls, struct MHD_Connection *connection, const char *url, const char *method,
                              const char *version, const char *upload_data, size_t *upload_data_size,
                              void **state) {
  (void)cls, (void)url, (void)method, (void)version, (void)upload_data;
  if (!*state) { /* the headers only: come back for the rest */
    *state = connection;
    return MHD_YES;
  }
  if (*upload_data_size) { /* a piece of the body: taken, and not needed */
    *upload_data_size = 0;
    return MHD_YES;
  }
  char *user = MHD_digest_auth_get_username(connection);
  int verdict = user ? MHD_digest_auth_check2(connection, "interop", user, "secret", 300, algorithm) : MHD_NO;
  MHD_free(user);
  const char *text = verdict == MHD_YES ? "welcome\n" : "denied\n";
  struct MHD_Response *response =
      MHD_create_response_from_buffer(strlen(text), (void *)text, MHD_RESPMEM_PERSISTENT);
  if (!response) return MHD_NO;
  enum MHD_Result queued =
      verdict == MHD_YES
          ? MHD_queue_response(connection, MHD_HTTP_OK, response)
          : MHD_queue_auth_fail_response2(connection, "interop", "0pq", response, verdict == MHD_INVALID_NONCE,
                                          algorithm);
  MHD_destroy_response(response);
  return queued;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MD5|SHA-256 PORT-FILE\n", argv[0]);
    return 2;
  }
  algorithm = strcmp(argv[1], "SHA-256") == 0 ? MHD_DIGEST_ALG_SHA256 : MHD_DIGEST_ALG_MD5;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, NULL);

  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  static char random_bytes[32] = "interop peer: not a secret here";
  struct MHD_Daemon *daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD, 0, NULL, NULL, answer, NULL, MHD_OPTION_SOCK_ADDR, &address,
      MHD_OPTION_DIGEST_AUTH_RANDOM, sizeof random_bytes, random_bytes, MHD_OPTION_NONCE_NC_SIZE, 64,
      MHD_OPTION_END);
  if (!daemon) {
    fprintf(stderr, "%s: cannot listen\n", argv[0]);
    return 1;
  }
  const union MHD_DaemonInfo *bound = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  FILE *out = fopen(argv[2], "w");
  if (!bound || !out || fprintf(out, "%u\n", (unsigned)bound->port) < 0 || fclose(out) != 0) {
    MHD_stop_daemon(daemon);
    return 1;
  }
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  MHD_stop_daemon(daemon);
  return 0;
}
