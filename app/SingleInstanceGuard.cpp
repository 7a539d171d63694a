/*
 * Decides by a file lock which process is the running one, and passes the command line of each
 * other launch to it over a local socket. acquire alternates between trying the lock and trying
 * handOver until one succeeds or the time is up. The winner calls listen, which starts a thread
 * running serve; that thread answers what handOver sends and invokes the callback. The thread
 * shares the descriptors and the callback with the object, so release wakes and joins it before
 * changing either.
 */
#include "app/SingleInstanceGuard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavro::app
{
namespace
{
// A command line longer than this is cut; no real one comes close.
constexpr size_t maxMessageBytes = 65536;
// Limits each wait for more data, not the whole message; handOver also uses it as the shortest
// wait for a reply.
constexpr int readTimeoutMs = 2000;

juce::String systemError (const juce::String& what)
{
    return what + ": " + juce::String (std::strerror (errno));
}

bool makeAddress (const juce::String& path, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    const auto* bytes = path.toRawUTF8();
    const auto length = std::strlen (bytes);

    // The length is in UTF-8 bytes and must leave room for the terminating zero that the memset
    // put there. socketPathFor relies on this result to learn whether a path fits.
    if (length == 0 || length >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, bytes, length);
    return true;
}

// Waits for the descriptor to become readable; false on time-out or error.
bool waitReadable (int fd, int timeoutMs)
{
    pollfd entry { fd, POLLIN, 0 };

    for (;;)
    {
        const int ready = ::poll (&entry, 1, timeoutMs);

        if (ready < 0 && errno == EINTR)
            continue;

        // poll also reports a hang-up or an error as ready; the recv that follows then finds out
        // which it was.
        return ready > 0;
    }
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // MSG_NOSIGNAL turns a vanished reader into an error return instead of a SIGPIPE. send may
        // take only part of the data, so the loop goes on from where it stopped.
        const auto written = ::send (fd, data, size, MSG_NOSIGNAL);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        data += written;
        size -= (size_t) written;
    }

    return true;
}

// The sender marks the end by shutting down its writing side, which makes recv return 0. A
// time-out or error also ends the reading, and whatever has arrived by then is returned.
std::string readUntilClosed (int fd, size_t limit)
{
    std::string received;
    char buffer[4096];

    while (received.size() < limit && waitReadable (fd, readTimeoutMs))
    {
        const auto count = ::recv (fd, buffer, sizeof (buffer), 0);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        received.append (buffer, (size_t) count);
    }

    // The last chunk can overshoot: 65535 bytes plus a full buffer of 4096 make 69631, cut back to
    // 65536.
    if (received.size() > limit)
        received.resize (limit);

    return received;
}

void closeQuietly (int& fd)
{
    if (fd >= 0)
        ::close (fd);

    // -1 means no descriptor, so closing twice does nothing.
    fd = -1;
}
} // namespace

SingleInstanceGuard::~SingleInstanceGuard()
{
    release();
}

juce::String SingleInstanceGuard::socketPathFor (const juce::File& folder)
{
    const auto inFolder = folder.getChildFile ("tavro.sock").getFullPathName();
    sockaddr_un address;

    if (makeAddress (inFolder, address))
        return inFolder;

    // FNV-1a: stable across runs and builds, so every launch finds the same name.
    std::uint64_t hash = 1469598103934665603ULL;

    for (const auto* p = folder.getFullPathName().toRawUTF8(); *p != 0; ++p)
    {
        hash ^= (unsigned char) *p;
        hash *= 1099511628211ULL;
    }

    // The user id keeps two users apart in the shared folder, and the hash keeps their data
    // folders apart.
    return "/tmp/tavro-" + juce::String ((int) ::getuid()) + "-" + juce::String::toHexString ((juce::int64) hash) + ".sock";
}

