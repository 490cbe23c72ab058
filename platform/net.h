// UDP datagrams for the multiplayer client and the race server: address
// resolution, a non-blocking socket, send and receive. Implemented on POSIX
// sockets in platform/posix/ (library quarrow_sockets, linked only into the
// programs); code that must build without it reaches these functions through
// the NetIo table below, so tests can hand it a loopback in memory.
#pragma once
#include <cstdint>

constexpr int NET_DEFAULT_PORT = 19800;      // port of a race server unless told otherwise
constexpr int NET_ERROR_NAME_SIZE = 64;      // symbolic error name, terminator included

struct NetAddress {
    uint32_t ip;        // IPv4 address, host byte order (127.0.0.1 = 0x7f000001)
    uint16_t port;      // host byte order
};

// "host", "host:port" or "a.b.c.d[:port]"; default_port when none is given.
// False when the name does not resolve or the port is not 1..65535.
bool net_resolve(const char *text, int default_port, NetAddress &out);
// A non-blocking UDP socket, bound to `bind` when given (port 0: any port).
// -1 on failure (the error name says why).
int net_open(const NetAddress *bind);
// Bytes sent, or -1 with the error name set.
int net_send(int sock, const NetAddress &to, const void *data, int size);
// Length of the next pending datagram (at most `size` bytes are kept), or
// -1 when none is pending or on an error (the error name is then set).
int net_receive(int sock, void *buf, int size, NetAddress *from);
void net_close(int sock);
// The symbolic name of the last socket error ("ECONNREFUSED"), or its
// number; "" when there was none. Reading it clears it. Would-block and
// interrupted calls leave no name.
const char *net_error_take();
// The port a socket is bound to (host order), 0 when unknown.
int net_local_port(int sock);
// Wall-clock seconds from a monotonic clock, for send pacing and lag.
double net_now();

// The socket functions above as a table, for code that must build without
// the sockets: the multiplayer client session takes one, tests hand it a
// loopback in memory.
struct NetIo {
    bool (*resolve)(const char *text, int default_port, NetAddress &out);
    int (*open)(const NetAddress *bind);
    int (*send)(int sock, const NetAddress &to, const void *data, int size);
    int (*receive)(int sock, void *buf, int size, NetAddress *from);
    void (*close)(int sock);
    const char *(*error_take)();
    double (*now)();
};

// The POSIX functions as a NetIo table; defined beside them in
// platform/posix/, so only programs that link the sockets may call it.
NetIo net_socket_io();
