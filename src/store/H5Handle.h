// An owned HDF5 identifier (file, group, dataset, dataspace, datatype, attribute, property list):
// closed exactly once, on every path, by the close function of its kind.
#pragma once

#include <hdf5.h>
#include <string>

class H5Handle
{
public:
    H5Handle() = default;
    // Takes ownership of id; a negative id (a failed HDF5 call) throws StoreError naming what and
    // HDF5's reason.
    H5Handle(hid_t id, const std::string &what);
    ~H5Handle();

    H5Handle(H5Handle &&other) noexcept;
    H5Handle &operator=(H5Handle &&other) noexcept;
    H5Handle(const H5Handle &) = delete;
    H5Handle &operator=(const H5Handle &) = delete;

    hid_t id() const { return id_; }
    bool valid() const { return id_ >= 0; }

    // Closes now; a failed close throws StoreError naming what (the handle is given up all the same).
    void close(const std::string &what);
    // Closes now, ignoring a failure (for paths that are already failing).
    void reset() noexcept;

    // Turns HDF5's automatic error printing off for the calling thread; the store reports errors itself.
    static void silenceErrors();
    // Throws StoreError "what: <HDF5's reason>" when status is negative.
    static void check(herr_t status, const std::string &what);
    // Registers a compression filter of the store's own with HDF5; false, with the error cleared,
    // when HDF5 refuses it.
    static bool registerFilter(const H5Z_class2_t &filterClass);
    // The messages of the calling thread's HDF5 error stack, innermost last, and clears the stack.
    static std::string takeErrorText();

private:
    hid_t id_ = H5I_INVALID_HID;
};
