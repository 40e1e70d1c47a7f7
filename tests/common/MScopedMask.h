#pragma once

// Sets the process's file-creation mask for a scope and gives the one before back at its end,
// also when the scope is left by an exception or a failed assertion: a mask left behind (0777
// keeps every permission from what is made) would break every test that runs after it.

#include <sys/stat.h>
#include <sys/types.h>

class MScopedMask
{
public:
    explicit MScopedMask(mode_t mask) : Before(::umask(mask)) {}
    ~MScopedMask() { ::umask(Before); }

    MScopedMask(const MScopedMask&) = delete;
    MScopedMask& operator=(const MScopedMask&) = delete;

private:
    mode_t Before;
};
