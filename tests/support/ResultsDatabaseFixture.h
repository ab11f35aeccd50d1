// The results database of one test: a fresh folder (see TestFolder) holding the working files, the
// default connection open on its sqlite_db with the placeholder table the window makes at start,
// and a query on that connection. A test class inherits it, opens it in init() and closes it in
// cleanup().
#pragma once

#include "support/TestFolder.h"

#include <QSqlQuery>

#include <memory>

class ResultsDatabaseFixture
{
protected:
    // False, with a warning that says why, when the folder or the database cannot be made.
    bool openResultsDatabase();
    // Closes and removes the connection, then the folder.
    void closeResultsDatabase();

    std::unique_ptr<TestFolder> dir;
    std::unique_ptr<QSqlQuery> query;
};
