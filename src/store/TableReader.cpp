// Batched, sequential reads of a one-dimensional dataset of records.
#include "store/TableReader.h"

#include "store/StoreLayout.h"

#include <algorithm>

// Serves a range of rows from a buffer that is refilled one batch at a time. next() hands out
// pointers into the buffer and calls fill() once it is used up; fill() moves position_ on towards
// last_. readAt() takes its own row range and leaves buffer and position alone, so it can be mixed
// with a walk.
TableReader::TableReader(hid_t loc, const std::string &name, StoreTable table, hsize_t first, hsize_t last,
                         std::size_t batchRows)
    : dataset_(StoreLayout::openDataset(loc, name, table)), memType_(StoreLayout::memoryType(table)), name_(name),
      rowSize_(StoreLayout::rowSize(table)), batchRows_(batchRows > 0 ? batchRows : StoreLayout::batchRows(table))
{
    H5Handle space(H5Dget_space(dataset_.id()), "dataspace of table " + name_);
    H5Handle::check(H5Sget_simple_extent_dims(space.id(), &tableRows_, nullptr), "size of table " + name_);
    last_ = std::min(last, tableRows_);
    // On a table of 100 rows the range 0 to 0 ends at once, yet tableRows() still says 100.
    position_ = std::min(first, last_);
}

bool TableReader::fill()
{
    if (position_ >= last_)
        return false;
    // With batches of 1000, 2500 rows arrive as 1000, 1000 and 500.
    const hsize_t n = std::min<hsize_t>(batchRows_, last_ - position_);
    buffer_.resize(rowSize_ * n);
    readAt(position_, n, buffer_.data());
    position_ += n;
    count_ = std::size_t(n);
    index_ = 0;
    return true;
}

void TableReader::readAt(hsize_t first, hsize_t count, void *out)
{
    if (count == 0)
        return;
    H5Handle fileSpace(H5Dget_space(dataset_.id()), "dataspace of table " + name_);
    H5Handle::check(H5Sselect_hyperslab(fileSpace.id(), H5S_SELECT_SET, &first, nullptr, &count, nullptr),
                    "selecting rows of table " + name_);
    H5Handle memSpace(H5Screate_simple(1, &count, nullptr), "memory dataspace of table " + name_);
    H5Handle::check(H5Dread(dataset_.id(), memType_.id(), memSpace.id(), fileSpace.id(), H5P_DEFAULT, out),
                    "reading rows of table " + name_);
}
