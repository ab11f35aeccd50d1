// The error of the working store layer: any HDF5 call that fails, with the store's path, the step
// that failed and HDF5's own reason in what().
#pragma once

#include <stdexcept>
#include <string>

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
