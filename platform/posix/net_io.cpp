// The POSIX socket functions as the client session's table.
#include "net/client.h"

NetIo net_socket_io() {
    NetIo io = {net_resolve, net_open, net_send, net_receive, net_close, net_error_take, net_now};
    return io;
}
