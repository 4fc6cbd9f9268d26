// A bare client of the program's socket for the tests: it writes one line as given and prints the reply line. Plain
// POSIX, so that it runs as any user (setpriv) and sends exactly the bytes it is given.
//   vontel_control_peer SOCKET LINE
// Exits 0 with a reply printed, 1 when the connection ended without one, 3 when it could not connect.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: vontel_control_peer SOCKET LINE\n", stderr);
        return 2;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 3;
    }
    const std::string request = std::string(argv[2]) + '\n';
    // A refused peer may be cut off before all of a long request is written; the reply is still read.
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    std::string reply;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        reply += c;
    ::close(fd);
    if (reply.empty())
        return 1;
    std::printf("%s\n", reply.c_str());
    return 0;
}
