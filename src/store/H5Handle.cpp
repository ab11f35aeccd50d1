// RAII for HDF5 identifiers, and the translation of HDF5's error stack into the store's messages.
#include "store/H5Handle.h"

#include "store/StoreError.h"

#include <utility>
#include <vector>

namespace {

herr_t closeById(hid_t id)
{
    switch (H5Iget_type(id)) {
    case H5I_FILE:
        return H5Fclose(id);
    case H5I_GROUP:
        return H5Gclose(id);
    case H5I_DATATYPE:
        return H5Tclose(id);
    case H5I_DATASPACE:
        return H5Sclose(id);
    case H5I_DATASET:
        return H5Dclose(id);
    case H5I_ATTR:
        return H5Aclose(id);
    case H5I_GENPROP_LST:
        return H5Pclose(id);
    default:
        // Already closed (for example by a strong close of its file): nothing left to release.
        return 0;
    }
}

herr_t collect(unsigned, const H5E_error2_t *err, void *data)
{
    auto *lines = static_cast<std::vector<std::string> *>(data);
    if (err->desc && *err->desc)
        lines->emplace_back(err->desc);
    return 0;
}

} // namespace

H5Handle::H5Handle(hid_t id, const std::string &what) : id_(id)
{
    if (id_ < 0) {
        id_ = H5I_INVALID_HID;
        throw StoreError(what + ": " + takeErrorText());
    }
}

H5Handle::~H5Handle()
{
    reset();
}

H5Handle::H5Handle(H5Handle &&other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)) {}

H5Handle &H5Handle::operator=(H5Handle &&other) noexcept
{
    if (this != &other) {
        reset();
        id_ = std::exchange(other.id_, H5I_INVALID_HID);
    }
    return *this;
}

void H5Handle::close(const std::string &what)
{
    if (id_ < 0)
        return;
    const hid_t id = std::exchange(id_, H5I_INVALID_HID);
    check(closeById(id), what);
}

namespace {
// At the end of the process HDF5 closes every file that is still registered. A file whose close
// failed (a full disk: its last data could not be written) stays registered in a half-freed state
// that this final close crashes on, while every other file of the program is closed by then. So
// the library is told, before its first use, to leave the clean-up to the system.
const bool kNoLibraryCleanupAtExit = [] { return H5dont_atexit() >= 0; }();
} // namespace

void H5Handle::reset() noexcept
{
    if (id_ < 0)
        return;
    const hid_t id = std::exchange(id_, H5I_INVALID_HID);
    if (closeById(id) < 0)
        H5Eclear2(H5E_DEFAULT);
}

void H5Handle::silenceErrors()
{
    // The error stack, and with it this setting, belongs to the calling thread.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

bool H5Handle::registerFilter(const H5Z_class2_t &filterClass)
{
    if (H5Zregister(&filterClass) >= 0)
        return true;
    H5Eclear2(H5E_DEFAULT);
    return false;
}

void H5Handle::check(herr_t status, const std::string &what)
{
    if (status < 0)
        throw StoreError(what + ": " + takeErrorText());
}

std::string H5Handle::takeErrorText()
{
    std::vector<std::string> lines;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, collect, &lines);
    H5Eclear2(H5E_DEFAULT);
    if (lines.empty())
        return "unknown HDF5 error";
    // The innermost message says what went wrong (for example the system's reason for a failed
    // open); the outermost says which operation it broke.
    std::string text = lines.front();
    if (lines.size() > 1 && lines.back() != lines.front())
        text = lines.back() + " (" + text + ")";
    return text;
}
