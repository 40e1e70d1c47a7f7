#pragma once

// What a started program holds open: a shell script for the tests of whatever starts programs,
// and a descriptor the test itself holds open for it not to inherit.

#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

/**
 * The body of a /bin/sh script (after its "#!" line) that writes to the file named `output` the
 * numbers of the descriptors it was started with, blank-separated: every entry of its
 * /proc/self/fd but the one its shell reads the script from (the shell's own, which it does not
 * hand on), and not the one the listing itself used, which is closed by the time it is looked at.
 * Nothing else is opened while the list is made: its output file is opened at the end.
 */
inline std::string DescriptorsProbeScript(const std::string& output)
{
    return "found=\n"
           "for entry in /proc/$$/fd/*; do\n"
           "  if [ -e \"$entry\" ] && ! [ \"$entry\" -ef \"$0\" ]; then found=\"$found${entry##*/} \"; fi\n"
           "done\n"
           "printf '%s' \"$found\" > '" +
           output + "'\n";
}

/** Whether the probe's list (DescriptorsProbeScript) names a descriptor beyond the standard three. */
inline bool NamesMoreThanTheStandardThree(const std::string& list)
{
    std::istringstream words(list);
    for (int number = 0; words >> number;)
        if (number > STDERR_FILENO)
            return true;
    return false;
}

/**
 * Descriptors that the test holds open without close-on-exec while it starts a program, as a
 * process's connections and files may be: a socket (as a connection to a server is) and a file.
 */
class MInheritableDescriptors
{
public:
    MInheritableDescriptors() : Socket(::socket(AF_INET, SOCK_STREAM, 0)), File(::open("/proc/self/stat", O_RDONLY)) {}
    ~MInheritableDescriptors()
    {
        if (Socket >= 0)
            ::close(Socket);
        if (File >= 0)
            ::close(File);
    }
    MInheritableDescriptors(const MInheritableDescriptors&) = delete;
    MInheritableDescriptors& operator=(const MInheritableDescriptors&) = delete;

    bool IsOpen() const { return Socket > STDERR_FILENO && File > STDERR_FILENO; }

private:
    int Socket;
    int File;
};