SingleInstanceGuard::Outcome SingleInstanceGuard::acquire (const juce::File& folder, const juce::String& commandLine,
                                                           HandoverCallback onHandover, int answerTimeoutMs)
{
    // The old listening thread may be calling handover, so it has to be joined before the callback
    // is replaced.
    release();
    error.clear();
    handover = std::move (onHandover);

    if (! folder.isDirectory())
    {
        if (! folder.createDirectory())
        {
            error = "cannot create " + folder.getFullPathName();
            return Outcome::failed;
        }

        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    }

    const auto lockPath = folder.getChildFile ("tavro.lock").getFullPathName();
    // Close-on-exec: a program started by the player (a file manager) must not
    // inherit the lock and keep it after the player ends.
    lockFd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (lockFd < 0)
    {
        error = systemError ("cannot open " + lockPath);
        return Outcome::failed;
    }

    const auto socketPath = socketPathFor (folder);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, answerTimeoutMs);

    for (;;)
    {
        if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
        {
            // The lock alone makes this process the primary. A failed listen only leaves a text in
            // error, which the caller can report while the player runs on.
            if (! listen (socketPath))
                error = systemError ("cannot listen on " + socketPath);

            return Outcome::primary;
        }

        // EWOULDBLOCK means another process holds the lock and EINTR that the try was interrupted;
        // both go on to the handover and perhaps another round.
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            error = systemError ("cannot lock " + lockPath);
            closeQuietly (lockFd);
            return Outcome::failed;
        }

        // The running instance may still be between taking the lock and
        // listening, or may be quitting: keep trying both until the deadline.
        if (handOver (socketPath, commandLine, answerTimeoutMs))
        {
            closeQuietly (lockFd);
            return Outcome::handedOver;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
            break;

        juce::Thread::sleep (50);
    }

    error = "another instance holds " + lockPath + " but did not answer on " + socketPath;
    closeQuietly (lockFd);
    return Outcome::failed;
}

bool SingleInstanceGuard::listen (const juce::String& socketPath)
{
    sockaddr_un address;

    if (! makeAddress (socketPath, address))
        return false;

    // Holding the lock means any socket file here is a dead instance's.
    ::unlink (address.sun_path);

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listenFd < 0)
        return false;

    // bind creates the socket file under the current umask, so this one leaves access to the owner
    // only. The mask belongs to the whole process and is put back at once.
    const auto oldMask = ::umask (0077);
    const bool bound = ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (oldMask);

    if (! bound || ::listen (listenFd, 8) != 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        // The clean-up calls may change errno, which acquire turns into its message afterwards.
        const auto saved = errno;

        if (bound)
            ::unlink (address.sun_path);

        closeQuietly (listenFd);
        closeQuietly (wakePipe[0]);
        closeQuietly (wakePipe[1]);
        errno = saved;
        return false;
    }

    listeningPath = socketPath;
    // Started last, when the descriptors that serve polls are ready.
    listener = std::thread ([this] { serve(); });
    return true;
}

void SingleInstanceGuard::serve()
{
    juce::Thread::setCurrentThreadName ("Tavro instance");

    for (;;)
    {
        pollfd entries[2] { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };

        if (::poll (entries, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        // Checked before the socket, so a stop request wins over a launch that is waiting to
        // connect.
        if (entries[1].revents != 0)
            return;

        if ((entries[0].revents & POLLIN) == 0)
            continue;

        int connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection < 0)
            continue;

        const auto message = readUntilClosed (connection, maxMessageBytes);
        const char reply[] = "ok\n";
        // The reply goes out before the callback runs, so the other launch need not wait for it.
        // An empty message is passed on too, since a launch without arguments sends no bytes.
        writeAll (connection, reply, sizeof (reply) - 1);
        closeQuietly (connection);

        if (handover)
            handover (juce::String::fromUTF8 (message.data(), (int) message.size()));
    }
}

bool SingleInstanceGuard::handOver (const juce::String& socketPath, const juce::String& commandLine, int answerTimeoutMs)
{
    sockaddr_un address;

    if (! makeAddress (socketPath, address))
        return false;

    int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return false;

    bool answered = false;

    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        const auto* bytes = commandLine.toRawUTF8();

        // Shutting down only the writing side tells serve that the message is complete and leaves
        // the connection open for the reply. Any failure here returns false, which acquire takes
        // as a reason to try again.
        if (writeAll (fd, bytes, std::strlen (bytes)) && ::shutdown (fd, SHUT_WR) == 0
            && waitReadable (fd, juce::jmax (readTimeoutMs, answerTimeoutMs)))
        {
            char reply[8] = {};
            answered = ::recv (fd, reply, sizeof (reply), 0) > 0 && reply[0] == 'o';
        }
    }

    closeQuietly (fd);
    return answered;
}

void SingleInstanceGuard::release()
{
    // The byte in the pipe ends the endless poll in serve. The join then waits for a message still
    // being handled, and only after it may the descriptors be closed.
    if (listener.joinable())
    {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
        listener.join();
    }

    // listenFd is open only if this object bound the socket file, so a launch that lost the lock
    // never deletes the running instance's file.
    if (listenFd >= 0)
    {
        // Remove the socket file before giving up the lock, so it never
        // removes the file of an instance that starts right after.
        ::unlink (listeningPath.toRawUTF8());
        closeQuietly (listenFd);
    }

    closeQuietly (wakePipe[0]);
    closeQuietly (wakePipe[1]);
    closeQuietly (lockFd);
    listeningPath.clear();
}

} // namespace tavro::app
