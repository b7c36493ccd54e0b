/* A TLS 1.2 front for a plain SMTP server on loopback that renegotiates in the middle of
 * the DATA exchange, presenting a second certificate in the new handshake.
 *
 *   renegotiating_tls_relay CERT KEY NEW_CERT NEW_KEY BACKEND_PORT WHEN
 *
 * Prints its port, then serves one connection after the other: TLS from the first byte
 * with CERT, the plain bytes relayed to 127.0.0.1:BACKEND_PORT and back. WHEN "data": the
 * renegotiation (a full one, with NEW_CERT) is asked for as the client's DATA command
 * passes (before the server's 354 reply reaches the client); "body": a resumed one as the
 * first bytes of the message pass (a full one there ends the relayed connection; not
 * understood yet). Python's ssl
 * module cannot renegotiate, hence this small program. Each connection lasts at most 60 s.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int Listen(void) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (s < 0 || bind(s, (struct sockaddr*)&a, sizeof a) != 0 || listen(s, 4) != 0 ||
      getsockname(s, (struct sockaddr*)&a, &n) != 0)
    exit(2);
  printf("%d\n", ntohs(a.sin_port));
  fflush(stdout);
  return s;
}

static int ConnectBackend(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || connect(s, (struct sockaddr*)&a, sizeof a) != 0) return -1;
  return s;
}

/* Sends the request for a new handshake, in which the new certificate is presented. */
static int AskRenegotiation(SSL* ssl, const char* newCert, const char* newKey, int full) {
  /* A full handshake sends the new certificate; a resumed one sends none. */
  if (full) SSL_set_options(ssl, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  if (SSL_use_certificate_chain_file(ssl, newCert) != 1 || SSL_use_PrivateKey_file(ssl, newKey, SSL_FILETYPE_PEM) != 1 ||
      SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1)
    return 0;
  fprintf(stderr, "renegotiation asked for\n");
  return 1;
}

/* Relays one connection; renegotiates once when the trigger passes from the client. */
static void Serve(SSL* ssl, int client, int backend, const char* newCert, const char* newKey, const char* when) {
  const time_t end = time(NULL) + 60;
  char tail[6] = {0};
  int afterData = 0, renegotiated = 0;
  while (time(NULL) < end) {
    struct pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
    if (SSL_pending(ssl) == 0 && poll(fds, 2, 1000) <= 0) continue;
    if (SSL_pending(ssl) > 0 || (fds[0].revents & (POLLIN | POLLHUP))) {
      char buffer[16384];
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) {
        const int kind = SSL_get_error(ssl, got);
        if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) continue;
        return;
      }
      int pos = 0;
      if (!renegotiated && afterData && strcmp(when, "body") == 0) {
        /* Some of the message first, then the request. */
        pos = got > 64 ? 64 : got;
        if (send(backend, buffer, (size_t)pos, MSG_NOSIGNAL) != pos) return;
      }
      if (!renegotiated && afterData && strcmp(when, "body") == 0) {
        if (!AskRenegotiation(ssl, newCert, newKey, 0)) return;
        renegotiated = 1;
      }
      /* The DATA command: the last six bytes seen are it. */
      for (int i = 0; i < got && !afterData; ++i) {
        memmove(tail, tail + 1, sizeof tail - 1);
        tail[sizeof tail - 1] = buffer[i];
        if (strncasecmp(tail, "DATA\r\n", sizeof tail) == 0) {
          afterData = 1;
          if (strcmp(when, "data") == 0 && !AskRenegotiation(ssl, newCert, newKey, 1)) return;
          renegotiated = strcmp(when, "data") == 0;
        }
      }
      if (got > pos && send(backend, buffer + pos, (size_t)(got - pos), MSG_NOSIGNAL) != got - pos) return;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[16384];
      const ssize_t got = recv(backend, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      if (SSL_write(ssl, buffer, (int)got) != (int)got) return;
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: %s CERT KEY NEW_CERT NEW_KEY BACKEND_PORT data|body\n", argv[0]);
    return 2;
  }
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == NULL || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(context, argv[1]) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, argv[2], SSL_FILETYPE_PEM) != 1)
    return 2;
  const int listener = Listen();
  for (;;) {
    const int client = accept(listener, NULL, NULL);
    if (client < 0) continue;
    const int backend = ConnectBackend(atoi(argv[5]));
    SSL* ssl = SSL_new(context);
    struct timeval limit = {60, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (backend >= 0 && ssl != NULL && SSL_set_fd(ssl, client) == 1 && SSL_accept(ssl) == 1)
      Serve(ssl, client, backend, argv[3], argv[4], argv[6]);
    if (ssl != NULL) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ERR_clear_error();
    if (backend >= 0) close(backend);
    close(client);
  }
}
