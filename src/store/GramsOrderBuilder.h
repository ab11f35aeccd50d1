// Builds the order of grams on s0 as an ordered copy of the table, by an external merge sort: runs
// of rows are sorted in memory in a compact form (texts without their padding) and, when there is
// more than one, kept in temporary files and merged. Reading the copy front to back visits grams
// in s0 order as a stream, and a binary search on it selects the rows of one s0 value.
#pragma once

#include <hdf5.h>

#include <QString>
#include <cstddef>
#include <string>

class GramsOrderBuilder
{
public:
    // file holds the table gramsName; the order is written as the new dataset orderName. Temporary
    // files go into tempFolder. runBytes bounds the compact rows sorted in memory at once (0: the
    // default).
    GramsOrderBuilder(hid_t file, const std::string &gramsName, const std::string &orderName, const QString &tempFolder,
                      std::size_t runBytes = 0);

    // Builds the order and returns the number of rows it covers. Throws StoreError; temporary files
    // are removed on every path.
    hsize_t build();

    static std::size_t defaultRunBytes();

private:
    hid_t file_;
    std::string gramsName_;
    std::string orderName_;
    QString tempFolder_;
    std::size_t runBytes_;
};
