// A loopback TCP port that nothing listens on at the moment of asking, for a server that
// a test starts on a port of its own choosing.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline unsigned free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}
