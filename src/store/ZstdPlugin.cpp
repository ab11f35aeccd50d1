// The working store's zstd filter as an HDF5 filter plugin (libquorvel_h5zstd.so), so that HDF5's
// own tools and other readers (h5dump, h5py) open the store's zstd tables: HDF5 finds it in its
// plugin folder or in HDF5_PLUGIN_PATH. The filter function is the one the store registers for
// itself, so the plugin reads and writes exactly the bytes the program does. The program never
// loads it.
#include "store/ZstdFilter.h"

#include <H5PLextern.h>

namespace {

const H5Z_class2_t kFilterClass = {
    H5Z_CLASS_T_VERS, ZstdFilter::kId, 1, 1, "zstd", nullptr, nullptr, &ZstdFilter::apply,
};

} // namespace

H5PL_type_t H5PLget_plugin_type()
{
    return H5PL_TYPE_FILTER;
}

const void *H5PLget_plugin_info()
{
    return &kFilterClass;
}
