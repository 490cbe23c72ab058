// UDP datagrams on POSIX sockets: the only file that includes the socket
// headers. Sockets are non-blocking; a receive with nothing pending returns
// -1 and leaves no error name.
#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// Each failing call overwrites this; net_error_take hands it out once and empties it.
char g_error[NET_ERROR_NAME_SIZE]; // last error name, "" when none

struct ErrnoName {
    int code;
    const char *name;
};

const ErrnoName ERRNO_NAMES[] = {
    {ECONNREFUSED, "ECONNREFUSED"}, {ECONNRESET, "ECONNRESET"},     {EHOSTUNREACH, "EHOSTUNREACH"},
    {ENETUNREACH, "ENETUNREACH"},   {EADDRINUSE, "EADDRINUSE"},     {EADDRNOTAVAIL, "EADDRNOTAVAIL"},
    {EACCES, "EACCES"},             {EMSGSIZE, "EMSGSIZE"},         {ENOBUFS, "ENOBUFS"},
    {EBADF, "EBADF"},               {EINVAL, "EINVAL"},             {EMFILE, "EMFILE"},
    {ENFILE, "ENFILE"},             {ENOMEM, "ENOMEM"},             {EPERM, "EPERM"},
    {ENETDOWN, "ENETDOWN"},         {EAFNOSUPPORT, "EAFNOSUPPORT"}, {ENOTSOCK, "ENOTSOCK"},
};

// A would-block or interrupted call on the non-blocking socket leaves the name untouched; a listed
// code is stored by its symbolic name, any other as its decimal number, cut to fit the buffer.
void error_set(int code) {
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return;
    for (const ErrnoName &e : ERRNO_NAMES)
        if (e.code == code) {
            snprintf(g_error, sizeof g_error, "%s", e.name);
            return;
        }
    snprintf(g_error, sizeof g_error, "%d", code);
}

// NetAddress keeps ip and port in host byte order; the socket address needs network order, and
// zeroing first clears the unused padding.
sockaddr_in to_sockaddr(const NetAddress &a) {
    sockaddr_in s;
    memset(&s, 0, sizeof s);
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.ip);
    s.sin_port = htons(a.port);
    return s;
}

} // namespace

// Accepts "host" or "host:port", splitting at the last colon: "box:5000" gives host "box", port
// 5000; "box:" and "box:50x" fail. Text beyond 255 characters is cut off.
bool net_resolve(const char *text, int default_port, NetAddress &out) {
    if (!text || !text[0]) return false;
    char host[256];
    snprintf(host, sizeof host, "%s", text);
    long port = default_port;
    char *colon = strrchr(host, ':');
    if (colon) {
        *colon = 0;
        char *end = nullptr;
        port = strtol(colon + 1, &end, 10);
        if (end == colon + 1 || *end) return false;
    }
    // Rejects a port outside 1..65535 and an empty host, as in ":5000".
    if (port < 1 || port > 65535 || !host[0]) return false;
    in_addr a;
    // A dotted IPv4 address is taken as it stands; anything else goes to a name lookup, which may
    // wait on the network, and only its first IPv4 result is used.
    if (inet_pton(AF_INET, host, &a) != 1) {
        addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *res = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
        a = ((sockaddr_in *)res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    out.ip = ntohl(a.s_addr);
    out.port = (uint16_t)port;
    return true;
}

// Returns the descriptor, or -1 with the error name set; each failure closes the socket it made.
// Without bind_to the system picks the local port.
int net_open(const NetAddress *bind_to) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        error_set(errno);
        return -1;
    }
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        error_set(errno);
        close(s);
        return -1;
    }
    if (bind_to) {
        sockaddr_in a = to_sockaddr(*bind_to);
        if (bind(s, (sockaddr *)&a, sizeof a) != 0) {
            error_set(errno);
            close(s);
            return -1;
        }
    }
    return s;
}

// Returns the bytes sent, or -1; a full send buffer also gives -1 but leaves no error name.
int net_send(int sock, const NetAddress &to, const void *data, int size) {
    sockaddr_in a = to_sockaddr(to);
    ssize_t n = sendto(sock, data, (size_t)size, 0, (sockaddr *)&a, sizeof a);
    if (n < 0) {
        error_set(errno);
        return -1;
    }
    return (int)n;
}

int net_receive(int sock, void *buf, int size, NetAddress *from) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    memset(&a, 0, sizeof a);
    // With MSG_TRUNC Linux reports a datagram's whole length even when it was longer than the
    // buffer.
    ssize_t n = recvfrom(sock, buf, (size_t)size, MSG_TRUNC, (sockaddr *)&a, &len);
    if (n < 0) {
        error_set(errno);
        return -1;
    }
    if (from) {
        from->ip = ntohl(a.sin_addr.s_addr);
        from->port = ntohs(a.sin_port);
    }
    // A longer datagram was cut to the buffer: its kept bytes are what counts.
    return n > size ? size : (int)n;
}

void net_close(int sock) {
    if (sock >= 0) close(sock);
}

// The returned text stays valid only until the next call, which overwrites it.
const char *net_error_take() {
    static char taken[NET_ERROR_NAME_SIZE];
    memcpy(taken, g_error, sizeof taken);
    g_error[0] = 0;
    return taken;
}

// Returns 0 when the socket's address cannot be read.
int net_local_port(int sock) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (getsockname(sock, (sockaddr *)&a, &len) != 0) return 0;
    return ntohs(a.sin_port);
}

// Only differences between two readings mean anything; the monotonic clock does not jump when the
// wall clock is set.
double net_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}
