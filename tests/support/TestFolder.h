// A fresh temporary folder for one test, with the settings store loaded from its defaults as for a
// source-tree run rooted in the folder. Both working files and the indexer's temporary files can be
// placed straight into it.
#pragma once

#include <QTemporaryDir>

class TestFolder : public QTemporaryDir
{
public:
    TestFolder();

    // Points Settings.General's h5_db, sqlite_db and index_temp_path into the folder itself.
    void placeWorkingFiles();
};
