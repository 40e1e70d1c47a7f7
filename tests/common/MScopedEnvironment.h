#pragma once

// Sets (or, with null, removes) an environment variable for a scope and restores it afterwards.

#include <cstdlib>
#include <string>

class MScopedEnvironment
{
public:
    MScopedEnvironment(const char* name, const char* value) : Name(name)
    {
        const char* old = std::getenv(name);
        Had = old != nullptr;
        if (Had)
            Old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    ~MScopedEnvironment()
    {
        if (Had)
            setenv(Name, Old.c_str(), 1);
        else
            unsetenv(Name);
    }

    MScopedEnvironment(const MScopedEnvironment&) = delete;
    MScopedEnvironment& operator=(const MScopedEnvironment&) = delete;

private:
    const char* Name;
    std::string Old;
    bool Had = false;
};
