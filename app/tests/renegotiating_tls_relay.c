/* A TLS 1.2 front for a plain SMTP server on loopback that renegotiates in the middle of
 * the DATA exchange, presenting a second certificate in the new handshake.
 *
 *   renegotiating_tls_relay CERT KEY NEW_CERT NEW_KEY BACKEND_PORT WHEN
 *
 * Prints its port, then serves one connection after the other: TLS from the first byte
 * with CERT, the plain bytes relayed to 127.0.0.1:BACKEND_PORT and back. WHEN "data": the
 * renegotiation (a full one, with NEW_CERT) is asked for as the client's DATA command
 * passes (before the server's 354 reply reaches the client); "body": a resumed one as the
 * first bytes of the message pass. Python's ssl
 * module cannot renegotiate, hence this small program. Each connection lasts at most 60 s.
 */
#include <arpa/inet.h>
#include <fcntl.h>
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

/* Asks for a new handshake in which the new certificate is presented. The request goes
 * out now or with the next read or write of the session (the socket does not block). */
static int AskRenegotiation(SSL* ssl, const char* newCert, const char* newKey, int full) {
  /* A full handshake sends the new certificate; a resumed one sends none. */
  if (full) SSL_set_options(ssl, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  if (SSL_use_certificate_chain_file(ssl, newCert) != 1 || SSL_use_PrivateKey_file(ssl, newKey, SSL_FILETYPE_PEM) != 1 ||
      SSL_renegotiate(ssl) != 1)
    return 0;
  const int done = SSL_do_handshake(ssl);
  if (done != 1) {
    const int kind = SSL_get_error(ssl, done);
    if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) return 0;
  }
  fprintf(stderr, "renegotiation asked for\n");
  return 1;
}

/* One connection's state. The client's socket does not block: every TLS call either moves
 * on or says what it waits for, and one poll waits for all of it. A blocking read across
 * the renegotiation would wait for client data while the backend's reply, the one thing
 * the client waits for, stays unrelayed. */
struct TRelay {
  SSL* ssl;
  int backend;
  const char *newCert, *newKey, *when;
  char tail[6];  /* the last bytes seen from the client, to spot its DATA command */
  int afterData, renegotiated;
  char out[16384]; /* the backend's bytes not yet taken by SSL_write */
  int outStart, outEnd;
  int wantsWrite; /* the last TLS call waits for room on the client's socket */
};

/* What a TLS call that gave result (0 or less) means: 1 to wait and go on, 0 to end. */
static int Retry(struct TRelay* relay, int result) {
  const int kind = SSL_get_error(relay->ssl, result);
  if (kind == SSL_ERROR_WANT_WRITE) relay->wantsWrite = 1;
  return kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE;
}

/* Hands the client's bytes to the backend; asks for the renegotiation when its trigger
 * passes: the client's DATA command ("data"), or 64 bytes into the message ("body"). */
static int FromClient(struct TRelay* relay, const char* buffer, int got) {
  int pos = 0;
  if (!relay->renegotiated && relay->afterData && strcmp(relay->when, "body") == 0) {
    /* Some of the message first, then the request. */
    pos = got > 64 ? 64 : got;
    if (send(relay->backend, buffer, (size_t)pos, MSG_NOSIGNAL) != pos) return 0;
    if (!AskRenegotiation(relay->ssl, relay->newCert, relay->newKey, 0)) return 0;
    relay->renegotiated = 1;
  }
  for (int i = 0; i < got && !relay->afterData; ++i) {
    memmove(relay->tail, relay->tail + 1, sizeof relay->tail - 1);
    relay->tail[sizeof relay->tail - 1] = buffer[i];
    if (strncasecmp(relay->tail, "DATA\r\n", sizeof relay->tail) == 0) {
      relay->afterData = 1;
      if (strcmp(relay->when, "data") == 0) {
        if (!AskRenegotiation(relay->ssl, relay->newCert, relay->newKey, 1)) return 0;
        relay->renegotiated = 1;
      }
    }
  }
  return got == pos || send(relay->backend, buffer + pos, (size_t)(got - pos), MSG_NOSIGNAL) == got - pos;
}

/* Reads the client until the session waits; 0 when the client's side ended. */
static int ReadClient(struct TRelay* relay) {
  for (;;) {
    char buffer[16384];
    const int got = SSL_read(relay->ssl, buffer, sizeof buffer);
    if (got <= 0) return Retry(relay, got);
    if (!FromClient(relay, buffer, got)) return 0;
  }
}

/* Writes what the backend sent until it is out or the session waits; 0 on a failure. */
static int WriteClient(struct TRelay* relay) {
  while (relay->outStart < relay->outEnd) {
    const int sent = SSL_write(relay->ssl, relay->out + relay->outStart, relay->outEnd - relay->outStart);
    if (sent <= 0) return Retry(relay, sent);
    relay->outStart += sent;
  }
  return 1;
}

/* Relays one connection until either side ends or 60 s have passed. The backend is read
 * only when its last bytes are out, so nothing is held back in two places. */
static void Serve(SSL* ssl, int client, int backend, const char* newCert, const char* newKey, const char* when) {
  struct TRelay relay = {.ssl = ssl, .backend = backend, .newCert = newCert, .newKey = newKey, .when = when};
  const time_t end = time(NULL) + 60;
  while (time(NULL) < end) {
    relay.wantsWrite = 0;
    if (!ReadClient(&relay) || !WriteClient(&relay)) return;
    const int idle = relay.outStart == relay.outEnd;
    struct pollfd fds[2] = {{client, (short)(POLLIN | (relay.wantsWrite ? POLLOUT : 0)), 0},
                            {backend, idle ? POLLIN : 0, 0}};
    if (SSL_pending(ssl) > 0 || poll(fds, 2, 1000) <= 0) continue;
    if (idle && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = recv(backend, relay.out, sizeof relay.out, 0);
      if (got <= 0) return;
      relay.outStart = 0;
      relay.outEnd = (int)got;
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
    /* The first handshake blocks (bounded by the receive limit); the relay then does not. */
    struct timeval limit = {60, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (backend >= 0 && ssl != NULL && SSL_set_fd(ssl, client) == 1 && SSL_accept(ssl) == 1 &&
        fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK) == 0)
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
