#pragma once

// Real HTTPS servers on 127.0.0.1 for the HTTP client's tests and benchmark: a throw-away test
// CA made with the openssl command, nginx serving files with byte ranges, and the fault-injecting
// Python server of tests/tools. Each server runs as a child process on a free port and is stopped
// by its destructor. No dependency on GoogleTest: failures throw std::runtime_error.

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace MNetTest
{
//==================================================================================================
// Files and commands

/**
 * The temporary folder the process started with (TMPDIR, else /tmp), read before any test runs:
 * a test's scratch folder points TMPDIR at a folder of its own, which goes with the test, while
 * the servers live as long as the process.
 */
inline const std::string ProcessTemporaryFolder = [] {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && base[0] == '/' ? base : "/tmp");
}();

/**
 * The folders MakeTempFolder made, removed when the process that made them ends: they outlive
 * the tests (the servers that serve them live as long as the process), but not the process. A
 * forked child that leaves through exit() removes nothing of its parent's.
 */
class MProcessFolders
{
public:
    MProcessFolders() = default;
    MProcessFolders(const MProcessFolders&) = delete;
    MProcessFolders& operator=(const MProcessFolders&) = delete;

    ~MProcessFolders()
    {
        if (::getpid() != Maker)
            return;
        for (const std::string& folder : Folders)
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    void Add(std::string folder)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Folders.push_back(std::move(folder));
    }

private:
    const pid_t Maker = ::getpid();
    std::mutex Lock;
    std::vector<std::string> Folders;
};

/** A new private folder below the process's temporary folder, removed when the process ends. */
inline std::string MakeTempFolder(const std::string& prefix)
{
    // Made at the first folder, before the servers of that folder, so that it ends after them.
    static MProcessFolders made;
    std::string pattern = ProcessTemporaryFolder + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    made.Add(buffer.data());
    return buffer.data();
}

/** Quotes a text for /bin/sh (the test's own paths only). */
inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/** Runs a fixed shell command; throws when it fails. */
inline void Run(const std::string& command)
{
    const int status = std::system(command.c_str());
    if (status != 0)
        throw std::runtime_error("command failed (" + std::to_string(status) + "): " + command);
}

/** Runs a shell command and returns its standard output. */
inline std::string Capture(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed: " + command);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

/**
 * The connections of the requests in an nginx access log of the tests' format: the serial number
 * nginx gives each connection ($connection, the last field of each line).
 */
inline std::set<std::string> ConnectionsOf(const std::string& log)
{
    std::set<std::string> connections;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (const size_t blank = line.rfind(' '); blank != std::string::npos && blank + 1 < line.size())
            connections.insert(line.substr(blank + 1));
    return connections;
}

/**
 * The lines an nginx access log at `path` gained after it held `before`, once there are `requests`
 * of them: nginx writes a request's line after it has sent the answer, so a client can hold the
 * answer before the line is there. Waits at most 10 seconds, then gives what the log holds.
 */
inline std::string AccessLogSince(const std::string& path, const std::string& before, size_t requests)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        const std::string now = ReadText(path);
        const std::string added = now.substr(std::min(before.size(), now.size()));
        const auto lines = static_cast<size_t>(std::count(added.begin(), added.end(), '\n'));
        if (lines >= requests || std::chrono::steady_clock::now() >= deadline)
            return added;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

//==================================================================================================
// Ports and processes

/** A port on 127.0.0.1 that was free a moment ago. */
inline int FindFreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(s);
    return ntohs(address.sin_port);
}

/** True when something accepts connections on 127.0.0.1:port. */
inline bool PortAnswers(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool answered = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0)
        ::close(s);
    return answered;
}

/** The full path of a program found in PATH (the name itself when it holds a '/'). */
inline std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
    {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw std::runtime_error(name + " not found in PATH");
}

/** A child process started from an argument vector; stopped (SIGTERM, then SIGKILL) and reaped on destruction. */
class MChildProcess
{
public:
    MChildProcess() = default;
    MChildProcess(const MChildProcess&) = delete;
    MChildProcess& operator=(const MChildProcess&) = delete;
    ~MChildProcess() { Stop(); }

