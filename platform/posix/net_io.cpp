// The POSIX socket functions as the table the client session takes.
#include "platform/net.h"

NetIo net_socket_io() {
    NetIo io = {net_resolve, net_open, net_send, net_receive, net_close, net_error_take, net_now};
    return io;
}
