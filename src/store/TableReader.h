// Reads a range of rows of a working-store table in stored order, many rows per HDF5 call. The
// reader holds its own handle on the dataset, so it can outlive the code that made it (but not
// the store's file: closing the file closes the reader's dataset too, and reading then fails).
#pragma once

#include "store/H5Handle.h"
#include "store/StoreRecords.h"

#include <string>
#include <vector>

class TableReader
{
public:
    // Reads rows [first, last) of the dataset name in loc; last beyond the end is cut to the end.
    // batchRows 0 takes the table's usual batch. Throws StoreError.
    TableReader(hid_t loc, const std::string &name, StoreTable table, hsize_t first = 0, hsize_t last = HSIZE_UNDEF,
                std::size_t batchRows = 0);

    // The next row (a memory record of the table), or nullptr at the end. The pointer stays valid
    // until the next call. Throws StoreError.
    const char *next()
    {
        if (index_ == count_ && !fill())
            return nullptr;
        return buffer_.data() + rowSize_ * index_++;
    }
    template <class Row> const Row *nextRow() { return reinterpret_cast<const Row *>(next()); }

    // Reads rows [first, first + count) into out (count memory records). Throws StoreError.
    void readAt(hsize_t first, hsize_t count, void *out);

    hsize_t tableRows() const { return tableRows_; }

private:
    bool fill();

    H5Handle dataset_;
    H5Handle memType_;
    std::string name_;
    std::size_t rowSize_;
    std::size_t batchRows_;
    hsize_t tableRows_ = 0;
    hsize_t position_;
    hsize_t last_;
    std::vector<char> buffer_;
    std::size_t count_ = 0;
    std::size_t index_ = 0;
};
