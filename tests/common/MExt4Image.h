#pragma once

// A file system of the caller's own: a sparse image file made with mkfs.ext4 and mounted through
// a loop device without `discard`, as a plain ext4 disk is mounted, at a folder of the caller's;
// unmounted and removed when the object goes. For a benchmark that writes to a disk of its own,
// and for a test that needs a small disk it can fill.

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

class MExt4Image
{
public:
    /**
     * Makes the image `image` of `megabytes` (sparse: only what is written takes room where it
     * lies) with mkfs.ext4 and the further `options`, and mounts it at `point` (made when
     * missing), with the further mount options `mountOptions` (",barrier=0": a flush of the
     * image's writes waits for no disk). The image's inode tables and journal are written when it is made, so that no
     * background initialisation writes while it is used. Where it cannot be made (not root, no
     * loop device, no mkfs.ext4, a mount that fails), Mounted() is false and Reason() says why.
     */
    MExt4Image(std::string image, std::string point, long long megabytes, const std::vector<std::string>& options = {},
               const std::string& mountOptions = "")
        : Image(std::move(image)), Point(std::move(point))
    {
        Why = Mount(megabytes, options, mountOptions);
        if (!Why.empty())
            Release();
    }
    ~MExt4Image() { Release(); }
    MExt4Image(const MExt4Image&) = delete;
    MExt4Image& operator=(const MExt4Image&) = delete;

    bool Mounted() const { return IsMounted; }
    /** Empty when the image is mounted, else why not. */
    const std::string& Reason() const { return Why; }
    const std::string& Path() const { return Point; }

    /** Unmounts the image, removes the mount point (when it was made here or is empty) and the image. */
    void Release()
    {
        std::string output;
        // A process that still holds a file there would keep the mount: it is then detached at
        // once and goes when that process lets go.
        if (IsMounted && Run({"umount", Point}, output) != 0)
            Run({"umount", "-l", Point}, output);
        IsMounted = false;
        std::error_code ignored;
        if (MadePoint)
            std::filesystem::remove(Point, ignored);
        MadePoint = false;
        if (MadeImage)
            std::filesystem::remove(Image, ignored);
        MadeImage = false;
    }

    /** Runs `words` (a program and its arguments, never through a shell); its exit code, with its output and errors in `output`. */
    static int Run(const std::vector<std::string>& words, std::string& output)
    {
        output.clear();
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
        pid_t child = 0;
        const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        char buffer[4096];
        for (ssize_t count; error == 0 && (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<size_t>(count));
        ::close(ends[0]);
        int status = 0;
        if (error != 0 || ::waitpid(child, &status, 0) != child)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string Mount(long long megabytes, const std::vector<std::string>& options, const std::string& mountOptions)
    {
        if (::geteuid() != 0)
            return "not root";
        if (::access("/dev/loop-control", F_OK) != 0)
            return "no loop device";
        std::string mkfs;
        for (const char* candidate : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"})
            if (mkfs.empty() && ::access(candidate, X_OK) == 0)
                mkfs = candidate;
        if (mkfs.empty())
            return "no mkfs.ext4";
        const int file = ::open(Image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        MadeImage = file >= 0;
        const bool sized = file >= 0 && ::ftruncate(file, megabytes * 1048576) == 0;
        if (file >= 0)
            ::close(file);
        if (!sized)
            return "cannot make the image file " + Image;
        std::vector<std::string> words = {mkfs, "-q", "-F"};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), {"-E", "nodiscard,lazy_itable_init=0,lazy_journal_init=0", Image});
        std::string output;
        if (Run(words, output) != 0)
            return "mkfs.ext4 failed: " + output.substr(0, output.find('\n'));
        std::error_code error;
        MadePoint = std::filesystem::create_directories(Point, error);
        if (error)
            return "cannot make " + Point;
        if (Run({"mount", "-o", "loop,nodiscard" + mountOptions, Image, Point}, output) != 0)
            return "mount failed: " + output.substr(0, output.find('\n'));
        IsMounted = true;
        return std::string();
    }

    std::string Image;
    std::string Point;
    std::string Why;
    bool IsMounted = false;
    bool MadePoint = false;
    bool MadeImage = false;
};