    /**
     * Starts the program (looked up in PATH); its standard output goes to `outputPath` (empty:
     * inherited). The child is told to end with the test program, so a crashed test leaves no
     * server behind.
     */
    void Start(const std::vector<std::string>& arguments, const std::string& outputPath)
    {
        const std::string program = FindProgram(arguments[0]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        Pid = ::fork();
        if (Pid < 0)
            throw std::runtime_error("cannot start " + arguments[0]);
        if (Pid == 0)
        {
            // Only async-signal-safe calls between fork and exec.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(127);
            if (!outputPath.empty())
            {
                const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (output < 0 || ::dup2(output, 1) < 0)
                    ::_exit(127);
                ::close(output);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }

    bool IsRunning()
    {
        if (Pid <= 0)
            return false;
        int status;
        if (::waitpid(Pid, &status, WNOHANG) == Pid)
        {
            Pid = -1;
            return false;
        }
        return true;
    }

    void Stop()
    {
        if (Pid <= 0)
            return;
        ::kill(Pid, SIGTERM);
        for (int i = 0; i < 100; ++i)
        {
            int status;
            if (::waitpid(Pid, &status, WNOHANG) == Pid)
            {
                Pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(Pid, SIGKILL);
        int status;
        ::waitpid(Pid, &status, 0);
        Pid = -1;
    }

private:
    pid_t Pid = -1;
};

/** Waits until the port answers, the child ends or ten seconds pass. */
inline void WaitForPort(MChildProcess& child, int port, const std::string& what)
{
    for (int i = 0; i < 500; ++i)
    {
        if (PortAnswers(port))
            return;
        if (!child.IsRunning())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error(what + " did not start on port " + std::to_string(port));
}

//==================================================================================================
// Certificates

/** A test CA and a server certificate for 127.0.0.1 and localhost signed by it, made with openssl. */
class MTestCertificates
{
public:
    explicit MTestCertificates(const std::string& folder)
        : CA(folder + "/ca.pem"), Certificate(folder + "/server.pem"), Key(folder + "/server.key")
    {
        const std::string caKey = folder + "/ca.key";
        const std::string request = folder + "/server.csr";
        const std::string extensions = folder + "/server.ext";
        WriteText(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                              "basicConstraints=CA:FALSE\n"
                              "keyUsage=digitalSignature,keyEncipherment\n"
                              "extendedKeyUsage=serverAuth\n");
        Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 2 -subj '/CN=Kestowe Test CA' -keyout " + Quote(caKey) +
            " -out " + Quote(CA) + " >/dev/null 2>&1");
        Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -subj '/CN=127.0.0.1' -keyout " + Quote(Key) + " -out " +
            Quote(request) + " >/dev/null 2>&1");
        Run("openssl x509 -req -sha256 -days 2 -in " + Quote(request) + " -CA " + Quote(CA) + " -CAkey " + Quote(caKey) +
            " -CAcreateserial -extfile " + Quote(extensions) + " -out " + Quote(Certificate) + " >/dev/null 2>&1");
    }

    std::string CA;
    std::string Certificate;
    std::string Key;
};

//==================================================================================================
// Servers

/** nginx over TLS serving `root` below "/files/" (byte ranges, 404), with its own prefix, logs and pid. */
class MNginxServer
{
public:
    MNginxServer(const std::string& folder, const std::string& root, const MTestCertificates& certificates)
        : Folder(folder), AccessLog(folder + "/access.log")
    {
        std::filesystem::create_directories(folder + "/temp");
        Port = FindFreePort();
        std::string config;
        // As root, nginx's workers would otherwise switch to a user that cannot read the test folders.
        if (::geteuid() == 0)
            config += "user root;\n";
        config += "worker_processes 1;\n"
                  "pid " + folder + "/nginx.pid;\n"
                  "error_log " + folder + "/error.log;\n"
                  "events { worker_connections 64; }\n"
                  "http {\n"
                  "  log_format ranges '$request \"$http_range\" $status $body_bytes_sent $connection';\n"
                  "  access_log " + AccessLog + " ranges;\n"
                  "  client_body_temp_path " + folder + "/temp/body;\n"
                  "  proxy_temp_path " + folder + "/temp/proxy;\n"
                  "  fastcgi_temp_path " + folder + "/temp/fastcgi;\n"
                  "  uwsgi_temp_path " + folder + "/temp/uwsgi;\n"
                  "  scgi_temp_path " + folder + "/temp/scgi;\n"
                  "  default_type application/octet-stream;\n"
                  "  server {\n"
                  "    listen 127.0.0.1:" + std::to_string(Port) + " ssl http2;\n"
                  "    ssl_certificate " + certificates.Certificate + ";\n"
                  "    ssl_certificate_key " + certificates.Key + ";\n"
                  "    ssl_protocols TLSv1.2 TLSv1.3;\n"
                  "    location /files/ { alias " + root + "/; }\n"
                  "    location /moved/ { rewrite ^/moved/(.*)$ /files/$1 redirect; }\n"
                  "    location = /to-plain-http { return 302 http://127.0.0.1:" + std::to_string(Port) + "/files/small.txt; }\n"
                  "  }\n"
                  "}\n";
        WriteText(folder + "/nginx.conf", config);
        Process.Start({"nginx", "-p", folder, "-e", folder + "/error.log", "-c", folder + "/nginx.conf", "-g", "daemon off;"}, "");
        WaitForPort(Process, Port, "nginx");
    }

    /** "https://127.0.0.1:<port><path>". */
    std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(Port) + path; }

    std::string Folder;
    std::string AccessLog;
    int Port = 0;

private:
    MChildProcess Process;
};

/** The fault-injecting server of tests/tools/https_fault_server.py serving `root` below "/files/". */
class MFaultServer
{
public:
    MFaultServer(const std::string& folder, const std::string& root, const MTestCertificates& certificates, const std::string& script)
        : Log(folder + "/fault.log")
    {
        const std::string output = folder + "/fault.out";
        WriteText(Log, "");
        // Debian's interpreter directly when it is there: wrappers around python3 can take a second to start.
        const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        Process.Start({python, script, "--root", root, "--cert", certificates.Certificate, "--key", certificates.Key, "--log", Log},
                      output);
        for (int i = 0; i < 500 && Port == 0; ++i)
        {
            const std::string text = ReadText(output);
            if (text.rfind("PORT ", 0) == 0 && text.find('\n') != std::string::npos)
                Port = std::stoi(text.substr(5));
            else if (!Process.IsRunning())
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (Port == 0)
            throw std::runtime_error("the fault server did not start");
        WaitForPort(Process, Port, "the fault server");
    }

    std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(Port) + path; }

    /** The request lines logged so far. */
    std::string ReadLog() const { return ReadText(Log); }

    std::string Log;
    int Port = 0;

private:
    MChildProcess Process;
};

//==================================================================================================
// Packages

/** A package file of random bytes and its ".md5" list, made with head, split and md5sum. */
struct MPackage
{
    std::string Path;
    long long Size = 0;
    std::vector<std::string> Digests;
};

/** Reads an MD5 list: size on line 2, one digest per 1 MiB block from line 4. */
inline std::vector<std::string> ReadMD5List(const std::string& path, long long& size)
{
    std::ifstream file(path);
    std::string line;
    std::vector<std::string> digests;
    size = 0;
    for (int number = 1; std::getline(file, line); ++number)
    {
        if (number == 2)
            size = std::stoll(line);
        else if (number >= 4 && !line.empty())
            digests.push_back(line);
    }
    return digests;
}

/** Writes the ".md5" list beside an existing file, made with split and md5sum; returns its digests. */
inline std::vector<std::string> MakeMD5List(const std::string& path)
{
    const std::string parts = MakeTempFolder("kestowe-split-");
    const std::string list = path + ".md5";
    Run("cd " + Quote(parts) + " && split -b 1048576 -a 5 -d " + Quote(path) + " part. && { echo MD5LIST; stat -c %s " + Quote(path) +
        "; echo BLOCKS 1048576; for f in part.*; do md5sum \"$f\" | cut -d' ' -f1; done; } > " + Quote(list));
    std::filesystem::remove_all(parts);
    long long listed = 0;
    std::vector<std::string> digests = ReadMD5List(list, listed);
    if (listed != static_cast<long long>(std::filesystem::file_size(path)))
        throw std::runtime_error("the MD5 list of " + path + " has the wrong size");
    return digests;
}

inline MPackage MakePackage(const std::string& folder, const std::string& name, long long size)
{
    MPackage package;
    package.Path = folder + "/" + name;
    package.Size = size;
    Run("head -c " + std::to_string(size) + " /dev/urandom > " + Quote(package.Path));
    package.Digests = MakeMD5List(package.Path);
    return package;
}
} // namespace MNetTest
