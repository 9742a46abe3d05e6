// Environment variables changed by a test and put back as they were when it ends.
#ifndef TAVRIN_TESTS_TEST_ENV_H
#define TAVRIN_TESTS_TEST_ENV_H

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

// The variable naming the folder above the user's data folder "tavrin": the XDG data
// home on Linux, the application data folder on Windows.
#ifdef _WIN32
constexpr const char kDataHomeVariable[] = "APPDATA";
#else
constexpr const char kDataHomeVariable[] = "XDG_DATA_HOME";
#endif

// nullopt removes the variable.
inline void set_env(const std::string& name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
            saved_ = old;
        set_env(name_, value);
    }
    ~ScopedEnv() { set_env(name_, saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

#endif
