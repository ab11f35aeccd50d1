/*
 * Turns an exception nobody handled into a text report on standard error. A guarded call or the
 * terminate handler reaches reportCurrentException, which gathers trace, kind and message while
 * the exception is still current and passes them to except_hook. That function formats and prints
 * them under one lock. After a guarded failure the caller gets false and carries on; after a
 * terminate the process ends.
 */
#include "except_hook.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <typeinfo>

// The trace comes from backtrace(), which glibc and macOS have and Windows has not; names are
// demangled through the Itanium C++ ABI, which every compiler but MSVC's (and clang-cl) follows.
#if defined(Q_OS_MACOS) || (defined(Q_OS_LINUX) && defined(__GLIBC__))
#define QUORVEL_HAS_BACKTRACE 1
#include <execinfo.h>
#endif
#if !defined(Q_CC_MSVC)
#define QUORVEL_HAS_CXXABI 1
#include <cxxabi.h>
#endif

namespace {

std::string demangle(const char *name)
{
#ifdef QUORVEL_HAS_CXXABI
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    // A name that the ABI cannot demangle comes back as it was, so callers need no error path.
    return status == 0 && out ? std::string(out.get()) : std::string(name);
#else
    // MSVC's names are readable already, as "class std::runtime_error".
    std::string readable(name);
    for (const char *prefix : {"class ", "struct "}) {
        const std::string p(prefix);
        if (readable.compare(0, p.size(), p) == 0)
            return readable.substr(p.size());
    }
    return readable;
#endif
}

#ifdef QUORVEL_HAS_BACKTRACE
// "binary(mangled+0x12) [0x...]" -> the part between '(' and '+' demangled
std::string readableFrame(std::string line)
{
    // For "app(_Z3foov+0x12)", open is 3 and plus is 11, so the seven characters between them
    // become "foo()". A line without '(' or with nothing before the '+' is returned unchanged.
    const auto open = line.find('(');
    const auto plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1)
        line = line.substr(0, open + 1) + demangle(line.substr(open + 1, plus - open - 1).c_str()) + line.substr(plus);
    return line;
}
#endif

} // namespace

std::string currentTrace(int skipFrames)
{
    std::ostringstream out;
#ifdef QUORVEL_HAS_BACKTRACE
    void *frames[64];
    const int n = backtrace(frames, 64);
    // backtrace_symbols returns one allocated block for all lines, so a single free releases it.
    // When it returns null, each frame is printed as "?".
    std::unique_ptr<char *, void (*)(void *)> symbols(backtrace_symbols(frames, n), std::free);
    for (int i = skipFrames; i < n; ++i)
        out << "  " << readableFrame(symbols ? symbols.get()[i] : std::string("?")) << '\n';
#else
    Q_UNUSED(skipFrames);
#endif
    return out.str();
}

bool tracesAvailable(Platform platform)
{
    return platform == Platform::Linux || platform == Platform::MacOS;
}

std::string errorReport(Platform platform, const std::string &kind, const std::string &message,
                        const std::string &trace)
{
    // The trace is joined to this line without a separator, so a trace that isn't empty must end
    // with a line end, as currentTrace's does.
    const std::string last = kind + ": " + message + "\n";
    if (!tracesAvailable(platform))
        return last;
    return "Traceback (most recent call last):\n" + trace + last;
}

void except_hook(const std::string &kind, const std::string &message, const std::string &trace)
{
    // Shared by all threads, so that two failing at once print their reports one after the other.
    static std::mutex printing;
    std::lock_guard<std::mutex> lock(printing);
    std::fputs(errorReport(hostPlatform(), kind, message, trace).c_str(), stderr);
    std::fflush(stderr);
}

void reportCurrentException()
{
    // Leaves out the frames of currentTrace and of this function.
    const std::string trace = currentTrace(2);
    std::string kind = "unknown exception";
#ifdef QUORVEL_HAS_CXXABI
    // Works for any thrown type, also one not derived from std::exception: a thrown int is
    // reported as "int".
    if (const std::type_info *type = abi::__cxa_current_exception_type())
        kind = demangle(type->name());
#endif
    std::string message;
    try {
        // Throwing again is how the message is reached. With no exception being handled, this
        // would call std::terminate.
        throw;
    } catch (const std::exception &e) {
#ifndef QUORVEL_HAS_CXXABI
        kind = demangle(typeid(e).name());
#endif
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
        // Must stay inside the catch block, where the exception is still current. An empty body
        // also ends here, through std::bad_function_call.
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
        // A terminate handler must not return. _Exit runs no static destructors or atexit
        // functions, and need not flush streams, so except_hook's own flush matters.
        std::_Exit(1);
    });
}
