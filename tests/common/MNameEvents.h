#pragma once

// What happens to one name in a folder while a test's action runs, as the kernel reports it
// (inotify): a file written in one step (MFile::WriteInOneStep) reaches its name only by a
// rename, so that no reader and no crash ever meets it half written there.

#include <cstdint>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>
#include <vector>

/**
 * The changes made at the entry `name` of the native folder `folder` while `action` ran, in
 * order: "created", "written", "closed after writing", "renamed here", "renamed away",
 * "removed", "changed in its attributes". Reading it shows nothing. Empty when the folder cannot
 * be watched.
 */
inline std::vector<std::string> ChangesAtName(const std::string& folder, const std::string& name, const std::function<void()>& action)
{
    std::vector<std::string> changes;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0)
        return changes;
    constexpr uint32_t Watched = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
    if (::inotify_add_watch(watch, folder.c_str(), Watched) < 0)
    {
        ::close(watch);
        return changes;
    }
    action();
    alignas(inotify_event) char buffer[65536];
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (const char* at = buffer; at < buffer + length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->len == 0 || name != event->name)
                continue;
            const std::pair<uint32_t, const char*> names[] = {
                {IN_CREATE, "created"},           {IN_MODIFY, "written"},     {IN_CLOSE_WRITE, "closed after writing"},
                {IN_MOVED_TO, "renamed here"},    {IN_MOVED_FROM, "renamed away"}, {IN_DELETE, "removed"},
                {IN_ATTRIB, "changed in its attributes"},
            };
            for (const auto& [mask, text] : names)
                if (event->mask & mask)
                    changes.push_back(text);
        }
    ::close(watch);
    return changes;
}

/** What ChangesAtName shows for a file written in one step. */
inline const std::vector<std::string>& WrittenInOneStep()
{
    static const std::vector<std::string> changes{"renamed here"};
    return changes;
}
