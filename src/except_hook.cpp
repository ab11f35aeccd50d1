#include "except_hook.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <typeinfo>

static std::string demangle(const char *name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string currentTrace(int skipFrames)
{
    void *frames[64];
    const int n = backtrace(frames, 64);
    std::unique_ptr<char *, void (*)(void *)> symbols(backtrace_symbols(frames, n), std::free);
    std::ostringstream out;
    for (int i = skipFrames; i < n; ++i) {
        std::string line = symbols ? symbols.get()[i] : std::string("?");
        // "binary(mangled+0x12) [0x...]" -> demangle the part between '(' and '+'
        const auto open = line.find('(');
        const auto plus = line.find('+', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1)
            line = line.substr(0, open + 1) + demangle(line.substr(open + 1, plus - open - 1).c_str())
                   + line.substr(plus);
        out << "  " << line << '\n';
    }
    return out.str();
}

void except_hook(const std::string &kind, const std::string &message, const std::string &trace)
{
    static std::mutex printing;
    std::lock_guard<std::mutex> lock(printing);
    std::fprintf(stderr, "Traceback (most recent call last):\n%s%s: %s\n", trace.c_str(), kind.c_str(),
                 message.c_str());
    std::fflush(stderr);
}

void reportCurrentException()
{
    const std::string trace = currentTrace(2);
    std::type_info *type = abi::__cxa_current_exception_type();
    const std::string kind = type ? demangle(type->name()) : std::string("unknown exception");
    std::string message;
    try {
        throw;
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) {
        message = "(no message)";
    }
    except_hook(kind, message, trace);
}

bool runGuarded(const std::function<void()> &body)
{
    try {
        body();
        return true;
    } catch (...) {
        reportCurrentException();
        return false;
    }
}

void installTerminateReporter()
{
    std::set_terminate([] {
        if (std::current_exception())
            reportCurrentException();
        else
            except_hook("std::terminate", "called without an active exception", currentTrace(1));
        std::_Exit(1);
    });
}
