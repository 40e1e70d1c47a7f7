#pragma once

// The servers, certificates and packages shared by every network test of one run: started on
// first use, stopped and deleted when the test program ends.

#include "../common/MScratchFolder.h"
#include "MNetTestServers.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace MNetTest
{
/** One test CA, nginx and the fault server over one folder of served files ("/files/"). */
class MEnvironment
{
public:
    MEnvironment()
        : Folder(MakeTempFolder("kestowe-net-")), Files(Folder + "/files")
    {
        std::filesystem::create_directories(Files);
        Certificates = std::make_unique<MTestCertificates>(Folder);
        WriteText(Files + "/lines.txt", "a\r\nb");
        WriteText(Files + "/bytes.bin", std::string("ab\xE9\0cd", 6));
    }

    ~MEnvironment()
    {
        FaultServer.reset();
        NginxServer.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    /** nginx, started on first use (every test runs in a process of its own under ctest). */
    MNginxServer& Nginx()
    {
        const std::lock_guard<std::mutex> locker(Lock);
        if (!NginxServer)
            NginxServer = std::make_unique<MNginxServer>(Folder + "/nginx", Files, *Certificates);
        return *NginxServer;
    }

    /** The fault server, started on first use. */
    MFaultServer& Faults()
    {
        const std::lock_guard<std::mutex> locker(Lock);
        if (!FaultServer)
            FaultServer = std::make_unique<MFaultServer>(Folder, Files, *Certificates,
                                                         std::string(KESTOWE_SOURCE_DIR) + "/tests/tools/https_fault_server.py");
        return *FaultServer;
    }

    /** The 10 MiB package most tests download. */
    const MPackage& Package() { return GetPackage("package10.bin", 10 * 1048576LL); }

    /** A package made on first use (the big one is made only by the test that needs it). */
    const MPackage& GetPackage(const std::string& name, long long size)
    {
        const std::lock_guard<std::mutex> locker(Lock);
        const std::string path = Files + "/" + name;
        MPackage package;
        if (std::filesystem::exists(path + ".md5"))
        {
            package.Path = path;
            package.Digests = ReadMD5List(path + ".md5", package.Size);
        }
        else
        {
            package = MakePackage(Files, name, size);
        }
        Made.push_back(std::make_unique<MPackage>(package));
        return *Made.back();
    }

    std::string Folder;
    std::string Files;
    std::unique_ptr<MTestCertificates> Certificates;

private:
    std::mutex Lock;
    std::vector<std::unique_ptr<MPackage>> Made;
    std::unique_ptr<MNginxServer> NginxServer;
    std::unique_ptr<MFaultServer> FaultServer;
};

/** The shared environment, made on first use. */
inline MEnvironment& Net()
{
    static MEnvironment environment;
    return environment;
}

/**
 * A temporary file-system root (KESTOWE_ROOT) and home folder (HOME) for one test, with the test
 * CA as the system certificate bundle "/etc/ssl/cert.pem" unless told otherwise. The previous
 * values come back on destruction.
 */
class MTestRoot
{
public:
    explicit MTestRoot(bool installCA = true)
    {
        if (installCA)
        {
            std::filesystem::create_directories(Scratch.Root("etc/ssl"));
            std::filesystem::copy_file(Net().Certificates->CA, Scratch.Root("etc/ssl/cert.pem"));
        }
    }

    /** The native path of a path below the root. */
    std::string Native(const std::string& path) const { return Scratch.Root() + path; }

private:
    MScratchFolder Scratch;
};
} // namespace MNetTest
